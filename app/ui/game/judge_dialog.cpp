/*
 * Builds the two cards that report a judgement and wraps each in a coroutine that the caller
 * awaits. Both cards take their wording from the verdict and share the helpers for text lines and
 * the play-on button. Only the decision card's answer reaches the caller; the undecided card has a
 * single way on, so its result is dropped.
 */
#include "ui/game/judge_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "ui/widgets/dialog_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// Plain text format keeps characters such as "<" in a verdict from being read as markup, and word
// wrap lets long lines fit the card's limited width.
QLabel* textLine(const QString& text, const char* name, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// The click is left unconnected because the dialogs close differently: the decision rejects, the
// undecided one accepts.
QPushButton* playOnButton(QWidget* parent)
{
    QPushButton* button = makePlainButton(QStringLiteral("继续下棋"), parent);
    button->setObjectName(QStringLiteral("judgePlayOn"));
    return button;
}

}  // namespace

// The verdict comes by value, so the coroutine holds its own copy and does not depend on the
// caller's object.
QCoro::Task<bool> showJudgeDecisionDialog(QWidget* context, JudgeVerdict verdict)
{
    co_return co_await showModalAccepted(new JudgeDecisionDialog(verdict, context));
}

QCoro::Task<void> showJudgeUndecidedDialog(QWidget* context, JudgeVerdict verdict)
{
    (void)co_await runDialog(new JudgeUndecidedDialog(verdict, context));
}

JudgeDecisionDialog::JudgeDecisionDialog(const JudgeVerdict& verdict, QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("judgeDecisionDialog"));
    setCardMaxWidth(380);
    addTitleRow(this, DialogIcon::none, QStringLiteral("AI 判定结果"), false);
    QVBoxLayout* layout = cardLayout();
    layout->addWidget(textLine(verdict.headline, "judgeHeadline",
                               QStringLiteral("color: #1F2420; font-size: 22px; font-weight: 700;"), card()));
    layout->addWidget(textLine(verdict.winrateLine, "judgeWinrate", QStringLiteral("color: #3F4440; font-size: 14px;"), card()));
    layout->addWidget(textLine(QStringLiteral("棋盘上已标出双方归属。接受即按此结果结束本局；若还有官子或死活没下完，可以继续下完再判。"),
                               "judgeNote", QStringLiteral("color: #6F746F; font-size: 13px;"), card()));
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton* playOn = playOnButton(card());
    // Playing on is the rejecting answer, so the awaiting caller gets false and the game is not
    // ended.
    connect(playOn, &QPushButton::clicked, this, &QDialog::reject);
    auto* accept = new BusyButton(QStringLiteral("接受结果，结束本局"), card());
    accept->setObjectName(QStringLiteral("judgeAccept"));
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    // Accepting is the primary action here, although it ends the game.
    setPrimaryButton(accept);
    actions->addWidget(playOn);
    actions->addWidget(accept);
    layout->addLayout(actions);
}

JudgeUndecidedDialog::JudgeUndecidedDialog(const JudgeVerdict& verdict, QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("judgeUndecidedDialog"));
    setCardMaxWidth(380);
    addTitleRow(this, DialogIcon::none, QStringLiteral("胜负未定"), false);
    cardLayout()->addWidget(
        textLine(verdict.undecidedText, "judgeText", QStringLiteral("color: #3F4440; font-size: 14px;"), card()));
    auto* actions = new QHBoxLayout;
    // The stretch comes first and takes the spare width, which pushes the button to the trailing
    // edge.
    actions->addStretch(1);
    QPushButton* playOn = playOnButton(card());
    // Accepting only closes the card here; it does not end the game, unlike accept in the decision
    // dialog.
    connect(playOn, &QPushButton::clicked, this, &QDialog::accept);
    setPrimaryButton(playOn);
    actions->addWidget(playOn);
    cardLayout()->addLayout(actions);
}

KAVARIN_DIALOG(JudgeDecisionDialog, {})
KAVARIN_DIALOG(JudgeUndecidedDialog, {})

}  // namespace kavarin
