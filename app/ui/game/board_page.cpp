/*
 * Builds the home screen around one controller and keeps its buttons, status line and toasts in
 * step with it. A click calls the controller and touches no widget itself; the controller's
 * changed signal schedules refresh(), which reads the state afresh and sets texts, visibility and
 * enabling from it. Two remembered values, wasReviewing_ and lastToast_, let refresh() act once on
 * a change rather than on every pass. Destruction disposes the review session first, then the
 * controller.
 */
#include "ui/game/board_page.h"

#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/game/board_column.h"
#include "ui/game/board_inputs.h"
#include "ui/game/review_session.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/stone_label_selector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// The engine's state in one line, until the status banner takes this over.
QString engineLine(const GameController& c)
{
    // The first state that holds gives the line, so an error hides everything below it, and an
    // analysis hides the AI's thinking.
    if (c.errorText()) {
        QString text = *c.errorText();
        text.remove(QStringLiteral("GoEngineException: "));
        return text;
    }
    if (c.engineRestarting())
        return QStringLiteral("AI 引擎意外退出，正在自动重启并恢复棋局…");
    if (c.engineStartingShown())
        return QStringLiteral("正在启动 AI 引擎…");
    // Progress is a fraction rounded to a whole percent: 0.426 shows as 43%.
    if (c.analysingGame())
        return QStringLiteral("正在逐手分析对局 ") + QString::number(std::lround(c.analysisProgress() * 100)) +
               QStringLiteral("%");
    if (c.aiThinking())
        return QStringLiteral("AI 思考中…");
    if (c.reviewing())
        return QStringLiteral("对局复盘");
    if (c.isOver())
        return QStringLiteral("对局结束");
    return {};
}

}  // namespace

