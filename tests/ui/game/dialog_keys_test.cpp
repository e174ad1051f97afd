// Every dialog of the program with the keyboard, as on any desktop: it opens with the focus
// in its first input (or on itself when it has none), Enter presses the one button a user
// would press, and Escape closes it exactly where a tap outside or its close mark may. And
// every drop-down's open list shows the row under the pointer readably.
#include "support/dialog_test_support.h"
#include "support/keyboard_sweep.h"
#include "support/recording_messenger.h"

#include "appshell/sound_service.h"
#include "backend/feedback_service.h"
#include "controller/game_controller.h"
#include "ui/account/avatar_crop_dialog.h"
#include "ui/account/bind_account_dialog.h"
#include "ui/account/birthday_picker.h"
#include "ui/account/change_password_dialog.h"
#include "ui/account/delete_account_dialog.h"
#include "ui/account/login_dialog.h"
#include "ui/account/notice_center_dialog.h"
#include "ui/account/profile_dialog.h"
#include "ui/coach/auto_speak_question.h"
#include "ui/game/about_dialog.h"
#include "ui/game/control_cards.h"
#include "ui/game/opponent_card.h"
#include "ui/game/game_settings_dialog.h"
#include "ui/game/judge_dialog.h"
#include "ui/game/result_dialog.h"
#include "ui/game/setup_done_dialog.h"
#include "ui/game/sound_settings_dialog.h"
#include "ui/game/update_dialog.h"
#include "ui/game/whats_new_dialog.h"
#include "ui/records/confirm_dialog.h"
#include "ui/records/feedback_dialog.h"
#include "ui/records/game_history_dialog.h"
#include "ui/records/game_share_dialog.h"
#include "ui/records/growth_report_dialog.h"
#include "voice/tts_service.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>

#include <functional>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

class DialogKeysTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        QApplication::setActiveWindow(root);
        controller = std::make_unique<GameController>();
        sound = std::make_unique<SoundService>(&messenger);
        tts = std::make_unique<TtsService>(&messenger);
    }
    void TearDown() override
    {
        for (AppDialog* d : openDialogs(root))
            d->reject();
        drainEvents();
        tts.reset();
        sound.reset();
        controller.reset();
        DialogTest::TearDown();
    }

public:
    // What the dialogs of the table are made with.
    RecordingMessenger messenger;
    std::unique_ptr<GameController> controller;
    std::unique_ptr<SoundService> sound;
    std::unique_ptr<TtsService> tts;
    FeedbackService feedback;
};

QCoro::Task<void> awaitEnd(AppDialog* dialog, bool* ended)
{
    co_await runDialog(dialog);
    *ended = true;
}

struct DialogCase {
    const char* name;  // the dialog's object name
    std::function<AppDialog*(DialogKeysTest&, QWidget* host)> make;
    QString focused;   // the input that has the focus when it opens; empty: the dialog itself
    QString primary;   // the button Enter presses
    bool escapeCloses;
    // Brings the dialog to where its primary button acts (typed the confirmation word, say).
    std::function<void(AppDialog*)> prepare = {};
    // Where Enter is pressed when not in the focused input (a multi-line editor keeps it).
    QString enterIn = {};
    // Controls Tab must reach (besides every other shown one).
    QStringList reached = {};
};

JudgeVerdict decisive()
{
    return {.decisive = true, .leader = "黑棋", .margin = "12.5", .headline = "黑棋 领先约 12.5 目", .winrateLine = "黑棋胜率约 97%"};
}

