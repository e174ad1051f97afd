/*
 * Decides who won, words the result and the AI's judgement, builds the cloud upload of a game and
 * sums up a review. Overloads that take the controller gather its values and pass them to the
 * plain-value overload that holds the rule. A resignation outranks the AI's judgement, which
 * outranks the area count, both in humanWonFor and in resultDetailLine; keep the two in step, or
 * the dialog would explain another result than the one uploaded. No state is kept between calls.
 */
#include "ui/game/game_flow_rules.h"

#include "coach/fact_format.h"
#include "controller/game_controller.h"
#include "core/sgf.h"
#include "records/game_record_service.h"
#include "records/game_resume_store.h"
#include "ui/game/winrate_chart.h"

#include <charconv>
#include <cmath>

namespace kavarin {

namespace {

QString colourValue(Stone stone)
{
    // Anything but white, an empty stone included, gives "black".
    return stone == Stone::white ? QStringLiteral("white") : QStringLiteral("black");
}

QString wholePercent(double rate)
{
    // Takes a fraction, not a percentage: 0.5 gives "50%".
    return wholeText(rate * 100) + u'%';
}

}  // namespace

// ---- Who won ----

std::optional<bool> humanWonFor(const OutcomeInputs& in)
{
    if (in.mode != GameMode::vsAI)
        return std::nullopt;
    // The human wins when the side that resigned is the other one.
    if (in.resignedSide)
        return *in.resignedSide != in.humanColor;
    // Komi counts for White: 185 against 176 with a komi of 7.5 leaves Black 1.5 ahead.
    const double lead = in.judgedLead ? *in.judgedLead : in.area.black - (in.area.white + in.area.komi);
    // The lead as the result line shows it: a lead that reads 0.0 is no win for Black there
    // either.
    const Stone winner = shownLead(lead) > 0 ? Stone::black : Stone::white;
    return winner == in.humanColor;
}

std::optional<bool> humanWonFor(const GameController& c)
{
    // Without a judgement the lead stays empty, and the area count passed along decides.
    const std::optional<BoardEval>& judged = c.judgeEval();
    return humanWonFor({.mode = c.mode(),
                        .humanColor = c.humanColor(),
                        .resignedSide = c.resignedSide(),
                        .judgedLead = judged ? std::optional<double>(judged->scoreLead) : std::nullopt,
                        .area = c.score()});
}

// ---- The result dialog ----

QString shortestDecimal(double value)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating zero, so the length comes from the end pointer. It also
    // ignores the locale, which keeps the decimal point a point.
    return ec == std::errc() ? QString::fromLatin1(buf, int(end - buf)) : QString::number(value);
}

QString resultDetailLine(bool resigned, std::optional<double> judgedWinrate, const ScoreResult& area)
{
    if (resigned)
        return QStringLiteral("认输结束");
    if (judgedWinrate)
        return QStringLiteral("AI 数子 · 黑棋胜率 ") + wholePercent(*judgedWinrate);
    // The komi keeps its fraction where the areas are shown whole: the second line may read 贴目
    // 7.5.
    return QStringLiteral("黑 ") + wholeText(area.black) + QStringLiteral(" 子\u3000白 ") + wholeText(area.white) +
           QStringLiteral(" 子\n贴目 ") + shortestDecimal(area.komi);
}

QString resultDetailLine(const GameController& c)
{
    const std::optional<BoardEval>& judged = c.judgeEval();
    return resultDetailLine(c.resignedSide().has_value(),
                            judged ? std::optional<double>(judged->winrate) : std::nullopt, c.score());
}

QString resultHeadline(const GameController& c)
{
    if (c.importedRecord()) {
        // An opened record without a result of its own falls through to the controller's text.
        if (const std::optional<QString> recorded = c.reviewResultText())
            return *recorded;
    }
    return c.resultText();
}

// ---- Cloud records ----

bool shouldUpload(const UploadGate& gate)
{
    // These refusals come first, so neither a finished game nor one in the cloud gets past them.
    // After them, 11 unfinished moves stay local, 12 go up, and 3 go up if the cloud knows the
    // game.
    if (gate.moveCount == 0 || gate.importedRecord)
        return false;
    if (gate.finished || gate.inCloud)
        return true;
    return gate.moveCount >= 12;
}

GameUpload gameUploadOf(const GameController& c, std::optional<qint64> id, bool finished)
{
    const int n = int(c.game().moves().size());
    const bool vsAI = c.mode() == GameMode::vsAI;
    GameUpload up;
    up.id = id;
    up.boardSize = c.boardSize();
    up.komi = c.komi();
    // Outside play against the AI these fields stay unset, as no side is the human's.
    if (vsAI) {
        up.humanColor = colourValue(c.humanColor());
        up.aiRank = c.rank().humanProfile;
        up.aiRankLabel = c.rank().label;
    }
    up.result = finished ? c.resultText() : QStringLiteral("未下完（第 %1 手）").arg(n);
    // Left unset for an unfinished game, since humanWonFor would name a winner from the area count
    // of a position still in play.
    if (finished)
        up.humanWon = humanWonFor(c);
    up.moveCount = n;
    up.sgf = c.exportSgf();
    // Queued for the account the game belongs to, whoever is signed in now.
    up.ownerId = c.gameOwner();
    up.gameId = c.gameId();
    return up;
}