// Members are initialised in the order the class declares them: controller_ must stay ahead of
// column_ and info_, which are handed a reference to it.
BoardPage::BoardPage(QWidget* parent, EngineFactory engineFactory)
    : QWidget(parent), controller_(std::make_unique<GameController>(std::move(engineFactory))),
      review_(new ReviewSession(this)), refresh_(new CoalescedRefresh(this, [this] { refresh(); })),
      column_(new BoardColumn(*controller_, this)), info_(new BoardInfoLine(*controller_, this)),
      status_(new QLabel(this)), actions_(new QWidget(this))
{
    setObjectName(QStringLiteral("boardPage"));
    // The button handlers capture this reference. It names the controller object itself, so it
    // stays valid after the constructor returns.
    GameController& c = *controller_;
    c.setBackgroundEnabled(true);
    fireAndForget(c.loadStoneLabelMode(), QStringLiteral("读棋子标注偏好"));

    status_->setObjectName(QStringLiteral("boardPageStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setStyleSheet(QStringLiteral("color: #1B6E4F;"));
    // addAction() puts its buttons into the layout of actions_, so this row must exist before the
    // first call.
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(12, 8, 12, 0);
    row->setSpacing(6);
    newGame_ = addAction(QStringLiteral("新对局"), "pageNewGame", [&c] { fireAndForget(c.newGame(), QStringLiteral("新对局")); });
    setup_ = addAction(QStringLiteral("摆棋"), "pageSetup", [&c] { c.enterSetup(); });
    confirm_ = addAction(QStringLiteral("落子确认"), "pageConfirm", [&c] { c.setConfirmMove(!c.confirmMove()); });
    hint_ = addAction(QStringLiteral("支招"), "pageHint", [&c] { fireAndForget(c.requestSuggestions(), QStringLiteral("支招")); });
    variation_ = addAction(QStringLiteral("看变化"), "pageVariation", [&c] {
        const MoveSuggestion& best = c.suggestions()->front();
        // A suggestion without a line of its own is shown as a variation of one move, its own
        // point.
        c.startVariation(best.pv.empty() ? std::vector<Point>{best.point} : best.pv, c.game().toPlay(),
                         QStringLiteral("AI 推荐的变化"));
    });
    reviewButton_ = addAction(QStringLiteral("复盘"), "pageReview", [&c] {
        // The mode is read at the click, so one button serves both ways.
        if (c.reviewing())
            fireAndForget(c.exitReview(), QStringLiteral("退出复盘"));
        else
            fireAndForget(c.enterReview(), QStringLiteral("复盘"));
    });
    reviewPrev_ = addAction(QStringLiteral("上一手"), "pageReviewPrev", [&c] { c.reviewStep(-1); });
    reviewNext_ = addAction(QStringLiteral("下一手"), "pageReviewNext", [&c] { c.reviewStep(1); });
    reviewLine_ = addAction(QStringLiteral("AI 推荐"), "pageReviewLine", [&c] { fireAndForget(c.reviewShowVariation(), QStringLiteral("看推荐")); });
    reviewTrial_ = addAction(QStringLiteral("试下"), "pageReviewTrial", [&c] { fireAndForget(c.reviewStartTrial(), QStringLiteral("复盘试下")); });
    row->addStretch(1);
    auto* labels = new StoneLabelSelector(c, true, actions_);
    row->addWidget(labels);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(0);
    column->addWidget(actions_);
    column->addWidget(status_);
    column->addWidget(column_, 1);
    column->addWidget(info_);
    // Connected only after all the buttons exist, since refresh() uses every one of them. The
    // direct call below picks up whatever changed before the connection.
    connect(&c, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    refresh();
}

BoardPage::~BoardPage()
{
    // Both are disposed while the controller still exists. The child widgets go later, in
    // QWidget's destructor, when controller_ is already destroyed, so their destructors must not
    // use it.
    review_->dispose();
    controller_->dispose();
}

QString BoardPage::status() const
{
    return status_->text();
}

ActionButton* BoardPage::addAction(const QString& label, const char* name, std::function<void()> action)
{
    auto* button = new ActionButton(false, label, {.compact = true}, actions_);
    button->setObjectName(QString::fromLatin1(name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(button, &QAbstractButton::clicked, this, std::move(action));
    // Buttons stand left to right in the order of the addAction() calls.
    actions_->layout()->addWidget(button);
    return button;
}

void BoardPage::refresh()
{
    GameController& c = *controller_;
    // boardOpsEnabled() does not look at set-up, so it is excluded here.
    const bool ops = boardOpsEnabled(c) && !c.setupActive();
    newGame_->setEnabled(ops && !c.trialActive());
    setup_->setEnabled(ops && !c.trialActive());
    confirm_->setText(c.confirmMove() ? QStringLiteral("落子确认：开") : QStringLiteral("落子确认：关"));
    hint_->setEnabled(ops && !c.suggesting() && !c.isOver() && !c.showingVariation());
    // The button's action takes the first suggestion, so an empty list must keep it disabled.
    variation_->setEnabled(ops && !c.suggestions()->empty() && !c.showingVariation());
    const bool reviewIdle = c.reviewing() && !c.reviewBusy() && !c.reviewTrial();
    reviewButton_->setText(c.reviewing() ? QStringLiteral("退出复盘") : QStringLiteral("复盘"));
    // ops is false throughout a review, so leaving one has to be decided by reviewBusy() alone.
    // Entering needs at least one move played and no trial under way.
    reviewButton_->setEnabled(c.reviewing() ? !c.reviewBusy() : (ops && !c.game().moves().empty() && !c.trialActive()));
    reviewPrev_->setVisible(c.reviewing());
    reviewNext_->setVisible(c.reviewing());
    reviewLine_->setVisible(c.reviewing());
    reviewTrial_->setVisible(c.reviewing());
    // These two buttons call reviewStep() directly, not through stepReview(), so the ends of the
    // game are checked here: at cursor 0 only the step on is enabled, provided there are moves.
    reviewPrev_->setEnabled(reviewIdle && c.reviewCursor() > 0);
    reviewNext_->setEnabled(reviewIdle && c.reviewCursor() < c.reviewTotal());
    reviewLine_->setEnabled(reviewIdle);
    reviewTrial_->setEnabled(reviewIdle);
    status_->setText(engineLine(c));

    // Review entry starts the review session afresh, silently: the screen is refreshing.
    if (c.reviewing() && !wasReviewing_)
        review_->clearForReviewEntry();
    // Set after the test above, so the session is cleared once per entry; leaving the review
    // resets it for the next one.
    wasReviewing_ = c.reviewing();
    // A refusal shows once; the same text again only after it was cleared.
    if (c.toastText() && c.toastText() != lastToast_)
        showAppToast(*c.toastText(), AppToastKind::error, std::chrono::milliseconds(1600));
    // Stored even when there is no text: a refusal, a refresh without one, then the same refusal
    // gives two toasts.
    lastToast_ = c.toastText();
}

}  // namespace kavarin
