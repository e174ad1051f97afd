/*
 * Checks how a call made on a MethodChannel reaches its messenger and how the result comes back to
 * the waiting coroutine. call() gives the plain MethodResult, whatever its kind, while
 * invokeMethod() gives the value or throws an exception whose text names the failure. One test
 * uses a recording messenger with prepared results; the others use the real one, with a handler
 * that keeps its replies so the test decides when, or whether, they are answered.
 */
#include "platform/method_channel.h"

#include "support/recording_messenger.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::platform;

namespace {

// Runs a task that completes without the event loop and gives its value.
template <typename T>
T resultOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The text of the exception that invokeMethod ends with, or "" when it did not throw.
QString failureOf(MethodChannel& channel, const QString& method)
{
    QString text;
    // The lambda is a named local because its coroutine reaches the captures through the lambda
    // object, which must live until the task has ended.
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await channel.invokeMethod(method);
        } catch (const MethodChannelException& e) {
            text = e.text();
        }
    };
    QCoro::waitFor(run());
    return text;
}

}  // namespace

TEST(MethodChannel, EveryKindOfReplyReachesTheCaller)
{
    kavarin::testing::RecordingMessenger messenger;
    messenger.results[QStringLiteral("value")] = {MethodResult::Kind::value, QVariant(3.5)};
    messenger.results[QStringLiteral("error")] = {MethodResult::Kind::error, {}, QStringLiteral("E1"), QStringLiteral("bad")};
    messenger.results[QStringLiteral("missing")] = {MethodResult::Kind::notImplemented};
    MethodChannel channel(QStringLiteral("kavarin/sound"), &messenger);

    EXPECT_EQ(resultOf(channel.invokeMethod(QStringLiteral("value"))).toDouble(), 3.5);
    // No result was prepared for "none": the call ends with an invalid QVariant and does not
    // throw.
    EXPECT_FALSE(resultOf(channel.invokeMethod(QStringLiteral("none"), {{QStringLiteral("path"), QStringLiteral("/a")}})).isValid());
    EXPECT_EQ(messenger.calls.back().arguments.value(QStringLiteral("path")).toString(), QStringLiteral("/a"));
    EXPECT_EQ(failureOf(channel, QStringLiteral("error")), QStringLiteral("PlatformException(E1, bad)"));
    EXPECT_EQ(failureOf(channel, QStringLiteral("missing")),
              QStringLiteral("MissingPluginException(No implementation found for method missing on channel kavarin/sound)"));
}

TEST(MethodChannel, ChannelWithoutHandlerOrMessengerIsNotImplemented)
{
    MethodMessenger messenger;
    for (MethodChannel setup : {MethodChannel(QStringLiteral("nobody"), &messenger), MethodChannel(QStringLiteral("x"), nullptr)}) {
        const MethodResult result = resultOf(setup.call(QStringLiteral("anything")));
        EXPECT_EQ(result.kind, MethodResult::Kind::notImplemented);
    }
}

TEST(MethodChannel, LateReplyAnswersOnceAndDroppedReplyStillAnswers)
{
    MethodMessenger messenger;
    std::vector<MethodReply> kept;
    messenger.setHandler(QStringLiteral("c"), [&](const MethodCall&, MethodReply reply) { kept.push_back(std::move(reply)); });
    MethodChannel channel(QStringLiteral("c"), &messenger);

    int answers = 0;
    MethodResult seen;
    auto waiting = [&]() -> QCoro::Task<> {
        seen = co_await channel.call(QStringLiteral("sayText"));
        ++answers;
    };
    auto first = waiting();
    // A QCoro task runs at once up to its first real wait, so the handler already has the call
    // although no event loop has run.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(answers, 0);
    kept[0].success(QVariant(QStringLiteral("done")));
    kept[0].error(QStringLiteral("late"));  // ignored
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(seen.value.toString(), QStringLiteral("done"));

    auto second = waiting();
    ASSERT_EQ(kept.size(), 2u);
    // Destroying the kept reply is what answers: the coroutine resumes within this line, with
    // notImplemented, so a caller is not left waiting.
    kept.pop_back();  // the host dropped the call without answering
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(seen.kind, MethodResult::Kind::notImplemented);
}
