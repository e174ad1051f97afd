#pragma once
// The dialogs of the AI's judgement: the decision "AI 判定结果" when the win rate leaves no
// doubt (accept the result and end the game, or play on), and "胜负未定" otherwise.

#include "ui/game/game_flow_rules.h"
#include "ui/widgets/app_dialog.h"

#include <QCoroTask>

namespace kavarin {

// True only when the user accepts the result; a tap outside plays on.
QCoro::Task<bool> showJudgeDecisionDialog(QWidget* context, JudgeVerdict verdict);
QCoro::Task<void> showJudgeUndecidedDialog(QWidget* context, JudgeVerdict verdict);

class JudgeDecisionDialog : public AppDialog {
    Q_OBJECT
public:
    JudgeDecisionDialog(const JudgeVerdict& verdict, QWidget* host = nullptr);
};

class JudgeUndecidedDialog : public AppDialog {
    Q_OBJECT
public:
    JudgeUndecidedDialog(const JudgeVerdict& verdict, QWidget* host = nullptr);
};

}  // namespace kavarin