std::vector<DialogCase> everyDialog()
{
    using T = DialogKeysTest;
    return {
        {"loginDialog", [](T&, QWidget* h) { return new LoginDialog(std::nullopt, h); }, "loginAccount", "loginSubmit", true},
        {"bindAccountDialog", [](T&, QWidget* h) { return new BindAccountDialog(std::nullopt, h); }, "bindAccount", "bindSubmit",
         true},
        {"changePasswordDialog", [](T&, QWidget* h) { return new ChangePasswordDialog(h); }, "newPassword",
         "changePasswordSubmit", true},
        {"deleteAccountDialog", [](T&, QWidget* h) { return new DeleteAccountDialog(h); }, "deleteConfirm", "deleteSubmit",
         true, [](AppDialog* d) { d->findChild<QLineEdit*>("deleteConfirm")->setText("注销"); }},
        {"birthdayPicker",
         [](T&, QWidget* h) { return new BirthdayPickerDialog(QDate(1920, 1, 1), QDate(2015, 6, 1), QDate(2026, 1, 1), h); }, {},
         "pickerConfirm", true},
        {"avatarCropDialog",
         [](T& t, QWidget* h) {
             QImage image(240, 200, QImage::Format_RGB32);
             image.fill(Qt::darkGreen);
             return new AvatarCropDialog(image, &t.feedback, h);
         },
         {}, "cropConfirm", true},
        {"noticeCenterDialog", [](T&, QWidget* h) { return new NoticeCenterDialog(h); }, {}, "dialogClose", true},
        {"profileDialog", [](T&, QWidget* h) { return new ProfileDialog(1000, h); }, "profileNickname", "profileSave", true, {},
         {}, {"bindEmail", "bindPhone"}},
        {"bindQrDialog", [](T&, QWidget* h) { return new BindQrDialog("alipay", "支付宝", h); }, {}, "bindQrRetry", true,
         [](AppDialog* d) {
             ASSERT_TRUE(QTest::qWaitFor([d] { return static_cast<BindQrDialog*>(d)->error().has_value(); }, 30000));
             drainEvents();
         }},
        {"confirmDialog",
         [](T&, QWidget* h) { return new UnbindQuestionDialog("解绑微信？", "解绑后将无法再用微信扫码登录本账号。", "解绑", h); }, {},
         "confirmYes", true},
        {"confirmDialog", [](T&, QWidget* h) { return new ConfirmDialog("删除这局？", "删除后无法恢复。", "删除", Qt::red, h); }, {},
         "confirmAccept", true},
        {"feedbackDialog", [](T&, QWidget* h) { return new FeedbackDialog(h); }, "feedbackEditor", "feedbackSubmit", true, {},
         "feedbackContact", {"formatBold", "formatItalic", "formatUnderline", "formatNumbered", "formatBulleted"}},
        {"gameHistoryDialog", [](T&, QWidget* h) { return new GameHistoryDialog([](qint64) {}, h); }, {}, "dialogClose", true},
        {"gameShareDialog", [](T&, QWidget* h) { return new GameShareDialog(GameRecordSummary{.id = 7}, h); }, {}, "shareDone",
         true},
        {"growthReportDialog", [](T&, QWidget* h) { return new GrowthReportDialog(h); }, {}, "dialogClose", true},
        {"aboutDialog", [](T&, QWidget* h) { return new AboutDialog(h); }, {}, "aboutClose", true},
        {"licensePage", [](T&, QWidget* h) { return new LicensePage(h); }, {}, "licenseClose", true},
        {"judgeDecisionDialog", [](T&, QWidget* h) { return new JudgeDecisionDialog(decisive(), h); }, {}, "judgeAccept", true},
        {"judgeUndecidedDialog",
         [](T&, QWidget* h) { return new JudgeUndecidedDialog({.undecidedText = "棋局还在进行中。"}, h); }, {}, "judgePlayOn",
         true},
        {"resultDialog",
         [](T&, QWidget* h) { return new ResultDialog({.result = "白棋胜 7.5 目", .detail = "认输结束", .signInHint = true}, h); },
         {}, "resultNewGame", true},
        {"setupDoneDialog", [](T&, QWidget* h) { return new SetupDoneDialog(GameMode::vsAI, h); }, {}, "setupDoneBlack", true},
        {"whatsNewDialog", [](T&, QWidget* h) { return new WhatsNewDialog({"棋盘更清楚了"}, h); }, {}, "whatsNewOk", true},
        {"resignDialog", [](T&, QWidget* h) { return new ResignDialog(h); }, {}, "resignConfirm", true},
        {"gameSettingsDialog", [](T& t, QWidget* h) { return new GameSettingsDialog(*t.controller, h); }, {}, "dialogClose", true},
        {"soundSettingsDialog", [](T& t, QWidget* h) { return new SoundSettingsDialog(*t.sound, *t.tts, h); }, {}, "dialogClose",
         true},
        {"askAutoSpeakDialog", [](T&, QWidget* h) { return new AskAutoSpeakDialog(h); }, {}, "askAutoSpeakYes", true},
    };
}

}  // namespace

