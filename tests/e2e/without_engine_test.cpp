// Without KataGo: the program says what is missing and where it looked, free play and
// study mode work, a free game survives a restart of the program, and a study problem is
// set up, solved a little and started again.
#include "journey.h"

namespace kavarin::e2e {

namespace {

class WithoutEngine : public Journey {
protected:
    void pickMode(const QString& mode)
    {
        click(QStringLiteral("mode-picker"));
        clickMenuItem(QStringLiteral("modeMenu"), mode);
        waitText(QStringLiteral("mode-picker"), mode);
    }

    // Waits until the board shows `top` as its top rows, the rest empty.
    void expectBoard(const QStringList& top)
    {
        QStringList want = top;
        while (want.size() < 19)
            want.append(QString(19, u'.'));
        QStringList now;
        EXPECT_TRUE(waitUntil([&] { return (now = board()) == want; }))
            << "the board shows\n" << now.join(u'\n').toStdString();
    }
};

TEST_F(WithoutEngine, FreePlayAndStudyModeWorkAndAFreeGameSurvivesARestart)
{
    options.engine = false;
    ASSERT_NO_FATAL_FAILURE(launch());

    // A move against the AI says that the engine is missing, where it looked and where
    // KataGo comes from.
    clickPoint(3, 3);
    const Shown banner = waitText(QStringLiteral("statusBanner"), QStringLiteral("未找到 AI 引擎程序"));
    EXPECT_TRUE(banner.text.contains(home.filePath(QStringLiteral(".katago")))) << banner.text.toStdString();
    EXPECT_TRUE(banner.text.contains(QStringLiteral("https://github.com/lightvector/KataGo/releases")));
    EXPECT_FALSE(banner.text.contains(QStringLiteral("homebrew"))) << "a folder this platform never searches";
    shot(QStringLiteral("engine-missing"));

    // Free play: the mode picker is reachable, a fresh game starts and both colours are the
    // user's.
    pickMode(QStringLiteral("自由模式"));
    clickPoint(15, 3);
    clickPoint(15, 15);
    expectBoard({QString(19, u'.'), QString(19, u'.'), QString(19, u'.'), QStringLiteral("...............X..."),
                 QString(19, u'.'), QString(19, u'.'), QString(19, u'.'), QString(19, u'.'), QString(19, u'.'),
                 QString(19, u'.'), QString(19, u'.'), QString(19, u'.'), QString(19, u'.'), QString(19, u'.'),
                 QString(19, u'.'), QStringLiteral("...............O...")});
    shot(QStringLiteral("free-play"));

    // The unfinished free game comes back with the program.
    const QStringList before = board();
    ASSERT_NO_FATAL_FAILURE(closeWindow());
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
    ASSERT_NO_FATAL_FAILURE(launch());
    waitText(QStringLiteral("mode-picker"), QStringLiteral("自由模式"));
    EXPECT_TRUE(waitUntil([&] { return board() == before; })) << board().join(u'\n').toStdString();
    shot(QStringLiteral("restored-after-restart"));

    // Study mode: a problem set up stone by stone, then solved from black's side.
    pickMode(QStringLiteral("做题模式"));
    waitText(QStringLiteral("studyStatusText"), QStringLiteral("摆棋中"));
    click(QStringLiteral("studyClear"));
    expectBoard({});
    clickPoint(2, 2);
    clickPoint(3, 2);
    click(QStringLiteral("studyWhite"));
    clickPoint(3, 3);
    const QStringList problem = {QString(19, u'.'), QString(19, u'.'), QStringLiteral("..XX..............."),
                                 QStringLiteral("...O...............")};
    expectBoard(problem);
    click(QStringLiteral("studyDone"));
    answerDialog(QStringLiteral("setupDoneDialog"), QStringLiteral("setupDoneBlack"), QStringLiteral("problem-set-up"));
    waitText(QStringLiteral("studyStatusText"), QStringLiteral("轮到黑棋"));

    clickPoint(4, 3);
    clickPoint(2, 3);
    expectBoard({QString(19, u'.'), QString(19, u'.'), QStringLiteral("..XX..............."),
                 QStringLiteral("..OOX..............")});
    waitText(QStringLiteral("studyStatusText"), QStringLiteral("第 3 手"));
    shot(QStringLiteral("problem-solving"));

    // Starting the problem again brings back the set-up, black to move.
    click(QStringLiteral("studyRestart"));
    expectBoard(problem);
    waitText(QStringLiteral("studyStatusText"), QStringLiteral("轮到黑棋 · 第 1 手"));
    shot(QStringLiteral("problem-restarted"));
}

}  // namespace

}  // namespace kavarin::e2e
