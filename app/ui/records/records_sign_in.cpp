/*
 * Runs the sign-in dialog for the records dialogs, holding widgets in a QPointer because they can
 * be destroyed along the way.
 */
#include "ui/records/records_sign_in.h"

#include "backend/auth_service.h"
#include "common/fire_and_forget.h"
#include "ui/account/login_dialog.h"
#include "ui/widgets/app_dialog.h"

#include <QPointer>

namespace kavarin {

QCoro::Task<bool> signInFirst(QWidget* context, QString hint)
{
    if (AuthService::instance().isLoggedIn())
        co_return true;
    QPointer<QWidget> caller(context);
    const bool signedIn = co_await showLoginDialog(context, std::move(hint));
    co_return signedIn && (!context || caller);
}

void closeForSignIn(AppDialog* dialog, const QString& hint)
{
    // The parent is fetched before reject(), after which the dialog may be gone.
    QPointer<QWidget> host(dialog->parentWidget());
    dialog->reject();
    fireAndForget(showLoginDialog(host, hint), QStringLiteral("showLoginDialog "));
}

}  // namespace kavarin
