#pragma once
// The review panel, beside the board or in the AI drawer while a game is reviewed: the
// header with the result, the move navigation and its slider, the win-rate chart (when the
// height allows), the two review actions (the engine's line, a trial), and two tabs below:
// the card of the current move with the teacher's streamed explanation and its reading
// controls, and the list of the game's blunders and mistakes. The panel keeps no game
// state: the controller holds the review, the ReviewSession what must outlive the panel
// (the explanations, the tab, the one busy flag). Its widgets live as long as it does and
// follow every change of the controller, the session and the speaking flag.

#include "controller/game_controller_types.h"
#include "ui/coach/question_road.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace kavarin {

class CoalescedRefresh;
class GameController;
class LlmService;
class ReviewSession;
class SpeakControls;
class Spinner;
class TtsService;
class WinrateChart;

namespace detail {
class ActButton;
class MoveDisc;
class TabChip;
}  // namespace detail

struct ReviewPanelOptions {
    // The sign-in dialog, the automatic-reading gate and the usage events (toast and
    // signedIn are not used here).
    CoachHooks hooks;
    // Placed at the end of the header row (the panel takes it).
    QWidget* titleTrailing = nullptr;
    // A button of the panel's surroundings that stands over the header's right end while it
    // is shown (the drawer's close button): the header leaves room for it then.
    QWidget* headerOverlay = nullptr;
};

// The working text while the engine's facts and the first words are awaited.
inline constexpr const char16_t* kExplainWorkingText = u"正在推演这手棋的得失…";

// The mover's win-rate change at move n in percentage points (negative: the move lost);
// 0 outside the analysed moves.
double moverWinrateChangePct(const std::vector<MoveAnalysis>& analysis, int n);
// A blunder list entry's loss: "-18% · 亏 6.5 目" (whole points from 9.95 up).
QString blunderLossText(const MoveAnalysis& entry);

// One entry of the list of blunders and mistakes: the move's disc, number and loss in the
// entry's colour (deep orange for a blunder, amber for a mistake, grey for a quick estimate
// that no search confirmed), and the two buttons that
// show the actual continuation or the engine's recommendation on the board.
class BlunderChip : public QWidget {
    Q_OBJECT
public:
    explicit BlunderChip(QWidget* parent = nullptr);

    struct Shown {
        MoveAnalysis entry;
        // The variation on the board starts at this move.
        bool active = false;
        // That variation is the actual continuation.
        bool actualShown = false;
        bool enabled = true;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    void display(const Shown& shown);
    const Shown& shown() const { return shown_; }
    int moveNumber() const { return shown_.entry.moveNumber; }
    QPushButton* actualButton() const { return actual_; }
    QPushButton* recommendedButton() const { return recommended_; }
    QString lossText() const;
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void styleButton(QPushButton* button, bool highlighted);

    detail::MoveDisc* disc_;
    QLabel* number_;
    QLabel* loss_;
    QPushButton* actual_;
    QPushButton* recommended_;
    QColor colour_;
    Shown shown_{.entry = {.moveNumber = -1}};
};

class ReviewPanel : public QWidget {
    Q_OBJECT
public:
    ReviewPanel(GameController& controller, const LlmService& llm, TtsService& tts, ReviewSession& session,
                ReviewPanelOptions options = {}, QWidget* parent = nullptr);
    ~ReviewPanel() override;

    // What the height H of the panel's place allows.
    static bool chartFits(int height) { return height > 520; }
    static int tabGap(int height) { return height > 560 ? 20 : 8; }
    // Under a narrow window's board the panel is short: the chart keeps a band of its own
    // there, lower than its full height, so that the curve shows with the board beside it.
    static constexpr int kCompactChartHeight = 64;
    static bool compactChartFits(int height) { return height >= 300; }
    void setCompactChart(bool compact);

    // Brings every widget in line with the state now (also done once per event-loop turn
    // after each change).
    void refresh();
    void flushRefresh();

    // The teacher's explanation of the move at the cursor; returns at once.
    void explain();
    // The flow itself, for tests that await it.
    QCoro::Task<void> explainMove();

    // 0..1 and back every 900 ms while anything is read aloud.
    QVariantAnimation* pulse() const { return pulse_; }

    // ---- Widgets, for tests ----
    QSlider* slider() const { return slider_; }
    WinrateChart* chart() const { return chart_; }
    QWidget* chartBox() const { return chartBox_; }
    QWidget* tabGapSpacer() const { return tabGap_; }
    QWidget* explanationBox() const { return explanationBox_; }
    SpeakControls* speakControls() const { return speak_; }
    const std::vector<BlunderChip*>& blunderChips() const { return chips_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    QWidget* buildHeader(QWidget* titleTrailing);
    QWidget* buildNavigation();
    QWidget* buildActions();
    QWidget* buildTabs();
    QWidget* buildCardPage();
    QWidget* buildListPage();
    void applyHeight();
    bool compactChart_ = false;
    void refreshNavigation();
    void refreshActions();
    void refreshCard();
    void refreshList();
    void refreshReading(const QString& text);
    void onSpeakingChanged();
    void seekFromSlider(int value);
    void reportEvent(const QString& event) const;
    // The panel still stands where an explanation may show: it exists and the review runs.
    static bool stillShown(const QPointer<ReviewPanel>& panel);

    GameController& c_;
    const LlmService& llm_;
    QPointer<TtsService> tts_;
    QPointer<ReviewSession> session_;
    ReviewPanelOptions options_;
    QPointer<QWidget> overlay_;
    CoalescedRefresh* changes_ = nullptr;
    QVariantAnimation* pulse_ = nullptr;

    // ---- Widgets ----
    QVBoxLayout* column_ = nullptr;
    QWidget* overlayRoom_ = nullptr;
    QLabel* result_ = nullptr;
    QWidget* resultGap_ = nullptr;
    QToolButton* first_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* last_ = nullptr;
    QLabel* position_ = nullptr;
    QSlider* slider_ = nullptr;
    QWidget* chartBox_ = nullptr;
    WinrateChart* chart_ = nullptr;
    QStackedWidget* actions_ = nullptr;
    detail::ActButton* variation_ = nullptr;
    detail::ActButton* trial_ = nullptr;
    QWidget* tabGap_ = nullptr;
    detail::TabChip* moveTab_ = nullptr;
    detail::TabChip* listTab_ = nullptr;
    QStackedWidget* lower_ = nullptr;
    // Tab 0: the placeholder, or the card and the explanation.
    QLabel* placeholder_ = nullptr;
    QWidget* card_ = nullptr;
    detail::MoveDisc* moveDisc_ = nullptr;
    QLabel* moveTitle_ = nullptr;
    QLabel* moveMark_ = nullptr;
    QLabel* moveLoss_ = nullptr;
    QLabel* moveAfter_ = nullptr;
    QStackedWidget* explainStack_ = nullptr;
    QToolButton* explainButton_ = nullptr;
    Spinner* explainSpinner_ = nullptr;
    QToolButton* explainStop_ = nullptr;
    QWidget* explanationBox_ = nullptr;
    QLabel* explanationText_ = nullptr;
    QWidget* readingRow_ = nullptr;
    SpeakControls* speak_ = nullptr;
    // Tab 1: the hint and the entries, or the empty text.
    QLabel* listHint_ = nullptr;
    QLabel* listEmpty_ = nullptr;
    QScrollArea* listScroll_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    std::vector<BlunderChip*> chips_;
};

}  // namespace kavarin
