#pragma once
// The sign-in around the cloud records dialogs: signing in before one opens, a load that
// tells a lapsed sign-in apart from other failures, and closing for a new sign-in.

#include "common/api_exceptions.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>

class QWidget;

namespace kavarin {

class AppDialog;

// True when signed in already, or once the sign-in dialog (showing the hint) has signed the
// user in and the context, when one was given, still exists.
QCoro::Task<bool> signInFirst(QWidget* context, QString hint);

// What a dialog's load came to: the value, the failure's text, or a lapsed sign-in.
template <typename T>
struct RecordsLoad {
    std::optional<T> value;
    std::optional<QString> failure;
    bool signInNeeded = false;
};

template <typename T>
QCoro::Task<RecordsLoad<T>> awaitRecordsLoad(QCoro::Task<T> task)
{
    RecordsLoad<T> load;
    try {
        load.value = co_await std::move(task);
    } catch (const AuthRequiredException&) {
        load.signInNeeded = true;
    } catch (const std::exception& e) {
        load.failure = errorText(e);
    }
    co_return load;
}

// The sign-in lapsed while the dialog loaded: it closes, and the sign-in dialog (showing
// the hint) opens over its window.
void closeForSignIn(AppDialog* dialog, const QString& hint);

}  // namespace kavarin
