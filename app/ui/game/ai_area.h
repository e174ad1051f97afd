#pragma once
// The AI area of the game screen, one persistent widget that moves between the wide
// layout's right column and the portrait drawer: a content stack (the study panel, the
// review panel, the analysis progress, the chat panel), the fold or close button, and in
// the right column the state-bar strip lifted level with the board's lower edge. Also the
// drawer that holds it in the narrow layout, the right column's rail and the focus pill.

#include "ui/game/game_slot.h"

#include <QElapsedTimer>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace kavarin {

class AnalysisProgressPanel;

// What the AI area shows: the first that applies.
enum class AiContent { study, review, progress, chat };
AiContent aiContentFor(bool studyMode, bool reviewing, bool analysingGame, bool inDrawer);

// What the drawer asks of the screen that holds it (GamePage): the open ratio when a drag
// begins, and the handle's tap, drag and its end (speed in px/s, downward positive).
class AiDrawerHost {
public:
    virtual double aiOpenRatio() const = 0;
    virtual void drawerHandleTapped() = 0;
    virtual void drawerDragged(double startRatio, double downward) = 0;
    virtual void drawerReleased(double velocity) = 0;

protected:
    ~AiDrawerHost() = default;
};

// An empty holder for one slot's widget (a margin-less column), named for tests.
QWidget* makeSlotHolder(const QString& name, QWidget* parent);

class AiArea : public QWidget {
    Q_OBJECT
public:
    explicit AiArea(QWidget* parent = nullptr);

    struct Config {
        AiContent content = AiContent::chat;
        bool collapsible = false;  // the fold button
        bool closable = false;     // the drawer's close button (while raised)
        bool stateBar = false;     // the strip under the content
        double barLift = 0;
        QMargins padding{8, 8, 16, 12};
    };
    void configure(const Config& config);
    const Config& config() const { return config_; }

    // The holder of a content slot (study, review, chat).
    QWidget* holder(GameSlot slot) const;
    AnalysisProgressPanel* progress() const { return progress_; }
    QToolButton* foldButton() const { return fold_; }
    QToolButton* closeButton() const { return close_; }
    QWidget* stateBarHolder() const { return stateBar_; }
    QWidget* currentContent() const;

signals:
    void foldRequested();
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void placeButtons();
    // The panel shown now (or its empty holder), which the trailing buttons stand in.
    QWidget* buttonHost() const;

    Config config_;
    QPointer<QWidget> buttonHost_;
    QStackedWidget* stack_;
    QWidget* study_;
    QWidget* review_;
    AnalysisProgressPanel* progress_;
    QWidget* chat_;
    QWidget* stateBar_;
    QToolButton* fold_;
    QToolButton* close_;
};

// The drawer of the narrow layout: a 14-px handle strip (tap, drag, flick) over the AI area.
// The grip is a Tab stop of its own, which Space or Enter opens or closes as a tap would.
class AiDrawer : public QWidget {
    Q_OBJECT
public:
    explicit AiDrawer(AiDrawerHost* page, QWidget* parent = nullptr);
    // Raised: open (the handle then closes it).
    void setRaised(bool raised);
    bool raised() const { return raised_; }
    // Takes the AI area in under the strip.
    void adopt(AiArea* area);
    QRect handleRect() const;
    QWidget* handleKey() const { return handleKey_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeArea();

    AiDrawerHost* page_;
    QPointer<AiArea> area_;
    QWidget* handleKey_;
    bool raised_ = false;
    // The drag in progress.
    bool pressed_ = false;
    bool dragging_ = false;
    double pressY_ = 0;
    double startRatio_ = 0;
    double lastY_ = 0;
    qint64 lastMs_ = 0;
    double velocity_ = 0;
    QElapsedTimer clock_;
};

// The wide layout's folded AI column: the unfold button and "A\nI\n讲\n解".
class RightRail : public QWidget {
    Q_OBJECT
public:
    explicit RightRail(QWidget* parent = nullptr);
    QToolButton* unfoldButton() const { return unfold_; }

signals:
    void unfoldRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* unfold_;
};

// Focus mode's status pill: the side to move's stone (a spinner while the AI thinks) and
// the line of focusPillText.
class FocusPill : public QWidget {
    Q_OBJECT
public:
    explicit FocusPill(QWidget* parent = nullptr);
    void showState(const QString& text, bool blackToPlay, bool thinking);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QString text_;
    bool black_ = true;
    bool thinking_ = false;
    int spinTimer_ = 0;
    int angle_ = 0;
};

}  // namespace kavarin