TEST_F(DialogKeysTest, EveryDialogOpensInItsFirstInputConfirmsOnEnterAndClosesOnEscapeWhereItMay)
{
    for (const DialogCase& row : everyDialog()) {
        SCOPED_TRACE(row.name + std::string(" / ") + row.primary.toStdString());
        // The focus, and Enter.
        {
            AppDialog* dialog = row.make(*this, root);
            ASSERT_EQ(dialog->objectName(), QLatin1String(row.name));
            bool ended = false;
            pending.push_back(awaitEnd(dialog, &ended));
            drainEvents();
            QWidget* focus = root->focusWidget();
            ASSERT_NE(focus, nullptr);
            if (row.focused.isEmpty()) {
                EXPECT_TRUE(focus == dialog || (dialog->isAncestorOf(focus) && !qobject_cast<QLineEdit*>(focus)))
                    << "the focus is on " << focus->objectName().toStdString();
            } else {
                EXPECT_EQ(focus->objectName(), row.focused);
                EXPECT_EQ(dialog->firstInput(), focus);
            }
            if (row.prepare)
                row.prepare(dialog);
            ASSERT_NE(dialog->primaryButton(), nullptr);
            EXPECT_EQ(dialog->primaryButton()->objectName(), row.primary);
            QSignalSpy pressed(dialog->primaryButton(), &QAbstractButton::clicked);
            QWidget* keyTarget = row.enterIn.isEmpty() ? root->focusWidget() : dialog->findChild<QWidget*>(row.enterIn);
            ASSERT_NE(keyTarget, nullptr);
            QTest::keyClick(keyTarget, Qt::Key_Return);
            EXPECT_EQ(pressed.count(), 1) << "Enter presses " << row.primary.toStdString();
            if (!ended && dialog->isOpen())
                dialog->reject();
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
        }
        // Escape.
        {
            AppDialog* dialog = row.make(*this, root);
            bool ended = false;
            pending.push_back(awaitEnd(dialog, &ended));
            drainEvents();
            QTest::keyClick(root->focusWidget(), Qt::Key_Escape);
            drainEvents();
            EXPECT_EQ(ended, row.escapeCloses) << "Escape";
            if (!ended)
                dialog->reject();
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
        }
    }
}

