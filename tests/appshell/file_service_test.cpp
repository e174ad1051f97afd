/*
 * Checks that the file dialogs return the chosen path, and nullopt for the other kinds of answer.
 * The recording messenger replies with the result set for a method name and keeps the arguments it
 * was sent, while QCoro::waitFor runs each coroutine to its end.
 */
#include "appshell/file_service.h"

#include "support/recording_messenger.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace kavarin;
using kavarin::platform::MethodResult;

TEST(FileService, GivesTheChosenPathOrNone)
{
    kavarin::testing::RecordingMessenger messenger;
    FileService files(&messenger);
    messenger.results[QStringLiteral("saveDialog")] = {MethodResult::Kind::value, QStringLiteral("/home/u/棋谱/对局.sgf")};
    EXPECT_EQ(QCoro::waitFor(files.saveDialog(QStringLiteral("对局_20240501_1230.sgf"))), QStringLiteral("/home/u/棋谱/对局.sgf"));
    // The suggested file name must reach the host unchanged under "name".
    EXPECT_EQ(messenger.calls.back().arguments.value(QStringLiteral("name")).toString(), QStringLiteral("对局_20240501_1230.sgf"));

    // Cancelled, an empty or odd answer, an error, a missing method: all none.
    const std::vector<MethodResult> failures = {
        {MethodResult::Kind::none},
        {MethodResult::Kind::value, QString()},
        {MethodResult::Kind::value, 12},
        {MethodResult::Kind::error, {}, QStringLiteral("E")},
        {MethodResult::Kind::notImplemented},
    };
    // The 12 stands for an answer of the wrong type, which must not be turned into a path.
    for (const MethodResult& result : failures) {
        messenger.results[QStringLiteral("openDialog")] = result;
        EXPECT_EQ(QCoro::waitFor(files.openDialog()), std::nullopt);
    }
    // Looks at the last openDialog call, which carries no arguments.
    EXPECT_TRUE(messenger.calls.back().arguments.isEmpty());
}
