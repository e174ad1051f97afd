/*
 * Stacks the board over a centred status line and passes the board's taps on as the page's own
 * signal, keeping no game state itself.
 */
#include "ui/home_board_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kavarin {

HomeBoardPage::HomeBoardPage(QWidget* parent) : QWidget(parent), board_(new BoardWidget(this)), status_(new QLabel(this))
{
    setObjectName(QStringLiteral("homeBoardPage"));
    status_->setObjectName(QStringLiteral("homeStatusLine"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setFixedHeight(38);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 0);
    column->setSpacing(0);
    // The stretch gives the board all height left over by the fixed 38-pixel status line.
    column->addWidget(board_, 1);
    column->addWidget(status_);
    connect(board_, &BoardWidget::tapped, this, &HomeBoardPage::pointTapped);
}

void HomeBoardPage::setStatus(const QString& text)
{
    status_->setText(text);
}

QString HomeBoardPage::status() const
{
    return status_->text();
}

}  // namespace kavarin