// Every dialog from the keyboard, as a careful desktop program has it: Tab goes round every
// control of the dialog in reading order (a ring on each, every input left without a tab
// typed), Shift+Tab the same round back, Space presses each button; Escape closes it, and
// the keyboard goes back to the control that opened it, its ring shown. So too in a window
// smaller than every dialog, whose body scrolls then: Tab scrolls each control into what
// shows of it, and takes none for cut away.
TEST_F(DialogKeysTest, EveryDialogIsWalkedByTabAndGivesTheKeyboardBackToItsOpener)
{
    auto* opener = new QPushButton(QStringLiteral("打开"), root);
    opener->setObjectName(QStringLiteral("opener"));
    opener->show();
    for (const QSize size : {QSize(1000, 720), QSize(640, 400)}) {
        for (const DialogCase& row : everyDialog()) {
            SCOPED_TRACE(row.name + std::string(" / ") + row.primary.toStdString() + " / " + std::to_string(size.width()));
            root->resize(size);
            opener->setFocus(Qt::TabFocusReason);
            AppDialog* dialog = row.make(*this, root);
            bool ended = false;
            pending.push_back(awaitEnd(dialog, &ended));
            drainEvents();
            if (row.prepare)
                row.prepare(dialog);
            const std::vector<QWidget*> round = sweep(dialog);
            EXPECT_FALSE(round.empty());
            // Every control that takes Tab, whether or not it shows before Tab scrolls to it.
            for (QWidget* w : dialog->findChildren<QWidget*>()) {
                if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
                    !qobject_cast<QScrollArea*>(w))
                    EXPECT_NE(std::find(round.begin(), round.end(), w), round.end()) << nameOf(w) << " is never reached";
            }
            for (const QString& name : row.reached)
                EXPECT_NE(std::find(round.begin(), round.end(), dialog->findChild<QWidget*>(name)), round.end()) << name.toStdString();
            spacePressesEachButton(round);
            ASSERT_TRUE(dialog->isOpen());
            pressOnFocus(dialog, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000)) << "Escape closes it";
            drainEvents();
            EXPECT_EQ(QApplication::focusWidget(), opener) << "the focus is on " << nameOf(QApplication::focusWidget());
            EXPECT_NE(focusRingOf(opener), nullptr) << "back from the keyboard, with its ring";
        }
    }
    // Closed with the mouse, the opener has the keyboard back without a ring.
    opener->setFocus(Qt::TabFocusReason);
    auto* dialog = new ResignDialog(root);
    bool ended = false;
    pending.push_back(awaitEnd(dialog, &ended));
    drainEvents();
    QTest::mouseClick(child<QAbstractButton>(dialog, "resignCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), opener);
    EXPECT_EQ(focusRingOf(opener), nullptr);
}

// Every control of every dialog activated from the keyboard, one by one (the dialog opened
// again when one closed it): after the key, in what it opens and after that closes, the
// focus is on a shown, enabled control with its ring; a dialog it closes gives the keyboard
// back to the opener.
TEST_F(DialogKeysTest, EveryControlOfEveryDialogActivatedFromTheKeyboardLeavesTheFocusOnAControl)
{
    auto* opener = new QPushButton(QStringLiteral("打开"), root);
    opener->setObjectName(QStringLiteral("opener"));
    opener->show();
    std::vector<std::string> faults;
    for (const DialogCase& row : everyDialog()) {
        SCOPED_TRACE(row.name + std::string(" / ") + row.primary.toStdString());
        AppDialog* dialog = nullptr;
        bool ended = true;
        std::vector<QWidget*> round;
        const auto open = [&] {
            pressNothing(opener);
            opener->setFocus(Qt::TabFocusReason);
            dialog = row.make(*this, root);
            ended = false;
            pending.push_back(awaitEnd(dialog, &ended));
            drainEvents();
            if (row.prepare)
                row.prepare(dialog);
            const std::vector<QWidget*> stops = tabStopsInReadingOrder(dialog);
            round.assign(stops.begin(), stops.end());
        };
        open();
        const std::size_t count = round.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (ended || !dialog->isOpen())
                open();
            if (i >= round.size())
                break;
            QWidget* control = round[i];
            const std::string name = std::string(row.name) + "/" + nameOf(control);
            ActivationSweep sweep(root, {});
            sweep.activate(control, name);
            faults.insert(faults.end(), sweep.faults.begin(), sweep.faults.end());
            drainEvents();
            if (ended || !dialog->isOpen()) {
                QTest::qWaitFor([&] { return ended; }, 30000);
                drainEvents();
                if (const std::string fault = focusFault(root); !fault.empty())
                    faults.push_back(name + " — after it closed the dialog: " + fault);
                else if (QApplication::focusWidget() != opener)
                    faults.push_back(name + " — after it closed the dialog: the focus is on " +
                                     nameOf(QApplication::focusWidget()) + ", not on the opener");
            }
        }
        if (!ended && dialog->isOpen())
            dialog->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
        drainEvents();
    }
    EXPECT_TRUE(faults.empty()) << [&] {
        std::string out;
        for (const std::string& f : faults)
            out += "\n  " + f;
        return out;
    }();
}

// A grid of choices is one Tab stop, its cells reached by the arrow keys: the profile's
// avatar presets and the birthday picker's days.
TEST_F(DialogKeysTest, AGridOfChoicesIsOneTabStopWalkedByTheArrows)
{
    struct Grid {
        std::function<AppDialog*(QWidget* host)> make;
        QString cellPrefix;
    };
    const std::vector<Grid> grids = {
        {[](QWidget* h) { return new ProfileDialog(1000, h); }, "preset"},
        {[](QWidget* h) { return new BirthdayPickerDialog(QDate(1920, 1, 1), QDate(2015, 6, 10), QDate(2026, 1, 1), h); },
         "dayCell"},
    };
    for (const Grid& grid : grids) {
        SCOPED_TRACE(grid.cellPrefix.toStdString());
        AppDialog* dialog = grid.make(root);
        bool ended = false;
        pending.push_back(awaitEnd(dialog, &ended));
        drainEvents();
        const std::vector<QWidget*> round = tabRound(dialog);
        std::vector<QWidget*> cells;
        for (QWidget* w : round)
            if (w->objectName().startsWith(grid.cellPrefix))
                cells.push_back(w);
        ASSERT_EQ(cells.size(), 1u) << "the grid is one stop";
        QWidget* cell = cells.front();
        cell->setFocus(Qt::TabFocusReason);
        const auto cellIndex = [&](QWidget* w) { return w->objectName().mid(grid.cellPrefix.size()).toInt(); };
        const int first = cellIndex(cell);
        QTest::keyClick(cell, Qt::Key_Right);
        QWidget* right = QApplication::focusWidget();
        ASSERT_NE(right, cell);
        EXPECT_EQ(cellIndex(right), first + 1);
        EXPECT_NE(focusRingOf(right), nullptr);
        QTest::keyClick(right, Qt::Key_Left);
        EXPECT_EQ(QApplication::focusWidget(), cell);
        QTest::keyClick(cell, Qt::Key_Down);
        QWidget* below = QApplication::focusWidget();
        EXPECT_EQ(below->x(), cell->x()) << "the cell below";
        EXPECT_GT(below->y(), cell->y()) << "the cell below";
        // The cell reached is the grid's stop now: Tab leaves the grid, Shift+Tab comes back to it.
        QWidget* there = QApplication::focusWidget();
        QTest::keyClick(there, Qt::Key_Tab);
        EXPECT_FALSE(QApplication::focusWidget()->objectName().startsWith(grid.cellPrefix));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), there);
        dialog->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    }
}

