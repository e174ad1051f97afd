#pragma once
// The records dialogs over a real main window, signed in against the loopback backend,
// with the records service made fresh for the signed-in account.

#include "support/dialog_test_support.h"

#include "records/game_record_service.h"
#include "ui/account/login_dialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace kavarin::testing {

// A backend that keeps a dialog waiting: a reply begun and then one byte every 100 ms for
// far longer than any test, and a refusal at once.
inline LoopbackReply tricklingReply()
{
    LoopbackReply trickle;
    trickle.stream.push_back({milliseconds{0}, "{"});
    for (int i = 0; i < 3000; ++i)
        trickle.stream.push_back({milliseconds{100}, " "});
    return trickle;
}
inline LoopbackReply refusalReply()
{
    return LoopbackReply::json(500, R"({"status":500,"message":"服务维护中"})");
}

class RecordsDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        GameRecordService::resetForTesting();
    }
    void TearDown() override
    {
        DialogTest::TearDown();
        GameRecordService::resetForTesting();
    }

    void signInAndReset()
    {
        signIn(R"({"nickname":"小明"})");
        GameRecordService::resetForTesting();
    }

    // Awaits a show function's answer into a slot of its own.
    template <typename T>
    std::shared_ptr<std::optional<T>> await(QCoro::Task<T> task)
    {
        auto slot = std::make_shared<std::optional<T>>();
        pending.push_back(storeAnswer(std::move(task), slot.get()));
        return slot;
    }

    // The value of one query item of a request ("" when absent), decoded.
    static QString queryItem(const LoopbackRequest& request, const QString& key)
    {
        return QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(key, QUrl::FullyDecoded);
    }

    static LoginDialog* loginOver(QWidget* root)
    {
        const std::vector<AppDialog*> open = openDialogs(root);
        return open.empty() ? nullptr : qobject_cast<LoginDialog*>(open.back());
    }
    static QString loginHint(LoginDialog* login)
    {
        auto* hint = login->findChild<QLabel*>(QStringLiteral("loginHint"));
        return hint ? hint->text() : QString();
    }
};

}  // namespace kavarin::testing
