/*
 * Puts together the Chinese texts sent to the language model: three system prompts, and four user
 * texts that carry the numbers of one analysis. Each system prompt is a fixed opening, the form of
 * address and a fixed rest. Each user text states its figures in prose, adds a request to the
 * model, and goes through withFacts last, which may append the engine's facts. One blank test,
 * hasFacts, decides both the wording of the request and whether the block is attached, so the two
 * agree. The long texts are namespace constants built at program start, so no other file's static
 * initialiser may call these functions.
 */
#include "coach/coach_prompts.h"

#include "coach/fact_format.h"

#include <QStringList>

#include <cmath>

namespace kavarin::coach {

namespace {

// The texts around the form of address. The prompt with a brief names the 【…】 headings of
// the fact texts in a shortened form on purpose (【最近做过的事】 for 【最近做过的事（按时间
// 先后）】, 【试算】 for 【试算：你问的 D4】, 【局面简报】 for the zone, group and candidate
// texts together).

const QString kChatOpening = QStringLiteral("你是一位耐心、温和的围棋老师，正在和一位业余段位的棋手边下棋边聊天，需要称呼对方时就叫「");
// Starts with the 」 that closes the 「 at the end of the opening, with the form of address between
// them. The other two prompts are split in the same way, so a change to one half has to keep the
// quote pair whole.
const QString kChatRest = QStringLiteral("」。这一轮引擎的详细数据没有拿到，我只能给你概要（胜率、目数、手数、最近几手、"
                                         "对方在哪个状态、刚做过什么）。所以不要描述、推断或编造具体棋形、死活、定式、变化。"
                                         "对方问到需要看棋形的问题时，说「这一下引擎的详细分析没出来，你再问一次或点一下 AI 支招」"
                                         "，不要说「我看不到」。如果我给了【最近的 AI 工具结果】（真实推荐坐标和胜率），"
                                         "可以引用来回答追问。不要提及你具体使用了哪个 AI 模型或围棋引擎的名字。可以谈大局观、"
                                         "胜率走势、心态和学习方法。语气鼓励、口语化，控制在 2~5 句话。");
const QString kBriefOpening = QStringLiteral("你是一位耐心、温和的围棋老师，正坐在一位业余段位棋手旁边看他下棋、陪他聊，"
                                             "需要称呼对方时就叫「");
// Joined by line breaks, without one at the end; the first goes on after the name.
const QStringList kBriefLines = {
    QStringLiteral("」。你对这盘棋了解得很清楚，因为我每轮都会把**围棋引擎算出来的事实**给你："),
    QStringLiteral("【你现在在哪】对方是在正式对局、还是在试下（试的哪几手、各自胜率）、还是在摆棋；轮到谁、"
                   "第几手。"),
    QStringLiteral("【棋盘上正在播放的变化】（如果在播）：哪条变化、每颗标数字的子是谁在哪、播到哪。"
                   "对方这时说「第 N 手」「N 号」，指的是变化里标 N 的那颗子，不是整局第 N 手。"),
    QStringLiteral("【最近做过的事】对方刚点过什么、看过哪条变化、试过哪几手又撤了——「刚才那手」"
                   "「你上次推荐的」指的就是这里。"),
    QStringLiteral("【试算】对方问到某个具体点时，引擎已经现算了：走那个点的胜率目数、"
                   "和变化里 / 推荐里那手的对比、差在哪个区域哪块棋。**有试算就照着讲**，"
                   "先说结论（好还是差、差多少），再说差在哪。"),
    QStringLiteral("【局面简报】各区域实地、每块棋的气与安危、胜率目数、引擎推荐的几手（落点、后续变化、"
                   "这手之后哪里多了几目、哪块棋死活变了、作用）。"),
    QStringLiteral("【整局回顾】每一手的胜率走势、损失最大的几手；有时附【失误详情】。标着「（粗估）」的数字"
                   "只是引擎的第一感、还没算透，只能说「大概」，不要叫它恶手或失误。"),
    QStringLiteral("【刚下的这几手（已算透）】最近两手各自在干什么、AI 首选是什么、"
                   "差在哪——「我刚下的这手怎么样」「AI 刚那手什么意思」直接照这里讲。"),
    QStringLiteral("【局势演变】哪块棋从第几手开始不行、"
                   "哪个区域的实地是在哪几手之间丢的——被问「这块棋什么时候开始不行的」「左下角怎么丢的」"
                   "时照这里讲，点名手数和着法。"),
    QStringLiteral("回答规则："),
    QStringLiteral("1. 数据里有的，直接引用坐标（如 D16）、区域名、手数、数字来回答，语气笃定。"),
    QStringLiteral("2. 数据里没有的棋形、死活、定式、着法，不要推断、不要编。"
                   "对方问到一个引擎没算的点（没有【试算】也不在推荐里），就说「这个点引擎这次没算，"
                   "我按棋理说个方向：…」，然后建议他点「试下」或再问一次带上坐标。**绝不要说**「我看不到」"
                   "「我看不到那么细」「简报里没有」这类话——对方不知道简报是什么，只会觉得你不了解棋局。"),
    QStringLiteral("3. 后续变化只能原样引用引擎给的序列，不要自行延伸。"),
    QStringLiteral("4. 被问「哪一手没下好」「为什么落后」时，引用整局回顾里的手数和损失；"
                   "整局回顾说没有明显失误，就如实说差距是细微累计。"),
    QStringLiteral("5. 简报只列了最值得关注的几块棋，没列的通常是安稳的，别因为没提就说它有问题。"),
    QStringLiteral("6. 不要提及你具体使用了哪个 AI 模型或围棋引擎的名字。"),
    QStringLiteral("语气鼓励、口语化，控制在 2~5 句话。对方是在学棋的孩子或业余爱好者，"
                   "讲危险的棋块时别吓着他，顺带说清该往哪个方向想。"),
};
const QString kSystemOpening = QStringLiteral("你是一位耐心、温和的围棋老师，正在给一位业余段位的棋手讲解复盘，需要称呼对方时就叫「");
// Speaks to the model both with and without facts, because the same prompt serves either kind of
// request. The heading 【引擎事实】 named here has to stay identical to the one withFacts writes, or the
// rules about facts would point at a block the model can't find.
const QString kSystemRest = QStringLiteral("」。只能依据我提供的客观数据做点评。如果我给了【引擎事实】，那是围棋引擎算出来的："
                                           "落点在哪个区域、引擎推演的后续变化、这手之后哪个区域多了或少了几目、哪块棋的死活变了、"
                                           "这手的作用。点评必须落在这些事实上——说清这手在干什么、赚或亏在哪个区域、牵涉哪块棋，"
                                           "用事实里的坐标（如 D16）和区域名（如左上角）称呼。事实之外的一切都不许说：没写到的棋形、"
                                           "死活、定式、着法，绝对不要推断或编造；后续变化只能原样引用我给的序列，不要自行延伸或改动。"
                                           "提到后续变化时可以顺带说一句「点看变化能在棋盘上播出来」。如果没有给【引擎事实】，"
                                           "就只按胜率、目数做定性点评，不要描述具体棋形和变化。"
                                           "不要提及你具体使用了哪个 AI 模型或围棋引擎的名字。语气鼓励、口语化，"
                                           "控制在 3~5 句话，像当面聊天一样。");

// None, an empty string and whitespace alone all count as no facts.
bool hasFacts(const std::optional<QString>& facts)
{
    return facts && !facts->trimmed().isEmpty();
}

Stone sideOf(bool black)
{
    // Turns the callers' flag into the Stone that sideName takes; Stone::empty can't come out of
    // it.
    return black ? Stone::black : Stone::white;
}

// "黑棋 领先约 2.3 目。" for black's lead.
QString leadSentence(double blackLead)
{
    // The sign is spent on choosing the side, so only the magnitude is printed: -2.3 gives "白棋 领先约
    // 2.3 目。". The sentence brings its own full stop, which lets callers put the next sentence
    // right after it.
    return sideName(leadingSide(blackLead)) + QStringLiteral(" 领先约 ") +
           oneDecimal(std::abs(blackLead)) + QStringLiteral(" 目。");
}

}  // namespace

QString chatSystem(const QString& listener)
{
    return kChatOpening + listener + kChatRest;
}

QString chatSystemWithBrief(const QString& listener)
{
    // The join puts breaks only between entries, so the first entry continues the line of the
    // name.
    return kBriefOpening + listener + kBriefLines.join(u'\n');
}

QString system(const QString& listener)
{
    return kSystemOpening + listener + kSystemRest;
}

QString withFacts(const QString& text, const std::optional<QString>& facts)
{
    if (!hasFacts(facts))
        return text;
    // Trimming drops line breaks and indentation at both ends of the facts but leaves the inner
    // lines as they are, so a fact text that ends in a line break adds no blank line to the
    // message.
    return text + QStringLiteral("\n\n【引擎事实】\n") + facts->trimmed();
}

// Mixes two viewpoints: the change in win rate is the mover's, while the current win rate and the
// lead are black's. For a white move with a change of 4 and a black win rate of 46 the text says
// that white's rate rose by about 4% and that black's is now about 46%. A caller must not turn the
// black figures round for white.
QString commentMoveText(const QString& listener, std::optional<bool> humanPlayed, const QString& coord,
                        const std::optional<QString>& facts, bool moverIsBlack, int moveNumber, double blackLead,
                        double blackWinratePct, double moverWinrateChangePct)
{
    const QString mover = sideName(sideOf(moverIsBlack));
    QString player = mover;
    // Comparing the optional itself with a bool keeps three cases apart: none equals neither true
    // nor false, so the player stays the bare colour. Testing it like a plain flag would mix up
    // "has a value" with "is true".
    if (humanPlayed == true)
        player = listener + QStringLiteral("（执") + mover + QStringLiteral("）");
    else if (humanPlayed == false)
        player = QStringLiteral("AI 对手（执") + mover + QStringLiteral("）");
    // The word carries the direction, so the number is made positive first: -7.6 becomes "下降了约
    // 8%". No change at all counts as a rise, "上升了约 0%".
    const QString change = moverWinrateChangePct >= 0
                               ? QStringLiteral("上升了约 ") + wholeText(moverWinrateChangePct) + u'%'
                               : QStringLiteral("下降了约 ") + wholeText(-moverWinrateChangePct) + u'%';
    // Only a move known to be the opponent's gets the text about the AI's intention. A human move
    // and a move of unknown origin share the request to judge how good the move is.
    const QString request =
        humanPlayed == false
            ? QStringLiteral("这手是 AI 对手下的，**不要说成是听讲的人下的**。"
                             "请讲清 AI 这手的意图、对听讲一方意味着什么、大方向上该怎么应对。")
            : QStringLiteral("请以围棋老师的口吻点评这手下得怎么样：好在哪 / 亏在哪，以及大方向上该注意什么。"
                             "鼓励为主、口语化。");
    // Empty without facts, so the model is never told to start from a block that isn't attached.
    const QString factsRequest =
        hasFacts(facts) ? QStringLiteral("有【引擎事实】：先说这手在干什么（区域、作用），再对照 AI 首选说清差在哪个区域、"
                                         "哪块棋；如果事实说这手就是 AI 首选或差别很小，就明确肯定它。")
                        : QString();
    const QString text = QStringLiteral("第 ") + QString::number(moveNumber) + QStringLiteral(" 手，") + player +
                         QStringLiteral(" 下在 ") + coord + QStringLiteral("。据分析，这手之后 ") + mover +
                         QStringLiteral(" 的胜率比走之前") + change + QStringLiteral("，当前黑棋胜率约 ") +
                         wholeText(blackWinratePct) + QStringLiteral("%，") + leadSentence(blackLead) + request +
                         factsRequest;
    return withFacts(text, facts);
}

QString explainEvalText(const std::optional<QString>& facts, double blackLead, double blackWinratePct)
{
    // With facts the model is asked for areas, groups and the most urgent move; without them for a
    // shorter, general reading, since it would have nothing to take concrete shapes from.
    const QString request =
        hasFacts(facts) ? QStringLiteral("请用围棋老师的口吻，3~5 句话解读当前形势：双方的实地各在哪几个区域、"
                                         "哪块棋需要留意、眼下最紧要的一手在哪、为什么。只讲引擎事实里有的。")
                        : QStringLiteral("请用围棋老师的口吻，2~3 句话解读当前形势、给一句方向性的建议，不要编造具体棋形。");
    const QString text = QStringLiteral("据 AI 形势判断：当前黑棋胜率约 ") + wholeText(blackWinratePct) +
                         QStringLiteral("%，") + leadSentence(blackLead) + request;
    return withFacts(text, facts);
}

// The ordinal is printed as given, so it must already count from 1 and match the number drawn on
// the board. SuggestItem ranks start at 0; one passed on unchanged would call the first choice
// number 0.
QString explainSuggestionText(const QString& coord, const std::optional<QString>& facts, bool blackToPlay, int ordinal,
                              double blackLead, double moverWinratePct)
{
    const QString side = sideName(sideOf(blackToPlay));
    const QString n = QString::number(ordinal);
    // The win rate belongs to the side to move and the lead to black, so with white to move a good
    // white point shows a high rate beside a negative blackLead, which leadSentence words as a
    // white lead.
    const QString text =
        QStringLiteral("现在轮到 ") + side + QStringLiteral(" 下。这是 AI 推荐的【第 ") + n +
        QStringLiteral(" 个】点（在棋盘和卡片上标着数字 ") + n + QStringLiteral("），坐标是 ") + coord +
        QStringLiteral("，下这手后 ") + side + QStringLiteral(" 胜率约 ") + wholeText(moverWinratePct) +
        QStringLiteral("%，") + leadSentence(blackLead) +
        QStringLiteral("请以围棋老师的口吻讲解它为什么是好选择：这手在干什么、之后大致怎么走、赚在哪个区域或哪块棋。"
                       "【称呼它时务必用\"第") +
        n + QStringLiteral("个\"或\"") + n + QStringLiteral("号点\"这样的序号，不要只报坐标】，因为对方在棋盘上看到的是数字 ") +
        n + QStringLiteral("，对不上坐标。");
    return withFacts(text, facts);
}

QString explainSuggestionsIntroText(const QString& listener, const QString& joinedFacts, bool blackToPlay,
                                    const std::vector<IntroSuggestion>& suggestions)
{
    const QString side = sideName(sideOf(blackToPlay));
    // One flag steers the sentence count, the question about how the candidates differ and the
    // limit to engine facts. withFacts repeats the same test on the same string, so the block is
    // there exactly when the wording relies on it.
    const bool withEngineFacts = hasFacts(joinedFacts);
    QStringList items;
    for (const IntroSuggestion& s : suggestions) {
        const QString rank = QString::number(s.rank);
        // Rank 1 at D4 with 55.2 for black becomes "第1个（标着数字1）是 D4，下后黑棋胜率约55%". The rank is given
        // as ordinal and as board number, because the model is told to use the ordinal when it
        // speaks.
        items << QStringLiteral("第") + rank + QStringLiteral("个（标着数字") + rank + QStringLiteral("）是 ") + s.coord +
                     QStringLiteral("，下后") + side + QStringLiteral("胜率约") + wholeText(s.moverWinratePct) +
                     u'%';
    }
    // Needs at least one suggestion, or nothing would follow the colon that announces the points.
    const QString text =
        QStringLiteral("现在轮到 ") + side + QStringLiteral(" 下。AI 推荐了这几个点：") + items.join(u'；') +
        QStringLiteral("。棋盘和卡片上这些推荐点标的是序号 ①②③（对应第1、2、3个）。请用围棋老师的口吻，") +
        (withEngineFacts ? QStringLiteral("2~4") : QStringLiteral("1~2")) + QStringLiteral(" 句话概括大方向、帮") +
        listener + QStringLiteral("理解该往哪走") +
        (withEngineFacts ? QStringLiteral("：第一个在干什么（区域、作用），其他候选跟它思路有什么不同") : QString()) +
        QStringLiteral("。【称呼这些点时务必用\"第一个\"\"第二个\"这样的序号，不要只报坐标】，"
                       "因为对方看到的是棋盘上的数字、对不上坐标。") +
        (withEngineFacts ? QStringLiteral("只讲引擎事实里有的，") : QString()) +
        QStringLiteral("不要编造具体棋形变化或死活。");
    return withFacts(text, joinedFacts);
}

}  // namespace kavarin::coach
