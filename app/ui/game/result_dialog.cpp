/*
 * Shows the result of a finished game and returns which way on the user chose. showResultDialog()
 * makes a ResultDialog, waits for it and passes on its answer. Each button ends the dialog through
 * finishWith() with its own ResultChoice, so acting on the choice is left to the caller. The two
 * icon functions draw the trophy and the cloud as line art with QPainter.
 */
#include "ui/game/result_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/glyph_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavarin {

// The coordinates belong to the grid of gridIconPixmap, not to pixels: the same kind of numbers
// serves the trophy at size 22 and the cloud at size 18.
QPixmap trophyIcon(int size, const QColor& color, qreal dpr)
{
    return gridIconPixmap(size, dpr, [&](QPainter& p) {
        p.setPen(iconPen(color));
        QPainterPath cup;
        cup.moveTo(7, 4);
        cup.lineTo(17, 4);
        cup.lineTo(17, 9);
        cup.cubicTo(17, 12.5, 14.8, 14.5, 12, 14.5);
        cup.cubicTo(9.2, 14.5, 7, 12.5, 7, 9);
        cup.closeSubpath();
        p.drawPath(cup);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Both
        // handles start at the top, 90 * 16 = 1440; the positive span of 180 degrees bulges to the
        // left, the negative one below to the right.
        p.drawArc(QRectF(3, 5, 5, 5), 90 * 16, 180 * 16);     // the handles
        p.drawArc(QRectF(16, 5, 5, 5), 90 * 16, -180 * 16);
        p.drawLine(QPointF(12, 14.5), QPointF(12, 18));
        p.drawLine(QPointF(8, 20), QPointF(16, 20));
    });
}

QPixmap cloudIcon(int size, const QColor& color, qreal dpr)
{
    return gridIconPixmap(size, dpr, [&](QPainter& p) {
        p.setPen(iconPen(color));
        QPainterPath cloud;
        cloud.moveTo(7, 18);
        // The outline runs clockwise from the lower left over the bumps to (17.5, 18); closing the
        // path draws the flat base.
        cloud.cubicTo(4, 18, 3, 15.5, 3, 14);
        cloud.cubicTo(3, 11.8, 4.8, 10.2, 6.8, 10.3);
        cloud.cubicTo(7.5, 7.3, 9.8, 5.5, 12.5, 5.5);
        cloud.cubicTo(15.6, 5.5, 17.8, 7.8, 18, 10.6);
        cloud.cubicTo(20, 10.9, 21.2, 12.6, 21.2, 14.4);
        cloud.cubicTo(21.2, 16.4, 19.7, 18, 17.5, 18);
        cloud.closeSubpath();
        p.drawPath(cloud);
    });
}

QCoro::Task<ResultChoice> showResultDialog(QWidget* context, ResultDialogTexts texts)
{
    const std::optional<ResultChoice> choice = co_await showModal<ResultChoice>(new ResultDialog(texts, context));
    // A dialog that ends without a choice gives an empty optional, which counts as close.
    co_return choice.value_or(ResultChoice::close);
}

// Copies what it needs from the texts into labels and keeps no reference to them, so they need not
// outlive the constructor.
ResultDialog::ResultDialog(const ResultDialogTexts& texts, QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("resultDialog"));
    setCardMaxWidth(380);
    QVBoxLayout* layout = cardLayout();

    DialogTitleRow* title = addTitleRow(this, DialogIcon::none, QStringLiteral("终局"), false);
    auto* trophy = new QLabel(title);
    trophy->setObjectName(QStringLiteral("resultTrophy"));
    trophy->setPixmap(trophyIcon(22, QColor(0xFFC8912A), devicePixelRatioF()));
    trophy->setFixedSize(22, 22);
    // The trophy goes in front of the title at index 0. The cast is unchecked: the title row must
    // keep a QHBoxLayout as its layout.
    static_cast<QHBoxLayout*>(title->layout())->insertWidget(0, trophy);

    auto* text = new QLabel(texts.result + QStringLiteral("\n\n") + texts.detail, card());
    text->setObjectName(QStringLiteral("resultText"));
    text->setWordWrap(true);
    // With plain text, a character such as "<" in the result is shown as it stands and not read as
    // markup.
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: #2A302B; font-size: 15px;"));
    layout->addWidget(text);

    // The hint is built or left out once, here; a sign-in while the dialog is open does not change
    // it.
    if (texts.signInHint) {
        auto* hint = new QFrame(card());
        hint->setObjectName(QStringLiteral("resultSignInHint"));
        hint->setStyleSheet(QStringLiteral("#resultSignInHint { background: #EEF5F1; border-radius: 8px; }"));
        auto* row = new QHBoxLayout(hint);
        row->setContentsMargins(10, 6, 6, 6);
        row->setSpacing(8);
        auto* cloud = new QLabel(hint);
        cloud->setPixmap(cloudIcon(18, dialogColors::accent, devicePixelRatioF()));
        cloud->setFixedSize(18, 18);
        row->addWidget(cloud);
        auto* words = new QLabel(QStringLiteral("登录后这盘棋会自动存入云端对局历史"), hint);
        words->setObjectName(QStringLiteral("resultSignInText"));
        words->setWordWrap(true);
        words->setStyleSheet(QStringLiteral("color: #3F4A43; font-size: 12px;"));
        row->addWidget(words, 1);
        QPushButton* signIn = makeLinkButton(QStringLiteral("去登录"), hint);
        signIn->setObjectName(QStringLiteral("resultSignIn"));
        // Signing in is one more way to end the dialog: it closes with signIn and the caller opens
        // the sign-in.
        connect(signIn, &QPushButton::clicked, this, [this] { finishWith(ResultChoice::signIn); });
        row->addWidget(signIn);
        layout->addWidget(hint);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    actions->addStretch(1);
    QPushButton* close = makePlainButton(QStringLiteral("关闭"), card());
    close->setObjectName(QStringLiteral("resultClose"));
    connect(close, &QPushButton::clicked, this, [this] { finishWith(ResultChoice::close); });
    QPushButton* review = makePlainButton(QStringLiteral("复盘讲解"), card());
    review->setObjectName(QStringLiteral("resultReview"));
    connect(review, &QPushButton::clicked, this, [this] { finishWith(ResultChoice::review); });
    auto* again = new BusyButton(QStringLiteral("再来一局"), card());
    again->setObjectName(QStringLiteral("resultNewGame"));
    again->setMinimumWidth(96);
    connect(again, &QPushButton::clicked, this, [this] { finishWith(ResultChoice::newGame); });
    setPrimaryButton(again);
    actions->addWidget(close);
    actions->addWidget(review);
    actions->addWidget(again);
    layout->addLayout(actions);
}

KAVARIN_DIALOG(ResultDialog, {})

}  // namespace kavarin
