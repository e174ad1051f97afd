// Game records as files: a game saved to an SGF file through the file dialog and opened
// again, and a hostile file refused with "打开失败：" while the game on the board stays.
#include "journey.h"

#include <QFile>

namespace kavarin::e2e {

namespace {

class SgfFiles : public Journey {
protected:
    // Opens the program's file dialog with `button`, types the path and accepts it.
    void choosePath(const QString& button, const QString& path)
    {
        click(button);
        waitShown(QStringLiteral("sgfFileDialog"));
        // The suggested name goes first.
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("fileNameEdit")));
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("BackSpace"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileNameEdit")).value_or(Shown{}).text.isEmpty(); }, deadline()));
        ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("fileNameEdit"), path));
        shot(QStringLiteral("file-dialog"));
        key(QStringLiteral("Return"));
        waitGone(QStringLiteral("sgfFileDialog"));
    }

    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(SgfFiles, SaveThenOpenAgainAndAHostileFileIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    clickPoint(3, 3);
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; })) << programErrors().toStdString();
    const QStringList saved = board();

    const QString path = home.filePath(QStringLiteral("game.sgf"));
    ASSERT_NO_FATAL_FAILURE(choosePath(QStringLiteral("headerSave"), path));
    waitText(QStringLiteral("appToastText"), QStringLiteral("已保存棋谱"));
    ASSERT_TRUE(waitUntil([&] { return contents(path).contains(";B[dd]"); })) << contents(path).toStdString();
    EXPECT_TRUE(contents(path).contains(";W[")) << contents(path).toStdString();

    // The game goes on, then the saved one comes back from its file.
    clickPoint(15, 15);
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 2; }));
    ASSERT_NO_FATAL_FAILURE(choosePath(QStringLiteral("headerOpen"), path));
    waitText(QStringLiteral("appToastText"), QStringLiteral("已载入棋谱"));
    EXPECT_TRUE(waitUntil([&] { return board() == saved; })) << board().join(u'\n').toStdString();
    shot(QStringLiteral("opened-again"));

    // A hostile file: a board size no game has, a move far off it and bytes that are no text.
    const QString hostile = home.filePath(QStringLiteral("hostile.sgf"));
    {
        QFile f(hostile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("(;GM[1]FF[4]SZ[52];B[\xff\xfe];W[zz]") + QByteArray(4096, '(') + QByteArray("\x00\x01", 2));
    }
    ASSERT_NO_FATAL_FAILURE(choosePath(QStringLiteral("headerOpen"), hostile));
    waitText(QStringLiteral("appToastText"), QStringLiteral("打开失败："));
    shot(QStringLiteral("hostile-refused"));
    EXPECT_EQ(board(), saved) << "the game on the board stays";
    EXPECT_EQ(program.state(), QProcess::Running) << programErrors().toStdString();
}

}  // namespace

}  // namespace kavarin::e2e
