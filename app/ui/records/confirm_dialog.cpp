/*
 * Asks a yes-or-no question on a card and hands the answer back to an awaiting coroutine. Both
 * buttons end the dialog through QDialog's accept or reject, and showConfirmDialog turns that
 * result into its bool.
 */
#include "ui/records/confirm_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "ui/widgets/dialog_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavarin {

// The texts are taken by value, so they live in the coroutine's own frame and do not depend on the
// caller's strings.
QCoro::Task<bool> showConfirmDialog(QWidget* context, QString title, QString text, QString confirmLabel, QColor confirmColor)
{
    co_return co_await showModalAccepted(new ConfirmDialog(title, text, confirmLabel, confirmColor, context));
}

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& confirmLabel, const QColor& confirmColor,
                             QWidget* host)
    : AppDialog(host)
{
    setObjectName(QStringLiteral("confirmDialog"));
    setCardMaxWidth(360);
    QVBoxLayout* card = cardLayout();
    // Inside the constructor the local card, a layout, hides the method of that name, so the
    // parent widget has to be written this->card().
    card->addWidget(new DialogTitleRow(DialogIcon::none, title, false, this->card()));
    auto* body = new QLabel(text, this->card());
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: #3F4440; font-size: 14px;"));
    card->addWidget(body);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = makeLinkButton(QStringLiteral("取消"), this->card());
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    // Cancelling ends in reject, which the caller sees as false.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    auto* confirm = new BusyButton(confirmLabel, this->card());
    confirm->setObjectName(QStringLiteral("confirmAccept"));
    confirm->setFillColor(confirmColor);
    confirm->setMinimumWidth(88);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    // The confirming button is registered as the dialog's primary one, not 取消.
    setPrimaryButton(confirm);
    actions->addWidget(confirm);
    card->addLayout(actions);
}

KAVARIN_DIALOG(ConfirmDialog, {})

}  // namespace kavarin
