/*
 * Asks who moves first once stones have been placed by hand, then commits the position.
 * finishSetup() ends early on an empty board; otherwise it awaits the dialog's answer, passes the
 * colour to the controller and reports how many stones came off. The dialog itself changes nothing
 * in the game, it only returns a Stone or no answer.
 */
#include "ui/game/setup_done_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "controller/game_controller.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/dialog_widgets.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace kavarin {

namespace {
constexpr std::chrono::milliseconds kToast(1600);
}  // namespace

SetupDoneDialog::SetupDoneDialog(GameMode mode, QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("setupDoneDialog"));
    setCardMaxWidth(360);
    QVBoxLayout* column = cardLayout();
    column->setSpacing(12);
    auto* title = new DialogTitleRow(DialogIcon::none, QStringLiteral("摆好了，谁先走？"), false, card());
    auto* note = makeNote(mode == GameMode::vsAI ? QStringLiteral("你选的那一方由你走，另一方交给 AI。")
                                                 : QStringLiteral("两方都由你自己走，AI 只在你问的时候支招。"),
                          card());
    note->setObjectName(QStringLiteral("setupDoneNote"));
    auto* black = new ActionButton(true, QStringLiteral("我执黑，黑先走"), {.icon = Glyph::filledCircle}, card());
    black->setObjectName(QStringLiteral("setupDoneBlack"));
    auto* white = new ActionButton(false, QStringLiteral("我执白，白先走"), {.icon = Glyph::hollowCircle}, card());
    white->setObjectName(QStringLiteral("setupDoneWhite"));
    QPushButton* later = makeLinkButton(QStringLiteral("再摆一会儿"), card());
    later->setObjectName(QStringLiteral("setupDoneLater"));
    column->addWidget(title);
    column->addWidget(note);
    column->addSpacing(4);
    column->addWidget(black);
    column->addWidget(white);
    column->addWidget(later, 0, Qt::AlignRight);
    connect(black, &QAbstractButton::clicked, this, [this] { finishWith(Stone::black); });
    connect(white, &QAbstractButton::clicked, this, [this] { finishWith(Stone::white); });
    connect(later, &QAbstractButton::clicked, this, &QDialog::reject);
    // Enter answers with black, the same as a click on that button.
    setPrimaryButton(black);
}

QCoro::Task<void> finishSetup(GameController& controller, QWidget* anchor)
{
    if (controller.game().board().stoneCount() == 0) {
        showAppToast(QStringLiteral("棋盘还是空的，先摆几颗子"), AppToastKind::info, kToast);
        co_return;
    }
    // The anchor can be destroyed during either wait below. The QPointer turns null then, so it is
    // tested again after each one.
    QPointer<QWidget> screen(anchor);
    const std::optional<Stone> answer = co_await showModal<Stone>(new SetupDoneDialog(controller.mode(), anchor));
    // Without an answer the set-up is not committed, and the user can go on placing stones.
    if (!screen || !answer)
        co_return;
    // The controller returns the points it cleared: three of them give a toast with the number 3,
    // an empty list gives none.
    const std::vector<Point> removed = co_await controller.commitSetup(*answer);
    if (screen && !removed.empty())
        showAppToast(QStringLiteral("已提掉 ") + QString::number(removed.size()) + QStringLiteral(" 颗没气的子"),
                     AppToastKind::info, kToast);
}

KAVARIN_DIALOG(SetupDoneDialog, {})

}  // namespace kavarin
