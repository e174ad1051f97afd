#pragma once
// The opponent card: the AI's strength, the board size and the human's colour, with the
// controller's last error, whole and selectable. One class for its two places, the wide
// layout's left column and the game settings dialog; each instance follows the controller.

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace kavarin {

class CoalescedRefresh;
class GlyphMark;
class GameController;
class SectionLabel;
class SelectableText;

class OpponentCard : public QWidget {
    Q_OBJECT
public:
    explicit OpponentCard(GameController& controller, QWidget* parent = nullptr);
    void refresh();

private:
    void chooseRank(int index);
    void chooseSize(int index);

    GameController& c_;
    CoalescedRefresh* refresh_;
    GlyphMark* sectionIcon_;
    QLabel* section_;
    QWidget* errorBox_;
    GlyphMark* errorIcon_;
    SelectableText* error_;
    // The box's look: red against the AI, a plain note in free play, which works without
    // the engine.
    void setErrorLook(bool vsAI);
    std::optional<bool> errorLookVsAI_;
    QWidget* rankRow_;
    QComboBox* rank_;
    QComboBox* size_;
    QWidget* colorRow_;
    QPushButton* color_;
};

}  // namespace kavarin
