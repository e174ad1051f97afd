/*
 * Deletes the account after the user has typed a confirmation word, and a password where the
 * account has one. Edits of the word and the account service's changed signal both lead to
 * refresh(), which sets what is visible, enabled and busy from the current state. submit() tests
 * canSubmit(), awaits the service, then accepts the dialog or shows the failure. busy_ locks the
 * inputs during the request and is cleared only after a failure.
 */
#include "ui/account/delete_account_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "backend/auth_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/unknown_if_left.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// One line after a small dot.
QWidget* bullet(const QString& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(8);
    // The pixmap is sized in device pixels and then given the ratio, so the painting below stays
    // in logical units: at ratio 2 it is 12 x 12 pixels and the 6 x 6 ellipse still fills it.
    QPixmap mark(QSize(6, 6) * line->devicePixelRatioF());
    mark.setDevicePixelRatio(line->devicePixelRatioF());
    // A new QPixmap has undefined content; without this fill the corners around the dot could show
    // garbage.
    mark.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label.
        QPainter p(&mark);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF5F645F));
        p.drawEllipse(QRectF(0, 0, 6, 6));
    }
    auto* dot = new QLabel(line);
    dot->setPixmap(mark);
    dot->setContentsMargins(0, 8, 0, 0);  // level with the middle of the first line
    row->addWidget(dot, 0, Qt::AlignTop);
    auto* label = new QLabel(text, line);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #2F3430; font-size: 14px;"));
    row->addWidget(label, 1);
    return line;
}

}  // namespace

QCoro::Task<bool> showDeleteAccountDialog(QWidget* context)
{
    co_return co_await showModalAccepted(new DeleteAccountDialog(context));
}

DeleteAccountDialog::DeleteAccountDialog(QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("deleteAccountDialog"));
    setDismissible(false);
    setCardMaxWidth(400 + 48);
    QVBoxLayout* card = cardLayout();

    addTitleRow(this, DialogIcon::warning, QStringLiteral("注销账号"), false);

    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    auto* lead = new QLabel(QStringLiteral("注销后将永久删除："), content);
    lead->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px; color: #1F2420;"));
    lines->addWidget(lead);
    for (const QString& text : {QStringLiteral("账号本身，以及微信 / 支付宝的绑定关系"), QStringLiteral("全部对局记录与棋谱"),
                                QStringLiteral("提交过的意见反馈")})
        lines->addWidget(bullet(text, content));
    auto* warning = new QLabel(QStringLiteral("此操作不可撤销，账号无法找回。"), content);
    warning->setObjectName(QStringLiteral("deleteWarning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; font-size: 14px;").arg(dialogColors::error.name()));
    lines->addWidget(warning);
    lines->addSpacing(4);

    // Built for every account, with or without a password; refresh() shows or hides it, so it can
    // follow a change while the dialog is open.
    password_ = makeInput(QStringLiteral("账号密码"), InputKind::text, true, content);
    password_->setObjectName(QStringLiteral("deletePassword"));
    lines->addWidget(password_);
    confirm_ = makeInput(QStringLiteral("请输入「注销」以确认"), InputKind::text, false, content);
    confirm_->setObjectName(QStringLiteral("deleteConfirm"));
    connect(confirm_, &QLineEdit::textChanged, this, &DeleteAccountDialog::refresh);
    lines->addWidget(confirm_);

    error_ = new ErrorLine(content);
    lines->addWidget(error_);
    // Only the content goes into the scroll body. The buttons are added to the card itself, so
    // they stay in place while the text scrolls.
    card->addWidget(new ScrollBody(content, this->card()), 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    cancel_ = makeLinkButton(QStringLiteral("取消"), this->card());
    cancel_->setObjectName(QStringLiteral("deleteCancel"));
    // Also while the deletion is on its way: leaving aborts it (done() says what is known).
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel_);
    // A tap beside the card never ends it (a slip would lose the typed confirmation); Escape
    // does, as 取消 does.
    setCloseMark(cancel_);
    submit_ = new BusyButton(QStringLiteral("确认注销"), this->card());
    submit_->setObjectName(QStringLiteral("deleteSubmit"));
    submit_->setFillColor(dialogColors::error);
    submit_->setMinimumWidth(112);
    connect(submit_, &QPushButton::clicked, this, [this] { fireAndForget(submit(), QStringLiteral("DeleteAccountDialog.submit ")); });
    setPrimaryButton(submit_);
    actions->addWidget(submit_);
    card->addLayout(actions);

    // With this dialog as the receiver, Qt drops the connection when the dialog is destroyed, so a
    // later signal cannot reach a dead object.
    connect(&AuthService::instance(), &AuthService::changed, this, &DeleteAccountDialog::refresh);
    // No signal has fired yet: this first call gives the password input its visibility and the
    // button its state before anything is typed.
    refresh();
}

// The comparison is exact after trimming: " 注销 " passes, while an empty input or "注销账号" does not.
bool DeleteAccountDialog::canSubmit() const
{
    return !busy_ && confirm_->text().trimmed() == QStringLiteral("注销");
}

void DeleteAccountDialog::refresh()
{
    password_->setVisible(AuthService::instance().hasPassword());
    password_->setEnabled(!busy_);
    confirm_->setEnabled(!busy_);
    submit_->setBusy(busy_);
    // Tests the word alone, without busy_ as canSubmit() does, since setBusy() above has already
    // passed that half to the button.
    submit_->setAllowed(confirm_->text().trimmed() == QStringLiteral("注销"));
}

QCoro::Task<void> DeleteAccountDialog::submit()
{
    // Tested again here, so a call that comes while a request runs or without the word does
    // nothing, whatever the button shows.
    if (!canSubmit())
        co_return;
    const auto alive = liveness();
    busy_ = true;
    error_->setError(std::nullopt);
    refresh();

    std::optional<QString> failure;
    // isHidden() reports the flag that refresh() set through setVisible(), so text left in an
    // input that was hidden later is not sent.
    try {
        // As typed; the service sends it only when it is not empty.
        const QString password = password_->isHidden() ? QString() : password_->text();
        // Left meanwhile, this account stays signed in here.
        const UnknownIfLeft unknown(this, QStringLiteral("注销结果未知：账号可能已经注销，也可能还在。再次登录即可知道"));
        co_await AuthService::instance().deleteAccount(password, requestAbort());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // This test has to come before any use of members below: the dialog may have been destroyed
    // during the await.
    if (!alive)
        co_return;
    if (!failure) {
        // Busy to the end: nothing may be touched while the dialog goes.
        accept();
        showAppToast(QStringLiteral("账号已注销"), AppToastKind::info);
        co_return;
    }
    // Cleared before refresh(), which would otherwise keep the inputs locked. The typed texts are
    // left as they are, so the user can try again at once.
    busy_ = false;
    error_->setError(failure);
    refresh();
}

KAVARIN_DIALOG(DeleteAccountDialog, {{"POST", "/api/kavarin/c/auth/delete-account"}})

}  // namespace kavarin
