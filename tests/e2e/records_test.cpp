// Cloud records against a backend that does not answer: the program killed while the upload
// of a finished game waits finds the game queued at its next start, and sends it then.
#include "journey.h"

#include <QDir>
#include <algorithm>
#include <QFile>

namespace kavarin::e2e {

namespace {

const QByteArray kGames = "/api/kavarin/c/games";

class Records : public Journey {
protected:
    QString dataFile(const QString& name) const { return home.filePath(QStringLiteral(".kavarin/") + name); }
    QByteArray pending() const
    {
        QFile f(dataFile(QStringLiteral("pending_games.jsonl")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::size_t gamePosts() const
    {
        std::size_t n = 0;
        for (const testing::LoopbackRequest& r : backend->requestsTo(kGames))
            n += r.method == "POST";
        return n;
    }
    // A login kept from an earlier run: the program starts signed in as user 7.
    void storeLogin()
    {
        QDir().mkpath(home.filePath(QStringLiteral(".kavarin")));
        for (const auto& [name, text] : {std::pair{"token", "tok-e2e"}, std::pair{"auth_uid", "7"}}) {
            QFile f(dataFile(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
    }
};

TEST_F(Records, AGameWhoseUploadStallsSurvivesAKill)
{
    ASSERT_NO_FATAL_FAILURE(storeLogin());
    serveAccount();
    backend->on("POST", kGames, testing::LoopbackReply::silent());             // this run's upload
    backend->on("POST", kGames, testing::LoopbackReply::ok(R"({"id":9})"));  // the next run's
    // The next run looks for it first: the stalled upload stored nothing.
    backend->on("GET", kGames, testing::LoopbackReply::ok(R"({"content":[]})"));
    ASSERT_NO_FATAL_FAILURE(launch());
    clickPoint(3, 3);
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; })) << programErrors().toStdString();
    click(QStringLiteral("cardResign"));
    answerDialog(QStringLiteral("resignDialog"), QStringLiteral("resignConfirm"));
    waitShown(QStringLiteral("resultDialog"));
    ASSERT_TRUE(waitUntil([&] { return gamePosts() == 1; }, deadline())) << programErrors().toStdString();
    shot(QStringLiteral("upload-unanswered"));

    // Killed while the upload waits: the game is on disk.
    program.kill();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_TRUE(pending().contains("\"moveCount\":2")) << pending().toStdString();
    EXPECT_TRUE(pending().endsWith(",\"_ownerId\":7}\n")) << pending().toStdString();

    // The next start sends it, and it leaves the queue once the backend has it. (The killed
    // program left its probe's socket behind.)
    QFile::remove(home.filePath(QStringLiteral("probe.sock")));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(dataFile(QStringLiteral("pending_games.jsonl"))); }, deadline()))
        << pending().toStdString() << programErrors().toStdString();
    EXPECT_EQ(gamePosts(), 2u) << programErrors().toStdString();
    const std::vector<testing::LoopbackRequest> sent = backend->requestsTo(kGames);
    const auto last = std::find_if(sent.rbegin(), sent.rend(), [](const testing::LoopbackRequest& r) { return r.method == "POST"; });
    ASSERT_NE(last, sent.rend());
    EXPECT_TRUE(last->json().value(QStringLiteral("sgf")).toString().contains(QStringLiteral("B[dd]")));
    closeWindow();
    expectCleanExit();
}

}  // namespace

}  // namespace kavarin::e2e