// The error lines of the dialogs can be selected and copied: sign-in's, the update check's,
// the binding QR code's (the history's and the growth report's pages: their own tests).
TEST_F(DialogKeysTest, EveryErrorLineCanBeSelectedAndCopied)
{
    auto* login = new LoginDialog(std::nullopt, root);
    bool loginEnded = false;
    pending.push_back(awaitEnd(login, &loginEnded));
    drainEvents();
    QTest::mouseClick(child<QAbstractButton>(login, "loginSubmit"), Qt::LeftButton);
    drainEvents();
    expectCopyable(child<QLabel>(login, "dialogError"));
    login->reject();

    auto* update = new UpdateDialog(root);
    bool updateEnded = false;
    pending.push_back(awaitEnd(update, &updateEnded));
    drainEvents();
    update->showFailure(QStringLiteral("连接 update.kavarin.example 超时（30 秒）"));
    drainEvents();
    expectCopyable(child<QLabel>(update, "updateDetail"));
    update->reject();

    auto* bind = new BindQrDialog("alipay", "支付宝", root);
    bool bindEnded = false;
    pending.push_back(awaitEnd(bind, &bindEnded));
    ASSERT_TRUE(QTest::qWaitFor([bind] { return bind->error().has_value(); }, 30000));
    drainEvents();
    expectCopyable(child<QLabel>(bind, "bindQrError"));
    bind->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loginEnded && updateEnded && bindEnded; }, 30000));
}

// Enter on a focused button presses that button, not the primary; Enter on a switch or in
// a field confirms; a busy primary button takes no Enter; Escape goes through the close
// mark of a dialog that a tap outside may not close, and not while the mark is disabled.
TEST_F(DialogKeysTest, EnterPressesTheFocusedButtonAndNothingDisabled)
{
    auto* dialog = new LoginDialog(std::nullopt, root);
    bool ended = false;
    pending.push_back(awaitEnd(dialog, &ended));
    drainEvents();
    auto* submit = child<QAbstractButton>(dialog, "loginSubmit");
    auto* link = child<QAbstractButton>(dialog, "loginModeLink");
    QSignalSpy submitted(submit, &QAbstractButton::clicked);
    link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_EQ(dialog->mode(), LoginDialog::Mode::registration) << "the focused link took the Enter";
    EXPECT_EQ(submitted.count(), 0);
    submit->setEnabled(false);
    child<QWidget>(dialog, "loginAccount")->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(child<QWidget>(dialog, "loginAccount"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(submitted.count(), 0) << "a disabled primary button takes no Enter";
    submit->setEnabled(true);
    QTest::keyClick(child<QWidget>(dialog, "loginAccount"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(submitted.count(), 1) << "the keypad's Enter too";
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));

    QImage image(240, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    auto* crop = new AvatarCropDialog(image, &feedback, root);
    ended = false;
    pending.push_back(awaitEnd(crop, &ended));
    drainEvents();
    ASSERT_FALSE(crop->closesOnOutsideTap());
    crop->closeMark()->setEnabled(false);
    QTest::keyClick(root->focusWidget(), Qt::Key_Escape);
    drainEvents();
    EXPECT_FALSE(ended) << "the close mark is disabled";
    crop->closeMark()->setEnabled(true);
    QTest::keyClick(root->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000)) << "Escape closes through the close mark";
}

// A dialog over a dialog: the one beneath gets its keyboard back where it was.
TEST_F(DialogKeysTest, TheDialogBeneathGetsItsFocusBack)
{
    auto* login = new LoginDialog(std::nullopt, root);
    bool ended = false;
    pending.push_back(awaitEnd(login, &ended));
    drainEvents();
    auto* password = child<QLineEdit>(login, "loginPassword");
    password->setFocus(Qt::TabFocusReason);
    auto* top = new ResignDialog(root);
    bool topEnded = false;
    pending.push_back(awaitEnd(top, &topEnded));
    drainEvents();
    EXPECT_TRUE(top->isAncestorOf(root->focusWidget()) || root->focusWidget() == top);
    QTest::keyClick(root->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topEnded; }, 30000));
    drainEvents();
    EXPECT_EQ(root->focusWidget(), password);
    QTest::keyClicks(root->focusWidget(), "secret");
    EXPECT_EQ(password->text(), "secret");
    login->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
}

