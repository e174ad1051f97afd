/*
 * Runs a task beside a wait that the user can leave. runTask() drives the task and records its end
 * in a shared WaitRelay, while awaitShowingWait() sleeps on that relay, first until a short timer
 * fires and then with a WaitCard open. The task's end, the timer and the card's closing all wake
 * the same relay, so after each wake the flags are read to learn what happened.
 */
#include "ui/widgets/wait_card.h"
#include "ui/widgets/dialog_registry.h"

#include "backend/backend_client.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/widgets/dialog_intervals.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/spinner.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace kavarin {

namespace {

using detail::WaitRelay;

// Holds the relay by shared_ptr, because the task may end long after the wait has returned. A
// failure is stored before done is set, so whoever sees done also sees the failure.
QCoro::Task<void> runTask(std::shared_ptr<WaitRelay> relay, QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        relay->failure = std::current_exception();
    }
    relay->done = true;
    relay->wake();
}

}  // namespace

QString WaitOutcome::failureText() const
{
    if (!failure)
        return QString();
    // An exception_ptr shows its type only by being thrown again.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

WaitCard::WaitCard(const QString& text, QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("waitCard"));
    setCardMaxWidth(320);
    QVBoxLayout* card = cardLayout();
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* spinner = new Spinner(18, dialogColors::accent, this->card());
    spinner->setObjectName(QStringLiteral("waitSpinner"));
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    auto* label = new QLabel(text, this->card());
    label->setObjectName(QStringLiteral("waitText"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #3F4440; font-size: 14px;"));
    row->addWidget(label, 1);
    card->addLayout(row);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_ = makeLinkButton(QStringLiteral("取消"), this->card());
    cancel_->setObjectName(QStringLiteral("waitCancel"));
    cancel_->setDefault(true);
    // reject() emits finished, which awaitShowingWait() takes as leaving, the same way as Escape.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel_);
    card->addLayout(actions);
    cancel_->setFocus();
}

QCoro::Task<WaitOutcome> awaitShowingWait(QWidget* context, QString text, QCoro::Task<void> task,
                                          std::shared_ptr<BackendAbort> abort)
{
    auto relay = std::make_shared<WaitRelay>();
    fireAndForget(runTask(relay, std::move(task)), QStringLiteral("等待"));
    if (relay->done)
        co_return WaitOutcome{false, relay->failure};

    // A moment first: a quick answer shows nothing.
    QTimer moment;
    moment.setSingleShot(true);
    QObject::connect(&moment, &QTimer::timeout, relay.get(), &WaitRelay::wake);
    moment.start(dialogIntervals().waitShown);
    co_await qCoro(relay.get(), &WaitRelay::ended);
    moment.stop();
    // The task may have ended after the timer's wake but before this line ran. Its own wake() did
    // nothing then, so done is read again before the next wait; otherwise the card would open with
    // nobody left to close it.
    relay->rearm();
    if (relay->done)
        co_return WaitOutcome{false, relay->failure};

    const QPointer<WaitCard> card = new WaitCard(text, context);
    bool left = false;
    const auto leave = [&left, relay = relay.get()] {
        left = true;
        relay->wake();
    };
    QObject::connect(card.data(), &QDialog::finished, relay.get(), leave);
    // Gone with its window: left as well, and what it waited for is aborted.
    QObject::connect(card.data(), &QObject::destroyed, relay.get(), leave);
    // Started but not awaited yet: the next wait must also end when the task does.
    QCoro::Task<bool> shown = showModalAccepted(card);
    co_await qCoro(relay.get(), &WaitRelay::ended);
    if (card) {
        // Cut before reject(), whose finished signal would otherwise count as the user leaving.
        // The slot also refers to `left` in this frame, which the relay can outlive.
        QObject::disconnect(card.data(), nullptr, relay.get(), nullptr);
        if (!left)
            card->reject();
    }
    co_await std::move(shown);
    // A task that ended before this line wins over a card closed in the same turn: its outcome is
    // reported and nothing is aborted.
    const bool leftBeforeEnd = left && !relay->done;
    if (leftBeforeEnd && abort)
        abort->abort();
    co_return WaitOutcome{leftBeforeEnd, relay->failure};
}

KAVARIN_DIALOG(WaitCard, {})

}  // namespace kavarin