std::optional<GameUpload> unfinishedUploadOf(const ResumableGame& saved)
{
    int n = 0;
    try {
        // Parsed only to count the moves; the upload carries the saved text unchanged.
        n = int(parseSgf(saved.sgf).moves.size());
    } catch (const SgfException&) {
        return std::nullopt;
    }
    if (n == 0)
        return std::nullopt;
    GameUpload up;
    up.id = saved.cloudGameId;
    up.boardSize = saved.boardSize;
    up.komi = saved.komi;
    // The mode is saved as text, and any name other than these two is taken as play against the
    // AI.
    if (saved.mode != QLatin1String("freePlay") && saved.mode != QLatin1String("twoPlayer")) {
        // A profile that is no longer recognised falls back to the default rank, so the game is
        // still uploaded.
        const HumanRank rank = humanRankForProfile(saved.rankProfile).value_or(defaultHumanRank());
        up.humanColor = saved.humanColor == QLatin1String("white") ? QStringLiteral("white") : QStringLiteral("black");
        up.aiRank = rank.humanProfile;
        up.aiRankLabel = rank.label;
    }
    up.result = QStringLiteral("未下完（第 %1 手）").arg(n);
    up.moveCount = n;
    up.sgf = saved.sgf;
    up.ownerId = saved.ownerId;
    up.gameId = saved.gameId;
    // Dates the version by when it was saved, not by when this upload is built.
    up.versionAt = saved.savedAt.toMSecsSinceEpoch();
    return up;
}

// ---- The review summary ----

std::optional<ReviewSummary> reviewSummaryOf(const std::vector<MoveAnalysis>& analysis, Stone colour)
{
    ReviewSummary summary;
    double lost = 0;
    int moves = 0;
    for (const MoveAnalysis& entry : analysis) {
        if (entry.moveNumber <= 0 || entry.stone != colour)
            continue;
        ++moves;
        // The average takes in every move of the colour, also those whose loss is not searched:
        // losses of 0.02, 0.10 and 0.30 average 0.14.
        lost += entry.winrateLoss;
        // The record's counts carry no mark: a loss the quick evaluation alone gave is no
        // blunder or mistake of it.
        const bool listed = isListed(entry, colour) && isSearched(entry);
        // A blunder adds to both counts, so blunders never exceed mistakes.
        summary.blunders += listed && isBlunder(entry) ? 1 : 0;
        summary.mistakes += listed ? 1 : 0;
    }
    // Also keeps the division below from dividing by zero.
    if (moves == 0)
        return std::nullopt;
    summary.avgLoss = lost / moves;
    return summary;
}

// ---- The AI's judgement ----

JudgeVerdict judgeVerdict(double winrate, double scoreLead)
{
    JudgeVerdict v;
    const bool blackLeads = scoreLead >= 0;
    v.leader = sideName(blackLeads ? Stone::black : Stone::white);
    v.margin = oneDecimal(std::abs(scoreLead));
    // The win rate alone decides this, however large the lead; the leader's name comes from the
    // lead alone.
    v.decisive = winrate >= 0.85 || winrate <= 0.15;
    if (v.decisive) {
        v.headline = v.leader + QStringLiteral(" 领先约 ") + v.margin + QStringLiteral(" 目");
        // Stays Black's rate even when White leads: 0.10 with a lead of -12.3 shows White ahead by
        // 12.3 and Black at 10%.
        v.winrateLine = QStringLiteral("黑棋胜率约 ") + wholePercent(winrate);
        return v;
    }
    // The undecided text quotes the leader's rate instead: 0.40 with White ahead becomes 60%.
    const double leaderRate = blackLeads ? winrate : 1 - winrate;
    v.undecidedText = QStringLiteral("棋局还在进行中，目前 ") + v.leader + QStringLiteral(" 略优（领先约 ") + v.margin +
                      QStringLiteral(" 目、胜率 ") + wholePercent(leaderRate) +
                      QStringLiteral("），但差距还在能追回的范围内，现在下结论为时尚早。\n\n"
                                     "继续下完，或者等一方明显占优时再判。想随时了解形势，可以用「形势判断」。");
    return v;
}

// ---- Saving ----

QString suggestedSgfName(const QDateTime& at)
{
    // The standard form cut to its minutes, with the colon and the space made file-safe.
    QString stamp = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).left(16);
    // 09:07 becomes 09-07. With the seconds cut off, two saves within one minute are offered the
    // same name.
    stamp.replace(u':', u'-').replace(u' ', u'-');
    return QStringLiteral("对局_") + stamp + QStringLiteral(".sgf");
}

}  // namespace kavarin
