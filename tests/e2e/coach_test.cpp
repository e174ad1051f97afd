// The coach: a question typed into the chat panel, answered in a stream from the backend.
#include "journey.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QJsonDocument>

namespace kavarin::e2e {

namespace {

using namespace std::chrono_literals;

class Coach : public Journey {
protected:
    // The coach answers in two pieces; the game has a move each, and the build has the
    // tool chips (or the test is skipped).
    void launchWithTheChips()
    {
        backend->on("POST", kChatPath, streamedAnswer({QStringLiteral("黑棋稍好，"), QStringLiteral("右上还要补一手。")}, 300ms));
        ASSERT_NO_FATAL_FAILURE(launch());
        clickPoint(3, 3);
        ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; }));
        if (widgets(QStringLiteral("evalChip")).empty())
            GTEST_SKIP() << "the coach's tool chips and cards are not in this build yet";
    }
};

TEST_F(Coach, ATypedQuestionIsAnsweredInTheChatPanel)
{
    backend->on("POST", kChatPath,
                streamedAnswer({QStringLiteral("开局先占角，"), QStringLiteral("再守边，"), QStringLiteral("最后向中腹发展。")}, 300ms));
    ASSERT_NO_FATAL_FAILURE(launch());
    clickPoint(3, 3);
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; }));

    ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("chatInput"), QStringLiteral("开局该注意什么？")));
    key(QStringLiteral("Return"));
    // The first answer asks once whether explanations are read aloud.
    answerDialog(QStringLiteral("askAutoSpeakDialog"), QStringLiteral("askAutoSpeakNo"), QStringLiteral("read-aloud-question"));

    waitText(QStringLiteral("bubbleText"), QStringLiteral("开局先占角"));
    shot(QStringLiteral("answer-streaming"));
    waitText(QStringLiteral("bubbleText"), QStringLiteral("开局先占角，再守边，最后向中腹发展。"));
    EXPECT_TRUE(withText(QStringLiteral("开局该注意什么")).has_value()) << "the question stays in the conversation";
    shot(QStringLiteral("answered"));

    const std::vector<testing::LoopbackRequest> asked = backend->requestsTo(kChatPath);
    ASSERT_EQ(asked.size(), 1u);
    const QJsonArray messages = asked[0].json().value(QStringLiteral("messages")).toArray();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().toObject().value(QStringLiteral("content")).toString().contains(QStringLiteral("开局该注意什么")))
        << QJsonDocument(messages).toJson().toStdString();
}

TEST_F(Coach, TheJudgeToolShowsItsCardInTheConversation)
{
    ASSERT_NO_FATAL_FAILURE(launchWithTheChips());
    if (IsSkipped())
        return;

    click(QStringLiteral("evalChip"));
    // An explanation may ask first whether it is read aloud.
    waitUntil([&] { return shown(QStringLiteral("askAutoSpeakDialog")) || shown(QStringLiteral("evalCard")); });
    if (shown(QStringLiteral("askAutoSpeakDialog")))
        click(QStringLiteral("askAutoSpeakNo"));
    const Shown card = waitShown(QStringLiteral("evalCard"));
    EXPECT_GT(card.rect.height(), 40);
    EXPECT_FALSE(waitShown(QStringLiteral("leadLine")).text.isEmpty());
    shot(QStringLiteral("judge-card"));
}

TEST_F(Coach, TheJudgeToolAskedWhileTheAnalysisProcessComesBackWaitsAndShowsItsCard)
{
    // The analysis process is killed and its successor takes a few seconds to load: the
    // judgement asked meanwhile shows that it waits (the banner tells of the restart) and
    // shows its card once the process is back.
    ASSERT_NO_FATAL_FAILURE(launchWithTheChips());
    if (IsSkipped())
        return;
    const std::optional<qint64> analysis = engineProcess(false);
    ASSERT_TRUE(analysis);
    ASSERT_NO_FATAL_FAILURE(setEngineScript(QStringLiteral("analysis: delay 3000 name\n")));
    ASSERT_EQ(QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), QString::number(*analysis)}), 0);
    waitText(QStringLiteral("statusBanner"), QStringLiteral("AI 引擎意外退出，正在自动重启并恢复棋局…"));

    click(QStringLiteral("evalChip"));
    shot(QStringLiteral("judge-waits"));
    waitUntil([&] { return shown(QStringLiteral("askAutoSpeakDialog")) || shown(QStringLiteral("evalCard")); });
    if (shown(QStringLiteral("askAutoSpeakDialog")))
        click(QStringLiteral("askAutoSpeakNo"));
    waitShown(QStringLiteral("evalCard"));
    EXPECT_FALSE(waitShown(QStringLiteral("leadLine")).text.isEmpty());
    EXPECT_EQ(engineProcesses().size(), 2u);
    shot(QStringLiteral("judge-card-after-restart"));
}

}  // namespace

}  // namespace kavarin::e2e
