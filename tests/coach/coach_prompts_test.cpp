/*
 * Holds the coach's prompts to their exact wording, since the model's behaviour hangs on these
 * texts. The system prompts are checked for the listener's name, their opening and their close,
 * and the long one also for its layout line by line. The texts for single requests are compared
 * whole, in pairs with and without engine facts. Facts do more than add a block at the end: they
 * also change the instructions and the length asked for.
 */
#include "coach/coach_prompts.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kavarin;

TEST(CoachPrompts, SystemPromptsAddressTheListenerInBrackets)
{
    for (const QString& prompt : {coach::chatSystem("棋友"), coach::chatSystemWithBrief("棋友"), coach::system("棋友")})
        EXPECT_TRUE(prompt.contains("「棋友」")) << prompt.toStdString();

    // Only the two ends are fixed here, so the middle of these prompts can be reworded without
    // touching the test. This variant tells the model that the engine's detailed data is missing.
    EXPECT_TRUE(coach::chatSystem("小明").startsWith("你是一位耐心、温和的围棋老师，正在和一位业余段位的棋手边下棋边聊天，"
                                                    "需要称呼对方时就叫「小明」。这一轮引擎的详细数据没有拿到"));
    EXPECT_TRUE(coach::chatSystem("小明").endsWith("语气鼓励、口语化，控制在 2~5 句话。"));
    EXPECT_TRUE(coach::system("小明").startsWith("你是一位耐心、温和的围棋老师，正在给一位业余段位的棋手讲解复盘，"
                                                "需要称呼对方时就叫「小明」。只能依据我提供的客观数据做点评。"));
    EXPECT_TRUE(coach::system("小明").endsWith("控制在 3~5 句话，像当面聊天一样。"));
}

TEST(CoachPrompts, PromptWithBriefIsSeventeenLinesNamingEveryHeading)
{
    const QString prompt = coach::chatSystemWithBrief("小明");
    // A line break at the end would make split() return an eighteenth, empty line.
    EXPECT_FALSE(prompt.endsWith(u'\n'));
    const QStringList lines = prompt.split(u'\n');
    // One opening line, nine headings, six numbered rules and one closing line make 17.
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0], "你是一位耐心、温和的围棋老师，正坐在一位业余段位棋手旁边看他下棋、陪他聊，需要称呼对方时就叫「小明」。"
                        "你对这盘棋了解得很清楚，因为我每轮都会把**围棋引擎算出来的事实**给你：");
    const char* headings[] = {"【你现在在哪】", "【棋盘上正在播放的变化】", "【最近做过的事】", "【试算】", "【局面简报】",
                              "【整局回顾】", "【刚下的这几手（已算透）】", "【局势演变】", "回答规则："};
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(lines[i + 1].startsWith(QString::fromUtf8(headings[i]))) << lines[i + 1].toStdString();
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(lines[i + 9].startsWith(QString::number(i) + ". ")) << lines[i + 9].toStdString();
    EXPECT_EQ(lines[16], "语气鼓励、口语化，控制在 2~5 句话。对方是在学棋的孩子或业余爱好者，讲危险的棋块时别吓着他，"
                         "顺带说清该往哪个方向想。");
}

// Missing, null and blank facts leave the question exactly as it was. Other facts are trimmed at
// both ends before they go under the heading, so stray line breaks do not reach the prompt.
TEST(CoachPrompts, FactsBlockOnlyForFactsThatAreNotBlank)
{
    EXPECT_EQ(coach::withFacts("问", std::nullopt), "问");
    EXPECT_EQ(coach::withFacts("问", "  \n "), "问");
    EXPECT_EQ(coach::withFacts("问", QString()), "问");
    EXPECT_EQ(coach::withFacts("问", " 候选 1：D4\n"), "问\n\n【引擎事实】\n候选 1：D4");
}

