#pragma once
// The AI area while the whole game is analysed before review: a spinner, the share done and
// a word on how long it takes.

#include <QWidget>

class QLabel;

namespace kavarin {

class AnalysisProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisProgressPanel(QWidget* parent = nullptr);

    // progress: 0 … 1.
    void showProgress(double progress);
    QString progressText() const;

    // "正在逐手分析对局 " + the percentage + "%".
    static QString progressLine(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* line_;
    QLabel* note_;
    int spinnerTimer_ = 0;
    int spinnerAngle_ = 0;
};

}  // namespace kavarin
