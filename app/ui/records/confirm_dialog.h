#pragma once
// A small question with two answers: "取消" and a filled confirming button.

#include "ui/widgets/app_dialog.h"

#include <QColor>
#include <QCoroTask>
#include <QString>

namespace kavarin {

// True only when the confirming button was pressed.
QCoro::Task<bool> showConfirmDialog(QWidget* context, QString title, QString text, QString confirmLabel, QColor confirmColor);

class ConfirmDialog : public AppDialog {
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& text, const QString& confirmLabel, const QColor& confirmColor,
                  QWidget* host = nullptr);
};

}  // namespace kavarin
