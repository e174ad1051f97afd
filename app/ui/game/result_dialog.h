#pragma once
// The end-of-game dialog "终局": the result, its detail line, a sign-in hint for a user who
// is signed out, and the three ways on (close, review, another game).

#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QString>

namespace kavarin {

enum class ResultChoice { close, review, newGame, signIn };

struct ResultDialogTexts {
    QString result;  // the result line
    QString detail;  // how it was decided
    bool signInHint = false;
};

// The user's choice; a tap outside the card closes.
QCoro::Task<ResultChoice> showResultDialog(QWidget* context, ResultDialogTexts texts);

class ResultDialog : public AppDialog {
    Q_OBJECT
public:
    ResultDialog(const ResultDialogTexts& texts, QWidget* host = nullptr);
};

// A small trophy and a cloud in the dialogs' line style.
QPixmap trophyIcon(int size, const QColor& color, qreal devicePixelRatio);
QPixmap cloudIcon(int size, const QColor& color, qreal devicePixelRatio);

}  // namespace kavarin
