#pragma once
// The bars that drive the board's current state, each a capsule of 36-px keys that follows
// the game controller on every change (never rebuilt, so an open candidate list survives
// the variation's steps): the variation player with its candidate drop-down, the trial bar,
// the review-trial bar and the set-up palette. A key that may not act now is disabled and
// drawn dimmed. StateBarStrip holds the one bar that matters most now.

#include "ui/game/board_inputs.h"
#include "ui/widgets/glyph_icon.h"

#include <QFrame>
#include <QToolButton>

class QComboBox;
class QHBoxLayout;
class QLabel;

namespace kavarin {

class CoalescedRefresh;
class GameController;

// One square key of a bar, with its tooltip and object name.
class BarKey : public QToolButton {
    Q_OBJECT
public:
    BarKey(Glyph glyph, const QString& tip, const char* name, bool onLight, QWidget* parent);
    void setGlyph(Glyph glyph);
    void setScale(double scale);
    // The set-up bar's current brush: a light green disc behind the key.
    void setHighlighted(bool on);
    bool highlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    bool onLight_;
    bool highlighted_ = false;
};

// What every bar shares: refreshed from the controller while it shows, scalable by the
// strip that holds it.
class StateBar : public QFrame {
    Q_OBJECT
public:
    StateBar(GameController& controller, bool light, QWidget* parent);
    // Reads the controller now.
    virtual void refresh() = 0;
    // Below 1 the keys shrink (a strip narrower than the bar); nothing when unchanged.
    void applyScale(double scale);
    double scale() const { return scale_; }
    // The size at scale 1.
    QSize naturalSize() const;
    // Scales the bar down (never up) so that it fits into `room`; its size then.
    QSize fitInto(QSize room);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Sizes the keys, fonts and margins for the scale.
    virtual void setScale(double scale);
    void scaleKeys(double scale);

    GameController& controller_;
    QHBoxLayout* row_;
    CoalescedRefresh* refresh_;
    bool light_;
    double scale_ = 1;
};

class VariationBar : public StateBar {
    Q_OBJECT
public:
    explicit VariationBar(GameController& controller, QWidget* parent = nullptr);
    void refresh() override;

    QString counterText() const;
    QComboBox* candidates() const { return candidates_; }

protected:
    void setScale(double scale) override;

private:
    BarKey* first_;
    BarKey* prev_;
    BarKey* play_;
    BarKey* next_;
    BarKey* last_;
    QLabel* counter_;
    QWidget* candidateBox_;
    QComboBox* candidates_;
    BarKey* close_;
    QStringList candidateTexts_;
};

// The trial bar, or (inReview) the review-trial bar: the undo chip and the close key.
class TrialBar : public StateBar {
    Q_OBJECT
public:
    TrialBar(GameController& controller, bool inReview, QWidget* parent = nullptr);
    void refresh() override;

    QToolButton* undoChip() const { return undo_; }
    BarKey* closeKey() const { return close_; }

protected:
    void setScale(double scale) override;

private:
    bool inReview_;
    QToolButton* undo_;
    BarKey* close_;
};

class SetupBar : public StateBar {
    Q_OBJECT
public:
    explicit SetupBar(GameController& controller, QWidget* parent = nullptr);
    void refresh() override;

private:
    BarKey* black_;
    BarKey* white_;
    BarKey* eraser_;
    BarKey* undo_;
};

// A transparent strip of a fixed height that holds the active bar (set-up, else review
// trial, else trial, else variation), centred, with room below it, scaled down (never up)
// when it does not fit. Empty when no bar is active.
class StateBarStrip : public QWidget {
    Q_OBJECT
public:
    StateBarStrip(GameController& controller, int height, int bottomPad = 0, QWidget* parent = nullptr);

    StateBarKind shownKind() const { return shown_; }
    StateBar* shownBar() const;
    void refresh();
    // Makes every bar now, each hidden until it shows (for tests that look at them all).
    void buildBars();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(StateBarKind kind);
    void place();

    GameController& controller_;
    int bottomPad_;
    CoalescedRefresh* refresh_;
    StateBarKind shown_ = StateBarKind::none;
    SetupBar* setup_ = nullptr;
    TrialBar* reviewTrial_ = nullptr;
    TrialBar* trial_ = nullptr;
    VariationBar* variation_ = nullptr;
};

}  // namespace kavarin
