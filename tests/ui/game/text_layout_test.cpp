// Every text of the game screen in the Simplified Chinese face and with the room it needs,
// at the window sizes users have: 1366×768 and 1400×800 (wide, with the left column),
// 900×680 (wide with the rails) and 800×1000 (portrait). The screen runs over the real
// controller (the fake KataGo) and the real services (the loopback backend) through its
// states: in play against the AI and while it thinks, over, free play, the folded column,
// the open drawer, study mode, a trial, a variation and review; then the header's menus
// and the dialogs the header and the controls open. Screenshots of each state go to
// screens/text_layout beside the test program.
#include "game_page_fixture.h"

#include "support/run_task.h"
#include "support/text_check.h"
#include "ui/game/game_settings_dialog.h"
#include "ui/game/status_banner.h"
#include "ui/widgets/elided_label.h"

#include <QCoreApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

const QSize kSizes[] = {{1366, 768}, {1400, 800}, {900, 680}, {800, 1000}};

QString sizeName(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

QString screensDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens/text_layout");
    QDir().mkpath(dir);
    return dir;
}

bool hasFault(const std::vector<TextFault>& faults, const QString& text, const QString& problem)
{
    return std::any_of(faults.begin(), faults.end(),
                       [&](const TextFault& f) { return f.text == text && f.problem.contains(problem); });
}

}  // namespace

// The check itself, on small widgets whose faults are known.
TEST(TextCheck, FindsWrongFacesAndCutTextsAndPassesWhatFits)
{
    EXPECT_EQ(QApplication::font().families().value(0), "Noto Sans CJK SC")
        << "the program's Simplified Chinese face (fonts-noto-cjk) is missing";

    QWidget window;
    window.setObjectName("window");
    window.resize(400, 300);
    auto* column = new QVBoxLayout(&window);
    const auto label = [&](const char* name, const QString& text, int width) {
        auto* l = new QLabel(text, &window);
        l->setObjectName(name);
        l->setFixedWidth(width);
        column->addWidget(l);
        return l;
    };
    label("narrow", "轮到黑棋 · 第 12 手", 40);
    label("roomy", "轮到黑棋", 200);
    QLabel* wrapped = label("wrapped", "认输后本局立即结束，判对方获胜。认输后本局立即结束，判对方获胜。", 120);
    wrapped->setWordWrap(true);
    wrapped->setFixedHeight(wrapped->heightForWidth(120));
    QLabel* squeezed = label("squeezed", "认输后本局立即结束，判对方获胜。认输后本局立即结束，判对方获胜。", 120);
    squeezed->setWordWrap(true);
    squeezed->setFixedHeight(squeezed->fontMetrics().height());
    QLabel* latin = label("latin", "轮到白棋", 200);
    QFont wrong = latin->font();
    wrong.setFamilies({"DejaVu Sans"});
    latin->setFont(wrong);
    auto* cut = new ActionButton(false, "停一手", ActionButton::Options{.icon = Glyph::next}, &window);
    cut->setObjectName("cutButton");
    cut->setFixedWidth(70);
    column->addWidget(cut);
    // A label pushed out of a box too small for it; and one in a scroll area that scrolls.
    auto* box = new QWidget(&window);
    box->setObjectName("box");
    box->setFixedSize(60, 30);
    auto* outside = new QLabel("对局结束", box);
    outside->setObjectName("outside");
    outside->setGeometry(30, 0, 80, 30);
    column->addWidget(box);
    auto* area = new QScrollArea(&window);
    area->setFixedSize(100, 40);
    auto* tall = new QLabel("一\n二\n三\n四\n五");
    tall->setObjectName("tall");
    area->setWidget(tall);
    column->addWidget(area);
    window.show();
    drainEvents();

    const std::vector<TextFault> faults = findTextFaults(&window);
    const QString all = describeTextFaults(faults);
    EXPECT_TRUE(hasFault(faults, "轮到黑棋 · 第 12 手", "px wide, has 40 px")) << all.toStdString();
    EXPECT_TRUE(hasFault(faults, squeezed->text(), "px high")) << all.toStdString();
    EXPECT_TRUE(hasFault(faults, "轮到白棋", "not \"Noto Sans CJK SC\"")) << all.toStdString();
    EXPECT_TRUE(hasFault(faults, "停一手", "cut to")) << all.toStdString();
    EXPECT_TRUE(hasFault(faults, "对局结束", "cut off by window/box")) << all.toStdString();
    EXPECT_EQ(faults.size(), 5u) << "the roomy, the wrapped and the scrolled texts fit:\n" << all.toStdString();
    EXPECT_TRUE(all.contains("window/narrow")) << "a fault names the widget's path";

    // A meant ellipsis is no fault.
    EXPECT_EQ(findTextFaults(cut, {.elidedOnPurpose = {"cutButton"}}).size(), 0u);
}

