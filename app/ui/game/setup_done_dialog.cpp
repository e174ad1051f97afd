#include "ui/game/setup_done_dialog.h"

#include "controller/game_controller.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/app_toast.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace kavarin {

namespace {

constexpr std::chrono::milliseconds kToast(1600);

// Tells the awaiting coroutine that the dialog finished, also when it is destroyed first.
class DialogWaiter : public QObject {
    Q_OBJECT
public:
    explicit DialogWaiter(QDialog* dialog)
    {
        connect(dialog, &QDialog::finished, this, &DialogWaiter::done);
        connect(dialog, &QObject::destroyed, this, [this] { emit done(QDialog::Rejected); });
    }
signals:
    void done(int result);
};

QCoro::Task<void> awaitClosed(QDialog* dialog)
{
    DialogWaiter waiter(dialog);
    dialog->open();
    co_await qCoro(&waiter, &DialogWaiter::done);
}

}  // namespace

SetupDoneDialog::SetupDoneDialog(GameMode mode, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("setupDoneDialog"));
    setWindowTitle(QStringLiteral("摆好了，谁先走？"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("摆好了，谁先走？"), this);
    title->setObjectName(QStringLiteral("setupDoneTitle"));
    QFont bold = title->font();
    bold.setPointSizeF(13);
    bold.setBold(true);
    title->setFont(bold);
    auto* note = new QLabel(mode == GameMode::vsAI ? QStringLiteral("你选的那一方由你走，另一方交给 AI。")
                                                   : QStringLiteral("两方都由你自己走，AI 只在你问的时候支招。"),
                            this);
    note->setObjectName(QStringLiteral("setupDoneNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: rgba(0,0,0,160);"));
    auto* black = new ActionButton(true, QStringLiteral("我执黑，黑先走"), {.icon = Glyph::filledCircle}, this);
    black->setObjectName(QStringLiteral("setupDoneBlack"));
    auto* white = new ActionButton(false, QStringLiteral("我执白，白先走"), {.icon = Glyph::hollowCircle}, this);
    white->setObjectName(QStringLiteral("setupDoneWhite"));
    auto* later = new QPushButton(QStringLiteral("再摆一会儿"), this);
    later->setObjectName(QStringLiteral("setupDoneLater"));
    later->setFlat(true);
    later->setCursor(Qt::PointingHandCursor);
    later->setStyleSheet(QStringLiteral("QPushButton { color: #1B6E4F; border: none; padding: 6px 12px; }"
                                        "QPushButton:hover { background: #EEF5F1; border-radius: 8px; }"));
    column->addWidget(title);
    column->addWidget(note);
    column->addSpacing(4);
    column->addWidget(black);
    column->addWidget(white);
    column->addWidget(later, 0, Qt::AlignRight);
    connect(black, &QAbstractButton::clicked, this, [this] {
        answer_ = Stone::black;
        accept();
    });
    connect(white, &QAbstractButton::clicked, this, [this] {
        answer_ = Stone::white;
        accept();
    });
    connect(later, &QAbstractButton::clicked, this, &QDialog::reject);
}

QCoro::Task<void> finishSetup(GameController& controller, QWidget* anchor)
{
    if (controller.game().board().stoneCount() == 0) {
        showAppToast(QStringLiteral("棋盘还是空的，先摆几颗子"), AppToastKind::info, kToast);
        co_return;
    }
    QPointer<QWidget> screen(anchor);
    QPointer<SetupDoneDialog> dialog = new SetupDoneDialog(controller.mode(), anchor->window());
    co_await awaitClosed(dialog);
    if (!dialog)
        co_return;
    const std::optional<Stone> answer = dialog->answer();
    dialog->deleteLater();
    if (!screen || !answer)
        co_return;
    const std::vector<Point> removed = co_await controller.commitSetup(*answer);
    if (screen && !removed.empty())
        showAppToast(QStringLiteral("已提掉 ") + QString::number(removed.size()) + QStringLiteral(" 颗没气的子"),
                     AppToastKind::info, kToast);
}

}  // namespace kavarin

#include "setup_done_dialog.moc"