namespace {

double luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast (1 … 21) of the text in the rectangle against its ground: the colour
// farthest in lightness from the ground's.
double textContrast(const QImage& image, QRect r, QColor ground)
{
    const double g = luminance(ground);
    double farthest = g;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const double l = luminance(image.pixelColor(x, y));
            if (std::abs(l - g) > std::abs(farthest - g))
                farthest = l;
        }
    return (std::max(g, farthest) + 0.05) / (std::min(g, farthest) + 0.05);
}

}  // namespace

// Every row of a drop-down's open list is whole, and the row under the pointer keeps its
// text readable on a ground that marks it, in every drop-down: the opponent card's rank and
// board size, the sound dialog's three lists, the feedback dialog's type and its editor's
// heading.
TEST_F(DialogKeysTest, EveryDropDownShowsTheRowUnderThePointerReadably)
{
    auto* card = new OpponentCard(*controller, root);
    root->setLayout(new QVBoxLayout);
    root->layout()->addWidget(card);
    sound->stonePaths = {QStringLiteral("/tmp/a.wav"), QStringLiteral("/tmp/b.wav")};
    bool soundEnded = false, feedbackEnded = false;
    pending.push_back(awaitEnd(new SoundSettingsDialog(*sound, *tts, root), &soundEnded));
    pending.push_back(awaitEnd(new FeedbackDialog(root), &feedbackEnded));
    drainEvents();
    for (const char* name :
         {"opponentRank", "opponentSize", "trackCombo", "stoneCombo", "voiceCombo", "feedbackType", "formatHeading"}) {
        SCOPED_TRACE(name);
        auto* combo = root->findChild<QComboBox*>(QLatin1String(name));
        ASSERT_NE(combo, nullptr);
        combo->setEnabled(true);
        combo->showPopup();
        drainEvents();
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(list->isVisible());
        // Every row whole: the widest row, as its delegate and the style sheet draw it, fits.
        EXPECT_LE(list->sizeHintForColumn(0), list->viewport()->width()) << "the list cuts its rows";
        const int row = (combo->currentIndex() + 1) % combo->count();
        const QModelIndex under = list->model()->index(row, 0);
        const QRect rect = list->visualRect(under);
        QTest::mouseMove(list->viewport(), rect.center());
        list->setCurrentIndex(under);
        drainEvents();
        const QImage image = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QDir().mkpath("/tmp/kavarin-lists");
        image.save(QStringLiteral("/tmp/kavarin-lists/%1.png").arg(QLatin1String(name)));
        const qreal dpr = image.devicePixelRatio();
        const QRect pixels(QPoint(int(rect.x() * dpr), int(rect.y() * dpr)), QSize(int(rect.width() * dpr), int(rect.height() * dpr)));
        const QColor ground = image.pixelColor(int((rect.left() + 3) * dpr), int(rect.center().y() * dpr));
        EXPECT_GE(textContrast(image, pixels.adjusted(1, 1, -1, -1), ground), 4.5) << "the text of the row under the pointer";
        // The row is marked: its ground differs from a row that is not under the pointer.
        const int other = (row + 1) % combo->count();
        const QRect otherRect = list->visualRect(list->model()->index(other, 0));
        const QColor plain = image.pixelColor(int((otherRect.left() + 3) * dpr), int(otherRect.center().y() * dpr));
        EXPECT_NE(ground, plain) << "the row under the pointer is not marked";
        combo->hidePopup();
        drainEvents();
    }
    for (AppDialog* d : openDialogs(root))
        d->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return soundEnded && feedbackEnded; }, 30000));
}