class ScreenTextTest : public GamePageFixture {
protected:
    ScreenTextTest() : GamePageFixture({.settleMs = 60, .aiReplyMs = 45000}) {}

    void SetUp() override
    {
        GamePageFixture::SetUp();
        backend.on("POST", "/api/kavarin/stat/event", LoopbackReply::ok());
    }

    GamePage& makePage(QSize size = kSizes[0])
    {
        showPage(pageOptions(), size);
        settle();
        return *page;
    }

    // The screen at every size: its screenshot, and every text on screen checked.
    void lookAtEverySize(const QString& state, const TextCheck& check = {})
    {
        for (QSize size : kSizes) {
            page->resize(size);
            settle(120);
            look(state + QStringLiteral(" at ") + sizeName(size), check);
        }
        page->resize(kSizes[0]);
        settle(120);
    }
    void look(const QString& what, const TextCheck& check = {})
    {
        // Rows just added may still be finding their heights, and texts that follow the
        // engine their final words, on a loaded machine.
        (void)eventually([&] { return bool(textsFitOnScreen(what, check)); });
        QString file = what;
        file.replace(QLatin1Char(' '), QLatin1Char('_'));
        page->grab().save(screensDir() + QLatin1Char('/') + file + QStringLiteral(".png"));
        EXPECT_TRUE(textsFitOnScreen(what, check));
    }
};

TEST_F(ScreenTextTest, GameInPlayOverAndInFreePlay)
{
    sandbox.fake.setScript("play: delay 1500 genmove\n");
    makePage();
    lookAtEverySize("start");

    tapBoard({3, 3});
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().aiThinking(); }, 30000));
    look("ai thinking at 1366x768");
    page->resize(800, 1000);
    settle();
    look("ai thinking at 800x1000");
    page->resize(kSizes[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c().aiThinking() && c().game().moves().size() == 2; }, 45000));
    settle();

    page->setRailCollapsed(true);
    lookAtEverySize("rail folded");
    page->setRailCollapsed(false);

    page->resize(800, 1000);
    settle();
    page->expandAiPanel();
    settle(500);
    look("drawer open at 800x1000");
    page->collapseAiPanel();
    settle(500);

    c().resign();
    settle();
    lookAtEverySize("over");

    runTask(c().setMode(GameMode::freePlay));
    settle();
    lookAtEverySize("free play");
}

// The left column must scroll at 1366×768 once an error box or an evaluation joins it: the
// move number stays in the headline, the cards keep their width (the 执子 button whole), and
// the error shows whole in the card and in the banner.
TEST_F(ScreenTextTest, AnErrorOrAnEvaluationInTheLeftColumn)
{
    EngineSandbox bare(false);
    const QString kata = bare.site.userProfileDir + QStringLiteral("/.katago");
    EngineSandbox::install(kata, "models/unused.bin.gz", "models/unused.bin.gz");
    sandbox.site = bare.site;
    makePage();
    tapBoard({3, 3});
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().errorText().has_value(); }, 20000));
    settle(200);
    auto* headline = page->findChild<ElidedLabel*>(QStringLiteral("statusHeadline"));
    ASSERT_NE(headline, nullptr);
    auto* column = page->findChild<QScrollArea*>(QStringLiteral("leftColumn"));
    ASSERT_NE(column, nullptr);
    for (QSize size : {QSize(1366, 768), QSize(1400, 800)}) {
        page->resize(size);
        settle(150);
        look(QStringLiteral("networks missing at ") + sizeName(size));
        EXPECT_TRUE(headline->fullText().contains(QStringLiteral(" · 第 ")));
        EXPECT_EQ(headline->text(), headline->fullText()) << "whole";
    }
    page->resize(kSizes[0]);
    settle(150);
    EXPECT_TRUE(column->verticalScrollBar()->isVisible()) << "the state that once cut the headline";
    auto* cardText = page->findChild<QTextEdit*>(QStringLiteral("opponentErrorText"));
    ASSERT_NE(cardText, nullptr);
    // The whole text, paths and addresses, once in the banner; the card in short.
    EXPECT_TRUE(page->banner()->state().text.contains(kata + QStringLiteral("/models/b18c384nbt-humanv0.bin.gz")));
    EXPECT_TRUE(page->banner()->state().text.contains(QStringLiteral("https://katagotraining.org/networks/")));
    EXPECT_TRUE(cardText->toPlainText().contains(QStringLiteral("人类风格网络")));
    EXPECT_FALSE(cardText->toPlainText().contains(kata)) << "not a second time";
    EXPECT_TRUE(cardText->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Squeezed harder than any window makes it, the headline gives up its first part, never
    // the number.
    headline->resize(70, headline->height());
    EXPECT_EQ(headline->text(), headline->fullText().section(QStringLiteral(" · "), 1));
    page->resize(kSizes[0]);
    settle(150);

    // The narrow window's settings dialog holds the same card, whole.
    page->resize(800, 1000);
    settle(150);
    look(QStringLiteral("networks missing at 800x1000"));
    auto* settings = page->findChild<QAbstractButton*>(QStringLiteral("barSettings"));
    ASSERT_NE(settings, nullptr);
    settings->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openDialogs().empty(); }, 30000));
    settle(300);
    look(QStringLiteral("networks missing, settings dialog at 800x1000"));
    for (const QScrollBar* bar : openDialogs().back()->findChildren<QScrollBar*>())
        EXPECT_FALSE(bar->isVisible()) << "the dialog scrolls with room to spare";
    openDialogs().back()->reject();
    settle(150);

    page->resize(kSizes[0]);
    settle(150);

    // A game over with its evaluation: the column scrolls too.
    EngineSandbox::install(kata, "models/normal.bin.gz", "models/b18c384nbt-humanv0.bin.gz");
    runTask(c().newGame(19));
    settle();
    playAndWait({3, 3});
    runTask(c().requestJudge());
    ASSERT_TRUE(c().judgeEval().has_value());
    c().acceptJudge();
    settle(300);
    for (AppDialog* d : openDialogs())
        d->reject();
    settle(200);
    for (QSize size : {QSize(1366, 768), QSize(1400, 800)}) {
        page->resize(size);
        settle(150);
        look(QStringLiteral("over with its evaluation at ") + sizeName(size));
    }
}

