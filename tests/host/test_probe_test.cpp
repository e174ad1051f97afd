// The probe the end-to-end journeys read the program through: every reply names the request
// it answers, so a reader that gave up waiting for one knows its late reply when it comes.
#include "test_probe.h"

#include "support/scoped_env.h"
#include "support/wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using kavarin::testing::eventually;

TEST(TestProbe, EveryReplyCarriesTheIdOfItsRequestInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe.sock"));
    kavarin::testing::ScopedEnv env("KAVARIN_TEST_PROBE", path.toUtf8());
    QObject owner;
    kavarin::startTestProbe(&owner);

    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(eventually([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    // Sent in one go, as a reader that gave up on the first and asked again would.
    socket.write("{\"id\":7,\"op\":\"state\"}\n{\"id\":8,\"op\":\"no such op\"}\n{\"op\":\"state\"}\n");
    std::vector<QJsonObject> replies;
    ASSERT_TRUE(eventually([&] {
        while (socket.canReadLine())
            replies.push_back(QJsonDocument::fromJson(socket.readLine()).object());
        return replies.size() == 3;
    }));
    EXPECT_EQ(replies[0].value(QStringLiteral("id")).toInteger(), 7);
    EXPECT_TRUE(replies[0].contains(QStringLiteral("activeWindow")));
    EXPECT_EQ(replies[1].value(QStringLiteral("id")).toInteger(), 8);
    EXPECT_EQ(replies[1].value(QStringLiteral("error")).toString(), QStringLiteral("unknown op"));
    EXPECT_FALSE(replies[2].contains(QStringLiteral("id"))) << "a request without an id gets none";
    EXPECT_TRUE(replies[2].contains(QStringLiteral("activeWindow")));
}

}  // namespace
