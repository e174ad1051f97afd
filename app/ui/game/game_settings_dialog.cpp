/*
 * Shows the settings of the running game in a dialog and applies each choice at once through the
 * controller. The constructor builds the cards and ties the controller's changed signal to a
 * coalesced refresh(), which writes the controller's state back into the switch.
 * showGameSettings() and dismissSettingsIfRedundant() share the caller's QPointer: the first fills
 * it and refuses a second open dialog, the second empties it before the dialog has closed.
 */
#include "ui/game/game_settings_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/game/opponent_card.h"
#include "ui/widgets/card.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/stone_label_selector.h"
#include "ui/widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kavarin {

GameSettingsDialog::GameSettingsDialog(GameController& controller, QWidget* host) : AppDialog(host), c_(controller)
{
    setObjectName(QStringLiteral("gameSettingsDialog"));
    setCardMaxWidth(360);
    DialogTitleRow* titleRow = addTitleRow(this, DialogIcon::tune, QStringLiteral("对局设置"));
    // Every choice applies at once: Enter closes, as the close mark does.
    setPrimaryButton(titleRow->closeButton());

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new Card(new OpponentCard(c_)));

    auto* toggle = new QWidget;
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    auto* touch = new GlyphMark(Glyph::touch, 20, QColor(0x1B, 0x6E, 0x4F));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("落子需确认"));
    title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px;"));
    auto* subtitle = new QLabel(QStringLiteral("先放虚子，再点一次或按\"确认\"才落子"));
    subtitle->setObjectName(QStringLiteral("confirmSubtitle"));
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: #7A837E; font-size: 12px;"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    confirm_ = new ToggleSwitch;
    confirm_->setObjectName(QStringLiteral("settingsConfirmMove"));
    confirm_->setAccessibleName(QStringLiteral("落子需确认"));
    toggleRow->addWidget(touch, 0, Qt::AlignTop);
    toggleRow->addLayout(texts, 1);
    toggleRow->addWidget(confirm_, 0, Qt::AlignVCenter);
    confirmCard_ = new Card(toggle);
    column->addWidget(confirmCard_);
    column->addWidget(new Card(new StoneLabelSelector(c_, false)));

    // As tall as its content, scrolling only when the window is shorter than that.
    cardLayout()->addWidget(new ScrollBody(body, card()), 1);

    // setChecked() does not send clicked, so refresh() can set the switch without writing the
    // value back to the controller.
    connect(confirm_, &QAbstractButton::clicked, this, [this](bool on) { c_.setConfirmMove(on); });
    refresh_ = new CoalescedRefresh(this, [this] { refresh(); });
    connect(&c_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    refresh();
}

void GameSettingsDialog::refresh()
{
    confirmCard_->setVisible(c_.mode() == GameMode::vsAI && !c_.studyMode());
    const QSignalBlocker block(confirm_);
    confirm_->setChecked(c_.confirmMove());
}

void showGameSettings(GameController& controller, QWidget* context, QPointer<GameSettingsDialog>& open)
{
    // A dialog that has closed but is not yet deleted still fills the pointer, so isOpen() decides
    // as well.
    if (open && open->isOpen())
        return;
    auto* dialog = new GameSettingsDialog(controller, context);
    open = dialog;
    // The lambda captures nothing: the dialog is a parameter and so lives in the coroutine's
    // frame, which outlasts the temporary lambda.
    fireAndForget([](AppDialog* d) -> QCoro::Task<void> { co_await runDialog(d); }(dialog), QStringLiteral("对局设置"));
}

void dismissSettingsIfRedundant(QPointer<GameSettingsDialog>& open)
{
    if (!open)
        return;
    QPointer<GameSettingsDialog> dialog = open;
    // The dialog is the timer's context: if it is destroyed before the next turn, the call is
    // dropped.
    QTimer::singleShot(0, dialog, [dialog] {
        if (dialog && dialog->isOpen())
            dialog->reject();
    });
    // Emptied at once, so a second call in the same turn returns at the check above.
    open = nullptr;
}

KAVARIN_DIALOG(GameSettingsDialog, {})

}  // namespace kavarin
