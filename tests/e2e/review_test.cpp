// Review of a finished game: entered from its result, the win-rate chart, stepping through
// the moves, the blunder list taking the board to its move, and the AI's explanation of that
// move streamed from the backend.
#include "journey.h"

#include <QJsonDocument>

#include <optional>

namespace kavarin::e2e {

namespace {

using namespace std::chrono_literals;

class Review : public Journey {
protected:
    // A game of one stone each and two passes, then its review from the result. The side to
    // move gains 2.5 points: each move gives that away twice, so black's first stone counts
    // as a blunder (4 points and more than 10 %).
    void playAGameAndReviewIt(const QString& pass = QStringLiteral("cardPass"))
    {
        options.engineScript = QStringLiteral("pass-after-pass\ntempo 2.5\n");
        ASSERT_NO_FATAL_FAILURE(launch());
        clickPoint(3, 3);
        ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; })) << programErrors().toStdString();
        finalBoard = board();
        click(pass);
        answerDialog(QStringLiteral("resultDialog"), QStringLiteral("resultReview"));
    }

    // Clicks `button` and waits until the review says it stands at `position`.
    void stepTo(const QString& button, const QString& position)
    {
        click(button);
        waitText(QStringLiteral("reviewPosition"), position);
    }

    QStringList finalBoard;  // the board at the game's end
};

TEST_F(Review, ChartSteppingABlunderAndAStreamedExplanation)
{
    backend->on("POST", kChatPath,
                streamedAnswer({QStringLiteral("这手占星位本身不差，"), QStringLiteral("但 AI 更想先挂角。")}, 400ms));
    ASSERT_NO_FATAL_FAILURE(playAGameAndReviewIt());

    // The review opens on the last move, with the chart of the whole game.
    waitText(QStringLiteral("reviewPosition"), QStringLiteral("第 4 / 4 手"));
    const Shown chart = waitShown(QStringLiteral("winrateChart"));
    EXPECT_GT(chart.rect.width(), 200);
    EXPECT_GT(chart.rect.height(), 60);
    waitText(QStringLiteral("reviewListTab"), QStringLiteral("恶手与失误 · 1"));
    shot(QStringLiteral("review-opened"));

    // The last move is a pass: there is nothing to explain, and its greyed button says why.
    waitText(QStringLiteral("reviewMoveTitle"), QStringLiteral("停一手"));
    EXPECT_FALSE(waitShown(QStringLiteral("reviewExplain")).enabled);
    pointAt(QStringLiteral("reviewExplain"));
    waitText(QStringLiteral("qtooltip_label"), QStringLiteral("这手是停一手，没有落子可以讲解"));
    shot(QStringLiteral("pass-not-explained"));

    // Stepping: to the start, one forward, back to the end.
    stepTo(QStringLiteral("reviewFirst"), QStringLiteral("开局（空盘）"));
    EXPECT_TRUE(waitUntil([&] { return stones(u'X') + stones(u'O') == 0; })) << board().join(u'\n').toStdString();
    stepTo(QStringLiteral("reviewNext"), QStringLiteral("第 1 / 4 手"));
    EXPECT_TRUE(waitUntil([&] { return stones(u'X') == 1 && stones(u'O') == 0; })) << board().join(u'\n').toStdString();
    shot(QStringLiteral("stepped-to-move-1"));
    stepTo(QStringLiteral("reviewLast"), QStringLiteral("第 4 / 4 手"));
    EXPECT_TRUE(waitUntil([&] { return board() == finalBoard; }));
    stepTo(QStringLiteral("reviewPrevious"), QStringLiteral("第 3 / 4 手"));

    // The blunder list: its one entry compares, on the position before it, the move played
    // with the AI's choice.
    click(QStringLiteral("reviewListTab"));
    waitText(QStringLiteral("blunderMove"), QStringLiteral("第 1 手"));
    waitText(QStringLiteral("blunderLoss"), QStringLiteral("亏 4.0 目"));
    stepTo(QStringLiteral("blunderActual"), QStringLiteral("开局（空盘）"));
    shot(QStringLiteral("blunder-as-played"));
    click(QStringLiteral("blunderRecommended"));
    waitShown(QStringLiteral("variationCounter"));
    shot(QStringLiteral("blunder-ai-choice"));

    // The explanation of that move, streamed piece by piece.
    stepTo(QStringLiteral("reviewNext"), QStringLiteral("第 1 / 4 手"));
    click(QStringLiteral("reviewMoveTab"));
    waitText(QStringLiteral("reviewMoveTitle"), QStringLiteral("第 1 手"));
    click(QStringLiteral("reviewExplain"));
    // The first explanation asks once whether explanations are read aloud.
    answerDialog(QStringLiteral("askAutoSpeakDialog"), QStringLiteral("askAutoSpeakNo"));
    waitText(QStringLiteral("reviewExplanationText"), QStringLiteral("这手占星位本身不差，"));
    shot(QStringLiteral("explanation-streaming"));
    waitText(QStringLiteral("reviewExplanationText"), QStringLiteral("这手占星位本身不差，但 AI 更想先挂角。"));
    shot(QStringLiteral("explained"));
    const std::vector<testing::LoopbackRequest> asked = backend->requestsTo(kChatPath);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(QJsonDocument(asked[0].json()).toJson().contains("D16")) << asked[0].body.toStdString();
}