TEST_F(ScreenTextTest, StudyTrialAndVariation)
{
    makePage();
    header()->chooseMode(ModeEntry::study);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().setupActive(); }, 30000));
    c().setupStoneAt(3, 3);
    c().setSetupBrush(Stone::white);
    c().setupStoneAt(15, 15);
    settle();
    lookAtEverySize("study set-up");
    runTask(c().commitSetup(Stone::black));
    settle();
    lookAtEverySize("study playing");

    // The trial and the variation in free play: no AI answer to wait for.
    header()->chooseMode(ModeEntry::freePlay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c().studyMode() && c().mode() == GameMode::freePlay && !c().setupActive(); }, 30000));
    settle(200);
    ASSERT_TRUE(runTask(c().humanPlay({3, 3})));
    settle();
    runTask(c().startTrial({15, 3}));
    ASSERT_TRUE(c().trialActive());
    settle();
    lookAtEverySize("trial");
    runTask(c().exitTrial());

    c().startVariation({{15, 15}, {15, 3}, {3, 15}}, Stone::black, QStringLiteral("变化图"), false);
    settle();
    lookAtEverySize("variation");
    c().stopVariation();
}

TEST_F(ScreenTextTest, Review)
{
    makePage();
    playAndWait({3, 3});
    playAndWait({15, 15});
    runTask(c().enterReview());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().reviewing(); }, 30000));
    settle(200);
    lookAtEverySize("review");
}

TEST_F(ScreenTextTest, HeaderMenusAndTheDialogsOfTheHeaderAndControls)
{
    makePage();
    const auto openMenu = [&](const char* button) {
        auto* b = page->findChild<QAbstractButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isVisible()) << button;
        b->click();
        settle(150);
        ASSERT_NE(header()->openMenu(), nullptr) << button;
    };
    const auto closeMenu = [&] {
        if (header()->openMenu())
            header()->openMenu()->close();
        settle();
    };
    for (QSize size : {QSize(1366, 768), QSize(800, 1000), QSize(660, 800)}) {
        page->resize(size);
        settle(120);
        openMenu("mode-picker");
        look("mode menu at " + sizeName(size));
        closeMenu();
        openMenu(size.width() >= 900 ? "headerAbout" : "headerMore");
        look("more or about menu at " + sizeName(size));
        closeMenu();
    }
    page->resize(kSizes[0]);
    settle(120);

    // Each dialog: opened by its control, looked at, closed.
    const auto dialog = [&](const char* button, const char* what) {
        auto* b = page->findChild<QAbstractButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
        b->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !openDialogs().empty(); }, 30000)) << what;
        settle(300);
        AppDialog* d = openDialogs().back();
        d->grab().save(screensDir() + QLatin1Char('/') + QLatin1String(what) + QStringLiteral(".png"));
        EXPECT_TRUE(textsFitOnScreen(QLatin1String(what)));
        d->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().empty(); }, 30000)) << what;
        settle();
    };
    dialog("headerSound", "sound_dialog");
    dialog("headerFeedback", "feedback_dialog");
    dialog("headerBell", "notice_centre");
    dialog("headerLogin", "login_dialog");
    playAndWait({3, 3});
    dialog("cardResign", "resign_dialog");
    page->resize(800, 1000);
    settle(120);
    dialog("barSettings", "settings_dialog");
}
