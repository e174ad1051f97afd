#pragma once
// Dialogs over a real main window, with the real account service on a loopback backend:
// a shown root window that dialogs and toasts go over, the process-wide account service
// made fresh with a test vault, a device identity for the usage events, short dialog
// timers, and small helpers to open, drive and photograph a dialog.

#include "support/auth_test_support.h"
#include "support/backend_test_support.h"
#include "support/drain_events.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/text_check.h"
#include "support/wait.h"

#include "app_globals.h"
#include "backend/device_service.h"
#include "ui/widgets/app_dialog.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/dialog_drafts.h"
#include "ui/widgets/dialog_intervals.h"
#include "ui/widgets/dialog_widgets.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextDocumentFragment>

#include <deque>

namespace kavarin::testing {

// Awaits a show function's answer into *out (a plain coroutine: a capturing lambda would
// die before it ends).
template <typename T>
QCoro::Task<void> storeAnswer(QCoro::Task<T> task, std::optional<T>* out)
{
    *out = co_await std::move(task);
}

class DialogTest : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
        DeviceService::instance().init();
        backend.on("POST", "/api/kavarin/stat/event", LoopbackReply::ok());
        dialogIntervals().codeTick = std::chrono::milliseconds(20);
        clearDialogDrafts();
        root = new QWidget;
        root->setObjectName(QStringLiteral("testRoot"));
        root->resize(1000, 720);
        root->show();
        rootNavigatorKey().install(root);
    }
    void TearDown() override
    {
        rootNavigatorKey().install(nullptr);
        delete root.data();
        drainEvents();
        resetDialogIntervals();
        clearDialogDrafts();
        AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
        drainEvents();
    }

    // Opens a dialog through its show function; the answer lands in the returned slot.
    std::optional<bool>& start(QCoro::Task<bool> show)
    {
        std::optional<bool>& slot = answers.emplace_back();
        pending.push_back(storeAnswer(std::move(show), &slot));
        return slot;
    }

    // The top dialog, of type D.
    template <typename D>
    D* topDialog() const
    {
        const std::vector<AppDialog*> open = openDialogs(root);
        return open.empty() ? nullptr : qobject_cast<D*>(open.back());
    }

    // Signs in the way a restart finds it, with the profile that "me" gives.
    void signIn(const QByteArray& meJson)
    {
        storeLogin(QStringLiteral("tok-7"), QByteArray("7"));
        backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(meJson));
        runTask(AuthService::instance().init());
        runTask(AuthService::instance().refreshMe());
        ASSERT_TRUE(AuthService::instance().isLoggedIn());
    }

    template <typename W = QWidget>
    static W* child(QWidget* dialog, const char* name)
    {
        W* found = dialog->findChild<W*>(QString::fromLatin1(name));
        if (!found)
            ADD_FAILURE() << "no widget " << name;
        return found;
    }
    static void type(QWidget* dialog, const char* name, const QString& text) { child<QLineEdit>(dialog, name)->setText(text); }
    static QString textOf(QWidget* dialog, const char* name) { return child<QLineEdit>(dialog, name)->text(); }
    static void click(QWidget* dialog, const char* name) { QTest::mouseClick(child<QAbstractButton>(dialog, name), Qt::LeftButton); }
    static std::optional<QString> errorLine(QWidget* dialog) { return child<ErrorLine>(dialog, "dialogError")->error(); }

    // The toast now shown as plain text; "" when none.
    static QString toastText()
    {
        QWidget* toast = currentAppToast();
        if (!toast)
            return QString();
        const auto* label = toast->findChild<QLabel*>(QStringLiteral("appToastText"));
        return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    }

    // The requests to one endpoint's path.
    std::size_t sentTo(const QByteArray& path) const { return backend.requestsTo(path).size(); }
    // Every request except the usage events.
    std::size_t accountRequests() const
    {
        std::size_t count = 0;
        for (const LoopbackRequest& request : backend.requests())
            count += request.path.startsWith("/api/kavarin/c/auth/") ? 1 : 0;
        return count;
    }

    // A picture of the whole window with its dialogs, for a person to look at; every text
    // in it is checked for its face and its room.
    void shoot(const QString& name) const
    {
        QTest::qWait(50);
        // Rows just added may still be finding their heights on a loaded machine.
        (void)QTest::qWaitFor([&] { return bool(textsFitOnScreen(name)); }, 30000);
        QDir().mkpath(QStringLiteral("/tmp/kavarin-dialogs"));
        root->grab().save(QStringLiteral("/tmp/kavarin-dialogs/%1.png").arg(name));
        EXPECT_TRUE(textsFitOnScreen(name));
    }

    QPointer<QWidget> root;
    std::deque<std::optional<bool>> answers;
    std::vector<QCoro::Task<void>> pending;
};

}  // namespace kavarin::testing