// Whole texts: exact halves of the binary value round away from zero (62.5 → 63, 3.25 →
// 3.3), a lead names its side and shows its size, blank facts count as none.
TEST(CoachPrompts, ExplainerTextsAreExact)
{
    // The direction of the change is taken before rounding, so -0.4 reads as a fall of about 0%.
    // The facts arrive trimmed and bring their own sentence of instructions.
    EXPECT_EQ(coach::commentMoveText("小明", true, "D4", "  黑 D4 一带 \n", true, 12, -2.26, 36.6, -0.4),
              QStringLiteral("第 12 手，小明（执黑棋） 下在 D4。"
                             "据分析，这手之后 黑棋 的胜率比走之前下降了约 0%，当前黑棋胜率约 37%，白棋 领先约 2.3 目。"
                             "请以围棋老师的口吻点评这手下得怎么样：好在哪 / 亏在哪，以及大方向上该注意什么。鼓励为主、口语化。"
                             "有【引擎事实】：先说这手在干什么（区域、作用），再对照 AI 首选说清差在哪个区域、哪块棋；如果事实说这手就是 AI 首选或差别很小，就明确肯定它。"
                             "\n\n【引擎事实】\n黑 D4 一带"));
    // For the opponent's move the change is told for White, the mover, while the current win rate
    // stays Black's. A change of exactly 0 counts as a rise.
    EXPECT_EQ(coach::commentMoveText("小明", false, "Q16", std::nullopt, false, 13, 0.0, 50.0, 0.0),
              QStringLiteral("第 13 手，AI 对手（执白棋） 下在 Q16。"
                             "据分析，这手之后 白棋 的胜率比走之前上升了约 0%，当前黑棋胜率约 50%，黑棋 领先约 0.0 目。"
                             "这手是 AI 对手下的，**不要说成是听讲的人下的**。"
                             "请讲清 AI 这手的意图、对听讲一方意味着什么、大方向上该怎么应对。"));
    // With no word on who played, only the colour is named. Blank facts remove both the block and
    // the sentence that refers to it.
    EXPECT_EQ(coach::commentMoveText("小明", std::nullopt, "K10", "  \n ", true, 3, 3.25, 62.5, 5.5),
              QStringLiteral("第 3 手，黑棋 下在 K10。"
                             "据分析，这手之后 黑棋 的胜率比走之前上升了约 6%，当前黑棋胜率约 63%，黑棋 领先约 3.3 目。"
                             "请以围棋老师的口吻点评这手下得怎么样：好在哪 / 亏在哪，以及大方向上该注意什么。鼓励为主、口语化。"));
    // With facts, 3 to 5 sentences and only what the facts say; without them, in the next case, 2
    // to 3 and a ban on inventing shapes.
    EXPECT_EQ(coach::explainEvalText("【分区形势】左上：黑", -0.04, 49.5),
              QStringLiteral("据 AI 形势判断：当前黑棋胜率约 50%，白棋 领先约 0.0 目。"
                             "请用围棋老师的口吻，3~5 句话解读当前形势：双方的实地各在哪几个区域、哪块棋需要留意、眼下最紧要的一手在哪、为什么。"
                             "只讲引擎事实里有的。\n\n【引擎事实】\n【分区形势】左上：黑"));
    EXPECT_EQ(coach::explainEvalText("  \n ", 7.0, 80.4),
              QStringLiteral("据 AI 形势判断：当前黑棋胜率约 80%，黑棋 领先约 7.0 目。"
                             "请用围棋老师的口吻，2~3 句话解读当前形势、给一句方向性的建议，不要编造具体棋形。"));
    // The number is 1-based here and printed as given, unlike the 0-based rank of the chat's
    // cards. The win rate is the mover's, so 44.5 becomes 45% for White, while the negative lead
    // names White with 1.3.
    EXPECT_EQ(coach::explainSuggestionText("C3", "候选 3：C3", false, 3, -1.25, 44.5),
              QStringLiteral("现在轮到 白棋 下。"
                             "这是 AI 推荐的【第 3 个】点（在棋盘和卡片上标着数字 3），坐标是 C3，下这手后 白棋 胜率约 45%，白棋 领先约 1.3 目。"
                             "请以围棋老师的口吻讲解它为什么是好选择：这手在干什么、之后大致怎么走、赚在哪个区域或哪块棋。"
                             "【称呼它时务必用\"第3个\"或\"3号点\"这样的序号，不要只报坐标】，因为对方在棋盘上看到的是数字 3，对不上坐标。"
                             "\n\n【引擎事实】\n候选 3：C3"));
    // Each entry carries its own number, again from 1, which the text repeats beside the
    // coordinate so that the answer can match the marks on the board.
    EXPECT_EQ(coach::explainSuggestionsIntroText("小明", "候选 1：D4\n候选 2：Q16", true, {{"D4", 55.5, 1}, {"Q16", 53.0, 2}}),
              QStringLiteral("现在轮到 黑棋 下。"
                             "AI 推荐了这几个点：第1个（标着数字1）是 D4，下后黑棋胜率约56%；第2个（标着数字2）是 Q16，下后黑棋胜率约53%。"
                             "棋盘和卡片上这些推荐点标的是序号 ①②③（对应第1、2、3个）。"
                             "请用围棋老师的口吻，2~4 句话概括大方向、帮小明理解该往哪走：第一个在干什么（区域、作用），其他候选跟它思路有什么不同。"
                             "【称呼这些点时务必用\"第一个\"\"第二个\"这样的序号，不要只报坐标】，因为对方看到的是棋盘上的数字、对不上坐标。"
                             "只讲引擎事实里有的，不要编造具体棋形变化或死活。"
                             "\n\n【引擎事实】\n候选 1：D4\n候选 2：Q16"));
    // An empty facts string shortens the answer to 1 or 2 sentences and drops the request to
    // compare the candidates.
    EXPECT_EQ(coach::explainSuggestionsIntroText("小明", "", false, {{"D4", 45.0, 1}}),
              QStringLiteral("现在轮到 白棋 下。AI 推荐了这几个点：第1个（标着数字1）是 D4，下后白棋胜率约45%。"
                             "棋盘和卡片上这些推荐点标的是序号 ①②③（对应第1、2、3个）。"
                             "请用围棋老师的口吻，1~2 句话概括大方向、帮小明理解该往哪走。"
                             "【称呼这些点时务必用\"第一个\"\"第二个\"这样的序号，不要只报坐标】，因为对方看到的是棋盘上的数字、对不上坐标。"
                             "不要编造具体棋形变化或死活。"));
}
