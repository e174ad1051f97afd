/*
 * Binds a board widget and a status label to one game controller. A tap travels from the board
 * through the page's own signal to the controller, and the controller's change signal comes back
 * as a queued refresh that redraws the board and the status line from current state. Nothing is
 * cached in between except the flag that merges refreshes.
 */
#include "ui/game/home_board_page.h"

#include "controller/game_controller.h"
#include "common/fire_and_forget.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kavarin {

HomeBoardPage::HomeBoardPage(QWidget* parent, EngineFactory engineFactory)
    : QWidget(parent),
      board_(new BoardWidget(this)),
      status_(new QLabel(this)),
      controller_(std::make_unique<GameController>(std::move(engineFactory)))
{
    setObjectName(QStringLiteral("homeBoardPage"));
    status_->setObjectName(QStringLiteral("homeStatusLine"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setFixedHeight(38);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 0);
    column->setSpacing(0);
    column->addWidget(board_, 1);
    column->addWidget(status_);
    connect(board_, &BoardWidget::tapped, this, &HomeBoardPage::pointTapped);
    // Play hangs on the page's signal rather than the board's, so emitting pointTapped from
    // elsewhere also makes a move.
    connect(this, &HomeBoardPage::pointTapped, this,
            [this](Point point) { fireAndForget(controller_->tapPoint(point), QStringLiteral("落子")); });
    connect(controller_.get(), &GameController::changed, this, &HomeBoardPage::scheduleRefresh);
    refresh();
}

HomeBoardPage::~HomeBoardPage()
{
    controller_->dispose();
}

void HomeBoardPage::setStatus(const QString& text)
{
    status_->setText(text);
}

QString HomeBoardPage::status() const
{
    return status_->text();
}

// The first state that holds wins, so a toast hides an error and both hide the engine hints.
QString HomeBoardPage::statusLine(const GameController& c)
{
    if (c.toastText())
        return *c.toastText();
    if (c.errorText()) {
        QString text = *c.errorText();
        const QString prefix = QStringLiteral("GoEngineException: ");
        // Drops the exception's type name: "GoEngineException: timeout" shows as "timeout".
        if (const qsizetype at = text.indexOf(prefix); at >= 0)
            text.remove(at, prefix.size());
        return text;
    }
    if (c.engineRestarting())
        return QStringLiteral("AI 引擎意外退出，正在自动重启并恢复棋局…");
    // Must precede the plain starting hint, whose condition is also true here.
    if (c.engineStartingShown() && c.engineSlowShown())
        return QStringLiteral("首次运行正在优化 AI 引擎，机器越老越慢，请耐心等待、不要关闭——只需这一次");
    if (c.engineStartingShown())
        return QStringLiteral("正在启动 AI 引擎…（首次需加载模型，配置一般的电脑会稍慢，属正常现象）");
    if (c.aiThinking())
        return QStringLiteral("AI 思考中…");
    QString idle = c.rank().label + QStringLiteral(" · ") +
                   (c.humanColor() == Stone::black ? QStringLiteral("你执黑 · 先手") : QStringLiteral("你执白 · AI 先手"));
    // Captures appear once either side has one: 2 and 0 add " · 黑提 2 · 白提 0".
    if (c.blackCaptures() + c.whiteCaptures() >= 1)
        idle += QStringLiteral(" · 黑提 %1 · 白提 %2").arg(c.blackCaptures()).arg(c.whiteCaptures());
    return idle;
}

void HomeBoardPage::scheduleRefresh()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change reported while it runs queues another one.
        refreshPending_ = false;
        refresh();
    });
}

void HomeBoardPage::refresh()
{
    const GameController& c = *controller_;
    board_->showBoard(c.game().board(),
                      BoardPainter{.lastMove = c.lastMove(), .ghost = c.pendingPoint(), .ghostColor = c.game().toPlay()});
    setStatus(statusLine(c));
}

}  // namespace kavarin
