// Nothing of one account reaches the next: every holder of the account scope is filled as
// one user would fill it, the account changes (a sign-out and another sign-in, or a
// sign-in over the login), and every holder the program registered is empty; a holder
// that this test does not know how to fill fails it, so that a new one is covered.

#include "records_test_support.h"

#include "backend/account_scope.h"
#include "backend/notice_service.h"
#include "ui/account/bind_account_dialog.h"
#include "ui/records/feedback_dialog.h"
#include "ui/records/rich_text_editor.h"
#include "ui/widgets/avatar_image.h"
#include "ui/widgets/network_image.h"

#include <QSignalSpy>

#include <functional>
#include <map>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

class AccountScopeTest : public RecordsDialogTest {
protected:
    void TearDown() override
    {
        clearFeedbackDraftForTesting();
        RecordsDialogTest::TearDown();
    }

    template <typename T>
    AppDialog* opened(QCoro::Task<T> show)
    {
        kept.push_back(await(std::move(show)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return topDialog<AppDialog>() != nullptr; }, 30000));
        return topDialog<AppDialog>();
    }
    static QCoro::Task<bool> feedbackShown()
    {
        co_await showFeedbackDialog();
        co_return true;
    }
    // Left with something typed: the draft stays for the next opening.
    void leaveWithTyping()
    {
        AppDialog* bind = opened(showBindAccountDialog(nullptr));
        type(bind, "bindAccount", QStringLiteral("13900000001"));
        QTest::keyClick(bind, Qt::Key_Escape);
        drainEvents();
        AppDialog* feedback = opened(feedbackShown());
        feedback->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"))->setPlainText(QStringLiteral("A 的意见"));
        type(feedback, "feedbackContact", QStringLiteral("A 的微信"));
        QTest::keyClick(feedback, Qt::Key_Escape);
        drainEvents();
    }

    std::vector<std::shared_ptr<void>> kept;
};

QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    return encodePng(image);
}

}  // namespace

TEST_F(AccountScopeTest, EveryHolderIsEmptyAfterEveryChangeOfAccount)
{
    const QByteArray meOfA = R"({"nickname":"小A","avatar":"/api/up/a.png","phone":"13900000001","birthday":"2010-01-02","hasPassword":true})";
    backend.on("GET", "/api/kavarin/c/notices", LoopbackReply::ok(R"({"rows":[{"id":3,"title":"给 A 的消息"}]})"));
    backend.on("GET", "/api/up/a.png", LoopbackReply{200, {{"Content-Type", "image/png"}}, pngBytes()});
    backend.on("POST", "/api/kavarin/c/auth/login", LoopbackReply::ok(R"({"token":"tok-b","userId":8,"nickname":"小B"})"));
    // How each holder the program registers is filled as user A would fill it.
    const std::map<QString, std::function<void()>> fillers = {
        {QStringLiteral("对话框草稿"), [] {}},  // by leaveWithTyping
        {QStringLiteral("反馈草稿"), [] {}},
        {QStringLiteral("个人资料"), [] {}},  // by the sign-in's "me"
        {QStringLiteral("消息"), [] { runTask(NoticeService::instance().refreshAll()); }},
        {QStringLiteral("网络图片"),
         [] {
             NetworkImageLoader& loader = NetworkImageLoader::instance();
             QSignalSpy loaded(&loader, &NetworkImageLoader::loaded);
             loader.request(AppConfig::backendUrl() + QStringLiteral("/api/up/a.png"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() == 1; }, 30000));
         }},
    };

    for (const bool overTheLogin : {false, true}) {
        SCOPED_TRACE(overTheLogin ? "B signs in over A's login" : "A signs out, B signs in");
        signIn(meOfA);
        leaveWithTyping();
        for (const auto& [name, fill] : fillers)
            fill();
        const std::vector<AccountScope::Holder> holders = AccountScope::holders();
        for (const AccountScope::Holder& holder : holders) {
            EXPECT_TRUE(fillers.count(holder.name)) << holder.name.toStdString() << " is a holder this test cannot fill";
            EXPECT_FALSE(holder.isEmpty()) << holder.name.toStdString() << " holds A's data before the change";
        }
        for (const auto& [name, fill] : fillers) {
            const bool registered = std::any_of(holders.begin(), holders.end(), [&](const auto& h) { return h.name == name; });
            EXPECT_TRUE(registered) << name.toStdString() << " is not in the account scope";
        }

        if (!overTheLogin)
            runTask(AuthService::instance().logout());
        runTask(AuthService::instance().login(QStringLiteral("b@b.cn"), QStringLiteral("secret")));
        ASSERT_EQ(AuthService::instance().token(), QStringLiteral("tok-b"));
        for (const AccountScope::Holder& holder : AccountScope::holders())
            EXPECT_TRUE(holder.isEmpty()) << holder.name.toStdString() << " still holds A's data";
        EXPECT_FALSE(AuthService::instance().phone()) << "B's profile shows nothing of A's before it is read";

        // What B opens shows nothing that A typed.
        AppDialog* bind = opened(showBindAccountDialog(nullptr));
        EXPECT_EQ(textOf(bind, "bindAccount"), QString());
        bind->reject();
        drainEvents();
        AppDialog* feedback = opened(feedbackShown());
        EXPECT_EQ(feedback->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"))->toPlainText(), QString());
        EXPECT_EQ(textOf(feedback, "feedbackContact"), QString());
        feedback->reject();
        drainEvents();
        runTask(AuthService::instance().logout());
    }
}

// The account may change while a dialog is open (a request of it finds the login expired
// and signs out): what was typed under A, left after the change, is not kept for B.
TEST_F(AccountScopeTest, ADialogLeftAfterTheAccountChangedKeepsNoDraft)
{
    backend.on("POST", "/api/kavarin/c/auth/login", LoopbackReply::ok(R"({"token":"tok-b","userId":8,"nickname":"小B"})"));
    signIn(R"({"nickname":"小A"})");
    AppDialog* bind = opened(showBindAccountDialog(nullptr));
    type(bind, "bindAccount", QStringLiteral("13900000001"));
    AppDialog* feedback = opened(feedbackShown());
    feedback->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"))->setPlainText(QStringLiteral("A 的意见"));
    type(feedback, "feedbackContact", QStringLiteral("A 的微信"));

    runTask(AuthService::instance().logout());
    QTest::keyClick(feedback, Qt::Key_Escape);
    drainEvents();
    QTest::keyClick(bind, Qt::Key_Escape);
    drainEvents();
    ASSERT_EQ(topDialog<AppDialog>(), nullptr);
    runTask(AuthService::instance().login(QStringLiteral("b@b.cn"), QStringLiteral("secret")));

    bind = opened(showBindAccountDialog(nullptr));
    EXPECT_EQ(textOf(bind, "bindAccount"), QString());
    bind->reject();
    drainEvents();
    feedback = opened(feedbackShown());
    EXPECT_EQ(feedback->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"))->toPlainText(), QString());
    EXPECT_EQ(textOf(feedback, "feedbackContact"), QString());
    feedback->reject();
    drainEvents();
}