TEST_F(Review, AButtonClickedAsTheReviewOpensIsReachedWhereItComesToRest)
{
    // The right column widens to the review's width in a short slide: the journey's click
    // waits for the button to stand still instead of aiming where it was a moment ago.
    ASSERT_NO_FATAL_FAILURE(playAGameAndReviewIt());
    stepTo(QStringLiteral("reviewFirst"), QStringLiteral("开局（空盘）"));
    EXPECT_TRUE(waitUntil([&] { return stones(u'X') + stones(u'O') == 0; })) << board().join(u'\n').toStdString();
}

// On a portrait screen the program opens its narrow layout, and the review stands in the
// drawer at the bottom.
class NarrowReview : public Review {
protected:
    NarrowReview() { screen = {800, 1000}; }
    QString focus() { return ask({{QStringLiteral("op"), QStringLiteral("state")}}).value(QStringLiteral("focus")).toString(); }
    // The review's controls whose middle the drawer's edge leaves below it.
    QStringList cutAway()
    {
        QStringList cut;
        const std::optional<Shown> drawer = shown(QStringLiteral("aiDrawer"));
        for (const char* name : {"reviewShowVariation", "reviewStartTrial", "reviewMoveTab", "reviewListTab", "reviewExplain"})
            if (const std::optional<Shown> w = shown(QLatin1String(name)); w && drawer && !drawer->rect.contains(w->centre()))
                cut << QLatin1String(name);
        return cut;
    }
};

// A click on the drawer's grip closes it and leaves the keyboard on the grip, not on the screen
// behind it; Tab then goes round what shows, past the review's rows the closed drawer cuts away.
TEST_F(NarrowReview, TheClosedDrawerCutsTheReviewAndTabPassesWhatItCuts)
{
    ASSERT_NO_FATAL_FAILURE(playAGameAndReviewIt(QStringLiteral("barPass")));
    waitText(QStringLiteral("reviewPosition"), QStringLiteral("第 4 / 4 手"));
    const auto drawerHeight = [&] { return shown(QStringLiteral("aiDrawer")).value_or(Shown{}).rect.height(); };
    // The review raised the drawer; the grip's click lowers it.
    ASSERT_TRUE(waitUntil([&] { return drawerHeight() > 300; }, deadline())) << drawerHeight();
    shot(QStringLiteral("drawer-open"));
    click(QStringLiteral("aiDrawerHandle"));
    ASSERT_TRUE(waitUntil([&] { return drawerHeight() > 0 && drawerHeight() < 200; }, deadline())) << drawerHeight();
    EXPECT_TRUE(waitUntil([&] { return focus() == QLatin1String("aiDrawerHandle"); }, deadline())) << focus().toStdString();
    const QStringList cut = cutAway();
    shot(QStringLiteral("drawer-closed"));
    ASSERT_FALSE(cut.isEmpty()) << "the closed drawer cuts nothing of the review";

    // One round, from wherever the keyboard is to where it comes back.
    QStringList reached;
    QString now;
    for (int i = 0; i < 80; ++i) {
        key(QStringLiteral("Tab"));
        ASSERT_TRUE(waitUntil([&] { return !(now = focus()).isEmpty(); }, deadline())) << "the keyboard is on nothing";
        EXPECT_NE(now, QStringLiteral("gamePage")) << "the keyboard is on the screen itself, after " << reached.join(u' ').toStdString();
        EXPECT_FALSE(cut.contains(now)) << now.toStdString() << " has the keyboard below the drawer's edge";
        if (!reached.isEmpty() && now == reached.front())
            break;
        reached << now;
    }
    EXPECT_EQ(now, reached.value(0)) << "Tab never came round: " << reached.join(u' ').toStdString();
    for (const char* name : {"aiDrawerHandle", "reviewFirst", "headerLogin"})
        EXPECT_TRUE(reached.contains(QLatin1String(name))) << name << " is not in the round: " << reached.join(u' ').toStdString();
    shot(QStringLiteral("tabbed-round"));
    ASSERT_NO_FATAL_FAILURE(closeWindow());
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
}

}  // namespace

}  // namespace kavarin::e2e
