/*
 * Builds the review panel of a finished game and keeps it in step with two sources: the controller
 * (cursor, analysis, trial, variation) and the ReviewSession (chosen tab, explanations, request in
 * flight). Clicks call the controller or mutate the session; their changed signals schedule a
 * coalesced refresh() that rereads both. The explanation of a move is a coroutine that streams the
 * coach's text into the session's map, keyed by move number, and the card shows it from there.
 * After a wait it checks that the panel, the request and the review it began with still stand.
 */
#include "ui/game/review_panel.h"

#include "backend/device_service.h"
#include "coach/llm_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/coach/auto_speak_question.h"
#include "ui/coach/message_views.h"
#include "ui/coach/speak_controls.h"
#include "ui/coach/tool_rules.h"
#include "ui/game/board_inputs.h"
#include "ui/game/review_session.h"
#include "ui/game/winrate_chart.h"
#include "ui/widgets/board_coord.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"
#include "voice/tts_service.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace kavarin {

namespace {

const QColor kGreen = QColor::fromRgba(kPrimaryGreen);
const QColor kGrey = QColor::fromRgba(kDisabledGrey);
// fromRgba reads the top byte as alpha, so the literals need their leading FF; with 00 there the
// colour would be invisible.
const QColor kBlunderOrange = QColor::fromRgba(0xFFD84315);
const QColor kMistakeAmber = QColor::fromRgba(0xFFE09112);
const QColor kEstimateGrey = QColor::fromRgba(0xFF8A8A84);
const QString kSignInHint = QStringLiteral("登录后即可使用 AI 功能");
const QString kPassNotExplained = QStringLiteral("这手是停一手，没有落子可以讲解");

// Replaces the alpha of its own copy; an alpha the colour already had is not multiplied in.
QColor alpha(QColor c, double opacity)
{
    c.setAlphaF(float(opacity));
    return c;
}

// Writes a colour for a style sheet, with alpha on the scale of 0 to 255 and not 0 to 1: black at
// 0.25 becomes "rgba(0,0,0,64)".
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Takes a fraction and gives a whole percentage without the sign: 0.537 becomes "54", and a loss
// of 0.004 becomes "0".
QString percent(double fraction)
{
    return QString::number(std::lround(fraction * 100));
}

// ---- The panel's own line icons ----

enum class PanelIcon { timeline, exit, insights, flask, school };

void drawPanelIcon(QPainter& p, PanelIcon icon, const QColor& color)
{
    p.setPen(iconPen(color, 1.8));
    switch (icon) {
    case PanelIcon::timeline:
        p.drawPolyline(QPolygonF({QPointF(3, 17), QPointF(8, 11), QPointF(13, 14), QPointF(21, 6)}));
        p.setBrush(color);
        for (const QPointF at : {QPointF(8, 11), QPointF(13, 14)})
            p.drawEllipse(at, 1.8, 1.8);
        break;
    case PanelIcon::exit:
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(5, 4), QPointF(5, 20), QPointF(11, 20)}));
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
        break;
    case PanelIcon::insights:
        p.drawPolyline(QPolygonF({QPointF(3, 18), QPointF(9, 11), QPointF(13, 15), QPointF(20, 7)}));
        p.setBrush(color);
        // The star is filled without an outline, as the 1.8 pen would thicken its thin points.
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(17, 3), QPointF(18.2, 5.8), QPointF(21, 7), QPointF(18.2, 8.2),
                                 QPointF(17, 11), QPointF(15.8, 8.2), QPointF(13, 7), QPointF(15.8, 5.8)}));
        break;
    // The braces give the path a scope of its own; without them the jump to the next case would
    // cross its initialisation, which C++ rejects.
    case PanelIcon::flask: {
        QPainterPath path;
        path.moveTo(9, 3);
        path.lineTo(9, 9);
        path.lineTo(4, 19);
        path.quadTo(3.5, 21, 6, 21);
        path.lineTo(18, 21);
        path.quadTo(20.5, 21, 20, 19);
        path.lineTo(15, 9);
        path.lineTo(15, 3);
        p.drawPath(path);
        p.drawLine(QPointF(7.5, 3), QPointF(16.5, 3));
        p.drawLine(QPointF(6.5, 15), QPointF(17.5, 15));
        break;
    }
    case PanelIcon::school:
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(12, 4), QPointF(22, 9), QPointF(12, 14), QPointF(2, 9)}));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(6, 11.5), QPointF(6, 16), QPointF(12, 19), QPointF(18, 16), QPointF(18, 11.5)}));
        p.drawLine(QPointF(21, 9), QPointF(21, 15));
        break;
    }
}

// The pixel ratio is fixed at 2 rather than read from a screen, so an icon can be made before its
// widget is on one.
QPixmap panelPixmap(PanelIcon icon, const QColor& color, int size)
{
    return gridIconPixmap(size, 2, [&](QPainter& p) { drawPanelIcon(p, icon, color); });
}

// Brings its own disabled picture in the panel's grey. Without it Qt would derive a greyed one
// from the normal pixmap.
QIcon panelIcon(PanelIcon icon, const QColor& color, int size)
{
    QIcon made;
    made.addPixmap(panelPixmap(icon, color, size), QIcon::Normal);
    made.addPixmap(panelPixmap(icon, kGrey, size), QIcon::Disabled);
    return made;
}

QLabel* iconLabel(PanelIcon icon, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(panelPixmap(icon, color, size));
    label->setFixedSize(size, size);
    return label;
}

// Plain text is the default here because several labels show text that comes from outside, such as
// the coach's. A label that wants markup must switch the format itself, as the placeholder does.
QLabel* textLabel(const QString& name, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// A widget rather than layout spacing, so that a gap can be hidden or resized later: refresh()
// hides the one above the result, and applyHeight() changes the one above the tabs.
QWidget* gap(int height, QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setFixedHeight(height);
    return spacer;
}

// An entry without a point is a pass and gets the word for it in place of a coordinate.
QString moveCoord(const MoveAnalysis& entry, int boardSize)
{
    return entry.point ? coordLabel(*entry.point, boardSize) : QStringLiteral("停一手");
}

}  // namespace

// ---- Pure texts and numbers ----

double moverWinrateChangePct(const std::vector<MoveAnalysis>& analysis, int n)
{
    // Entry n is compared with the one before it, so n starts at 1. An index outside the analysis
    // counts as no change, not as an error.
    if (n < 1 || n >= int(analysis.size()))
        return 0;
    const MoveAnalysis& entry = analysis[size_t(n)];
    const bool black = entry.stone == Stone::black;
    // The stored win rates are Black's, so White's are the complement. If White's move takes Black
    // from 0.60 to 0.55, White goes from 0.40 to 0.45 and the result is +5, a gain for the mover.
    const auto mover = [black](double winrate) { return black ? winrate : 1 - winrate; };
    // A searched move is measured against the search before it, as its losses are.
    const double before = entry.winrateBefore.value_or(analysis[size_t(n) - 1].winrate);
    return (mover(entry.winrate) - mover(before)) * 100;
}

// Joins both losses in one line: 0.123 of win rate and 3.24 points give "-12% · 亏 3.2 目". Figures
// that no search confirmed carry the estimate mark at the end.
QString blunderLossText(const MoveAnalysis& entry)
{
    // The limit is 9.95 and not 10 because of rounding: 9.97 with one decimal would read "10.0",
    // while without decimals it reads "10". Below the limit one decimal stays, as in "9.9".
    const int decimals = entry.scoreLoss < 9.95 ? 1 : 0;
    return QStringLiteral("-") + percent(entry.winrateLoss) + QStringLiteral("% · 亏 ") +
           QString::number(entry.scoreLoss, 'f', decimals) + QStringLiteral(" 目") +
           (isSearched(entry) ? QString() : kQuickEstimateMark);
}

namespace detail {

// A disc in a move's colour.
class MoveDisc : public QWidget {
public:
    MoveDisc(int diameter, QWidget* parent) : QWidget(parent) { setFixedSize(diameter, diameter); }
    void setStone(std::optional<Stone> stone)
    {
        // Spares a repaint, since each refresh of the card or the list sets the stone again.
        if (stone_ == stone)
            return;
        stone_ = stone;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An empty optional does not equal black, so a disc that has not been given a stone yet is
        // drawn as a white one.
        const bool black = stone_ == Stone::black;
        p.setPen(black ? Qt::NoPen : QPen(QColor(0xB0, 0xB0, 0xAA), 1));
        p.setBrush(black ? QColor::fromRgba(0xFF1A1A1A) : QColor(Qt::white));
        // The inset leaves room for half the pen's width and its smoothed edge; at the full
        // rectangle the outline would be cut off at the sides.
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }

private:
    std::optional<Stone> stone_;
};

// One of the two review actions: a rounded light-green button with an icon and a label;
// its busy form shows a spinner and cannot be pressed.
class ActButton : public QAbstractButton {
public:
    ActButton(PanelIcon icon, const QString& label, QWidget* parent)
        : QAbstractButton(parent), icon_(icon), spinner_(new Spinner(14, this))
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        spinner_->hide();
    }
    // Ties three things together: the busy flag, the enabled state and the spinner. Ending the
    // busy form enables the button whatever had disabled it before, so a caller with a further
    // reason to disable it must say so afterwards.
    void setBusy(bool busy)
    {
        if (busy_ == busy)
            return;
        busy_ = busy;
        setEnabled(!busy);
        spinner_->setVisible(busy);
        placeSpinner();
        update();
    }
    bool busy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isEnabled();
        p.setPen(Qt::NoPen);
        p.setBrush(on ? alpha(kGreen, 0.10) : alpha(Qt::black, 0.04));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        // Three inks: green when it can be pressed, dark grey while busy so that the label stays
        // readable, and light grey when disabled for another reason.
        const QColor ink = on ? kGreen : (busy_ ? alpha(Qt::black, 0.45) : kGrey);
        const int textWidth = QFontMetrics(f).horizontalAdvance(text());
        // Centres icon, gap and label as one group: 16 for the icon, 6 for the gap, then the text.
        // With a width of 150 and a label of 40, x is 44 and the label starts at 66.
        const int x = (width() - 16 - 6 - textWidth) / 2;
        // While busy the icon's place is left free for the spinner, a child widget that paints
        // itself there.
        if (!busy_)
            p.drawPixmap(x, (height() - 16) / 2, panelPixmap(icon_, ink, 16));
        p.setPen(ink);
        p.drawText(QRect(x + 22, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    void resizeEvent(QResizeEvent*) override { placeSpinner(); }

private:
    // Repeats the font and the centring of paintEvent(), so the two must change together or the
    // spinner drifts away from the icon's place. The extra 1 centres a spinner of 14 in the icon's
    // 16.
    void placeSpinner()
    {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        const int textWidth = QFontMetrics(f).horizontalAdvance(text());
        spinner_->move((width() - 16 - 6 - textWidth) / 2 + 1, (height() - 14) / 2);
    }

    PanelIcon icon_;
    Spinner* spinner_;
    bool busy_ = false;
};

// A tab of the lower area: its label over a 2-px underline, green and bold when selected.
class TabChip : public QAbstractButton {
public:
    TabChip(const QString& label, QWidget* parent) : QAbstractButton(parent)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(26);
    }
    void setSelected(bool selected)
    {
        if (selected_ == selected)
            return;
        selected_ = selected;
        updateGeometry();
        update();
    }
    bool selected() const { return selected_; }
    void setLabel(const QString& label)
    {
        if (label == text())
            return;
        setText(label);
        // The size hint depends on the text, as when the count behind the list tab changes, so the
        // layout has to ask for it again.
        updateGeometry();
    }
    // As wide as the bold label with room on both sides, whether selected or not: the tab
    // does not jump on selection, and the focus ring goes round the label, not through it.
    QSize sizeHint() const override { return {QFontMetrics(labelFont(true)).horizontalAdvance(text()) + 2 * kPad, 26}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(labelFont(selected_));
        p.setPen(selected_ ? kGreen : alpha(Qt::black, 0.45));
        // The text is centred in the height less 4, which keeps it clear of the underline in the
        // bottom 2 pixels.
        p.drawText(QRect(0, 0, width(), height() - 4), Qt::AlignCenter, text());
        if (selected_) {
            // Measured in the bold font, which is the one a selected label is drawn in, so the
            // line is as wide as the words.
            const int line = QFontMetrics(labelFont(true)).horizontalAdvance(text());
            p.fillRect(QRect((width() - line) / 2, height() - 2, line, 2), kGreen);
        }
    }

private:
    // Free room on both sides of the label. buildTabs() counts on it for the distance between the
    // tabs.
    static constexpr int kPad = 6;

    QFont labelFont(bool bold) const
    {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(bold ? QFont::Bold : QFont::Medium);
        return f;
    }

    bool selected_ = false;
};

}  // namespace detail

BlunderChip::BlunderChip(QWidget* parent)
    : QWidget(parent),
      disc_(new detail::MoveDisc(11, this)),
      number_(textLabel(QStringLiteral("blunderMove"), QStringLiteral("font-size: 12px; font-weight: 600; color: #1F2A24;"), this)),
      loss_(textLabel(QStringLiteral("blunderLoss"), {}, this)),
      actual_(new QPushButton(QStringLiteral("实战"), this)),
      recommended_(new QPushButton(QStringLiteral("AI 推荐"), this)),
      colour_(kMistakeAmber)
{
    setObjectName(QStringLiteral("blunderChip"));
    actual_->setObjectName(QStringLiteral("blunderActual"));
    recommended_->setObjectName(QStringLiteral("blunderRecommended"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 8, 7);
    row->setSpacing(6);
    row->addWidget(disc_);
    row->addWidget(number_);
    row->addWidget(loss_);
    row->addStretch(1);
    row->addWidget(actual_);
    row->addWidget(recommended_);
    for (QPushButton* b : {actual_, recommended_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(26);
    }
}

// Shows a move in a chip that may have shown another one before, so whatever depends on the move
// must be set here. An unchanged entry stops at the first test, since refreshList() calls this for
// each chip on each refresh.
void BlunderChip::display(const Shown& shown)
{
    if (shown_ == shown)
        return;
    shown_ = shown;
    const MoveAnalysis& e = shown.entry;
    // A loss the quick evaluation alone gave is no blunder and no mistake yet.
    colour_ = !isSearched(e) ? kEstimateGrey : isBlunder(e) ? kBlunderOrange : kMistakeAmber;
    disc_->setStone(e.stone);
    number_->setText(QStringLiteral("第 ") + QString::number(e.moveNumber) + QStringLiteral(" 手"));
    loss_->setText(blunderLossText(e));
    loss_->setStyleSheet(QStringLiteral("font-size: 11.5px; font-weight: bold; color: %1;").arg(colour_.name()));
    // An active chip highlights one button: the actual line or the recommended one, whichever is
    // on the board. An inactive chip highlights neither.
    styleButton(actual_, shown.active && shown.actualShown);
    styleButton(recommended_, shown.active && !shown.actualShown);
    actual_->setEnabled(shown.enabled);
    recommended_->setEnabled(shown.enabled);
    // The frame is painted from colour_ and shown_, which no child widget reports as changed, so
    // the chip has to ask for its own repaint.
    update();
}

QString BlunderChip::lossText() const
{
    return loss_->text();
}

void BlunderChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset below puts this 1-pixel line on pixel centres, where it stays sharp and
    // inside the widget.
    p.setPen(QPen(shown_.active ? colour_ : alpha(Qt::black, 0.12), 1));
    p.setBrush(shown_.active ? alpha(colour_, 0.10) : QColor(Qt::white));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void BlunderChip::styleButton(QPushButton* b, bool highlighted)
{
    // Records the highlight on the button itself, where it can be read without parsing the style
    // sheet.
    b->setProperty("highlighted", highlighted);
    const QString base = QStringLiteral(
        "QPushButton { border-radius: 13px; padding: 0 10px; font-size: 11px; font-weight: 600; %1 }"
        "QPushButton:disabled { color: %2; border: 1px solid %3; background: transparent; }");
    const QString look = highlighted ? QStringLiteral("background: #1B6E4F; color: white; border: 1px solid #1B6E4F;")
                                     : QStringLiteral("background: transparent; color: #1B6E4F; border: 1px solid %1;")
                                           .arg(css(alpha(kGreen, 0.40)));
    // The call with three arguments fills %1 to %3 in one pass. The look has its own %1 filled in
    // beforehand, so its text goes into the base finished.
    b->setStyleSheet(base.arg(look, css(kGrey), css(alpha(Qt::black, 0.12))));
}


using detail::ActButton;
using detail::MoveDisc;
using detail::TabChip;

// ---- ReviewPanel ----

ReviewPanel::ReviewPanel(GameController& controller, const LlmService& llm, TtsService& tts, ReviewSession& session,
                         ReviewPanelOptions options, QWidget* parent)
    : QWidget(parent), c_(controller), llm_(llm), tts_(&tts), session_(&session), options_(std::move(options)),
      overlay_(options_.headerOverlay)
{
    setObjectName(QStringLiteral("reviewPanel"));
    // The refresher and the pulse come before the widgets: buildCardPage() hands the pulse to the
    // speak controls, and onSpeakingChanged() below uses both.
    changes_ = new CoalescedRefresh(this, [this] { refresh(); });
    pulse_ = SpeakControls::makePulse(this);
    buildWidgets();
    // Both sources lead to the same refresher, so a click that changes the controller and the
    // session together can end in one refresh.
    connect(&c_, &GameController::changed, changes_, [this] { changes_->schedule(); });
    connect(session_, &ReviewSession::changed, changes_, [this] { changes_->schedule(); });
    connect(&tts.speaking(), &Observable::changed, this, &ReviewPanel::onSpeakingChanged);
    // Speech may already be running when the panel opens, and no signal would tell of it. This
    // call takes up the present state, and the direct refresh() fills the widgets at once.
    onSpeakingChanged();
    refresh();
}

ReviewPanel::~ReviewPanel() = default;

void ReviewPanel::buildWidgets()
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(buildHeader(options_.titleTrailing));
    // The widget now belongs to the header. Clearing the option keeps a second use of the pointer
    // from placing it again.
    options_.titleTrailing = nullptr;
    resultGap_ = gap(4, this);
    column_->addWidget(resultGap_);
    result_ = textLabel(QStringLiteral("reviewResult"),
                        QStringLiteral("font-size: 12.5px; font-weight: 600; color: rgba(0,0,0,153);"), this);
    column_->addWidget(result_);
    column_->addWidget(gap(6, this));
    column_->addWidget(buildNavigation());

    chartBox_ = new QWidget(this);
    chartBox_->setObjectName(QStringLiteral("reviewChartBox"));
    auto* chartColumn = new QVBoxLayout(chartBox_);
    chartColumn->setContentsMargins(0, 4, 0, 0);
    chartColumn->setSpacing(0);
    chart_ = new WinrateChart(chartBox_);
    // The chart does not move its own cursor: it asks the controller to seek, and the new position
    // comes back through a refresh.
    chart_->onSeek = [this](int n) { c_.reviewSeek(n); };
    chartColumn->addWidget(chart_);
    column_->addWidget(chartBox_);

    column_->addWidget(gap(6, this));
    column_->addWidget(buildActions());
    tabGap_ = gap(20, this);
    tabGap_->setObjectName(QStringLiteral("reviewTabGap"));
    column_->addWidget(tabGap_);
    column_->addWidget(buildTabs());
    column_->addWidget(gap(8, this));

    lower_ = new QStackedWidget(this);
    lower_->setObjectName(QStringLiteral("reviewLower"));
    // The order of the pages is fixed: the card is index 0 and the list index 1, as refresh()
    // selects them by number. The stack takes the height that the rows above leave free.
    lower_->addWidget(buildCardPage());
    lower_->addWidget(buildListPage());
    column_->addWidget(lower_, 1);
}

QWidget* ReviewPanel::buildHeader(QWidget* titleTrailing)
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("reviewHeader"));
    header->setFixedHeight(30);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(iconLabel(PanelIcon::timeline, kGreen, 18, header));
    auto* title = textLabel(QStringLiteral("reviewTitle"), QStringLiteral("font-size: 15px; font-weight: bold; color: #1F2A24;"), header);
    title->setText(QStringLiteral("对局复盘"));
    row->addWidget(title);
    row->addStretch(1);
    auto* exit = new QToolButton(header);
    exit->setObjectName(QStringLiteral("reviewExit"));
    exit->setText(QStringLiteral("退出复盘"));
    exit->setIcon(panelIcon(PanelIcon::exit, kGreen, 16));
    exit->setIconSize({16, 16});
    exit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exit->setCursor(Qt::PointingHandCursor);
    exit->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 3px 6px; color: #1B6E4F;"
                                       " font-size: 13px; font-weight: 600; }"
                                       "QToolButton:hover { background: rgba(27,110,79,20); }"));
    connect(exit, &QToolButton::clicked, this, [this] { fireAndForget(c_.exitReview(), QStringLiteral("退出复盘")); });
    row->addWidget(exit);
    if (titleTrailing) {
        // The widget is made elsewhere and moves into the header, which owns it from here on.
        titleTrailing->setParent(header);
        row->addWidget(titleTrailing);
    }
    overlayRoom_ = new QWidget(header);
    overlayRoom_->setObjectName(QStringLiteral("reviewOverlayRoom"));
    row->addWidget(overlayRoom_);
    overlayRoom_->hide();
    if (overlay_) {
        // The width is read here and not again, so the overlay must have its final width before
        // the panel is built.
        overlayRoom_->setFixedSize(overlay_->width() + 4, 1);
        // isVisibleTo() tells whether the overlay would show once its parent does. isVisible()
        // would say no while the window is still closed, and the room would be missing at the
        // start.
        overlayRoom_->setVisible(overlay_->isVisibleTo(overlay_->parentWidget()));
        overlay_->installEventFilter(this);
    }
    return header;
}

QWidget* ReviewPanel::buildNavigation()
{
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("reviewNavigation"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const auto navButton = [box](Glyph glyph, const char* name, const QString& tip) {
        auto* b = new QToolButton(box);
        b->setObjectName(QLatin1String(name));
        // The second colour is for the disabled state, which the buttons enter at either end of
        // the game.
        b->setIcon(glyphIcon(glyph, kGreen, kGrey));
        b->setIconSize({26, 26});
        b->setToolTip(tip);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoRaise(true);
        b->setFixedSize(32, 30);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 15px; }"
                                        "QToolButton:hover { background: rgba(27,110,79,20); }"));
        return b;
    };
    first_ = navButton(Glyph::first, "reviewFirst", QStringLiteral("回到开局"));
    previous_ = navButton(Glyph::previous, "reviewPrevious", QStringLiteral("上一手"));
    next_ = navButton(Glyph::next, "reviewNext", QStringLiteral("下一手"));
    last_ = navButton(Glyph::last, "reviewLast", QStringLiteral("最后一手"));
    position_ = textLabel(QStringLiteral("reviewPosition"), QStringLiteral("font-size: 13px; font-weight: 600; color: #1F2A24;"), box);
    position_->setAlignment(Qt::AlignCenter);
    row->addWidget(first_);
    row->addWidget(previous_);
    row->addWidget(position_, 1);
    row->addWidget(next_);
    row->addWidget(last_);
    column->addLayout(row);
    // The four buttons share stepReview() with canStepReview() in refreshNavigation(), so what a
    // click does and whether it is allowed come from the same set of steps.
    connect(first_, &QToolButton::clicked, this, [this] { stepReview(c_, ReviewStep::first); });
    connect(previous_, &QToolButton::clicked, this, [this] { stepReview(c_, ReviewStep::previous); });
    connect(next_, &QToolButton::clicked, this, [this] { stepReview(c_, ReviewStep::next); });
    connect(last_, &QToolButton::clicked, this, [this] { stepReview(c_, ReviewStep::last); });

    slider_ = new QSlider(Qt::Horizontal, box);
    slider_->setObjectName(QStringLiteral("reviewSlider"));
    slider_->setFixedHeight(30);
    slider_->setSingleStep(1);
    slider_->setPageStep(10);
    slider_->setTickInterval(1);
    slider_->setCursor(Qt::PointingHandCursor);
    // On hover the handle gains a border of 6, and its margins grow by the same 6, from -7 to -13
    // and from -8 to -14, so the core stays where it was. The radius of 14 is half of 16 + 2 * 6 =
    // 28. Change these numbers together.
    slider_->setStyleSheet(QStringLiteral(
        "QSlider { background: transparent; }"
        "QSlider::groove:horizontal { height: 3px; margin: 0 8px; background: rgba(27,110,79,56); border-radius: 1px; }"
        "QSlider::sub-page:horizontal { height: 3px; margin: 0 0 0 8px; background: #1B6E4F; border-radius: 1px; }"
        "QSlider::add-page:horizontal { height: 3px; margin: 0 8px 0 0; background: rgba(27,110,79,56); border-radius: 1px; }"
        "QSlider::handle:horizontal { width: 16px; height: 16px; margin: -7px -8px; border-radius: 8px; background: #1B6E4F; }"
        "QSlider::handle:horizontal:hover { border: 6px solid rgba(27,110,79,40); margin: -13px -14px; border-radius: 14px; }"
        "QSlider::handle:horizontal:disabled { background: rgba(0,0,0,66); }"));
    // Only the user's moves of the slider seek: a refresh sets its value under a blocker, and
    // a seek would end a variation shown on the board.
    connect(slider_, &QSlider::sliderMoved, this, &ReviewPanel::seekFromSlider);
    // Catches the moves that are no drag: arrow keys, page steps, Home, End and the wheel. Qt
    // emits this after it has moved sliderPosition() and before value() follows, so the position
    // is the one to read. A page step at move 50 seeks to 60.
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        // A drag tells its moves through sliderMoved; a wheel turn comes as a move too.
        const bool dragged = action == QAbstractSlider::SliderMove && slider_->isSliderDown();
        if (action != QAbstractSlider::SliderNoAction && !dragged)
            seekFromSlider(slider_->sliderPosition());
    });
    column->addWidget(slider_);
    return box;
}

QWidget* ReviewPanel::buildActions()
{
    // Page 0 holds the two buttons and page 1 the note shown during a trial; refreshActions()
    // picks between them by index. The fixed height keeps the rows below from moving when the
    // pages change.
    actions_ = new QStackedWidget(this);
    actions_->setObjectName(QStringLiteral("reviewActions"));
    actions_->setFixedHeight(40);
    auto* buttons = new QWidget(actions_);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    variation_ = new ActButton(PanelIcon::insights, QStringLiteral("看变化"), buttons);
    variation_->setObjectName(QStringLiteral("reviewShowVariation"));
    trial_ = new ActButton(PanelIcon::flask, QStringLiteral("试下"), buttons);
    trial_->setObjectName(QStringLiteral("reviewStartTrial"));
    row->addWidget(variation_, 1);
    row->addWidget(trial_, 1);
    connect(variation_, &QAbstractButton::clicked, this,
            [this] { fireAndForget(c_.reviewShowVariation(1), QStringLiteral("看变化")); });
    connect(trial_, &QAbstractButton::clicked, this,
            [this] { fireAndForget(c_.reviewStartTrial(), QStringLiteral("试下")); });

    auto* note = new QFrame(actions_);
    note->setObjectName(QStringLiteral("reviewTrialNote"));
    note->setStyleSheet(QStringLiteral("#reviewTrialNote { background: #E8F0FB; border-radius: 10px; }"));
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(10, 4, 10, 4);
    noteRow->setSpacing(8);
    noteRow->addWidget(iconLabel(PanelIcon::flask, QColor::fromRgba(0xFF1565C0), 16, note));
    auto* noteText = textLabel(QStringLiteral("reviewTrialNoteText"), QStringLiteral("font-size: 12px; color: #1565C0;"), note);
    noteText->setText(QStringLiteral("试下中：在棋盘上落子推演，用「撤销 / 结束试下」收工"));
    noteText->setWordWrap(true);
    noteRow->addWidget(noteText, 1);
    actions_->addWidget(buttons);
    actions_->addWidget(note);
    return actions_;
}

QWidget* ReviewPanel::buildTabs()
{
    auto* tabs = new QWidget(this);
    tabs->setObjectName(QStringLiteral("reviewTabs"));
    auto* row = new QHBoxLayout(tabs);
    // The labels stand 18 apart, as before the tabs had room round them.
    row->setContentsMargins(0, 0, 0, 0);
    // The distance of 18 between two labels is this spacing of 6 plus the 6 that each of the two
    // neighbouring tabs keeps free beside its label. A change of TabChip's kPad has to be balanced
    // here.
    row->setSpacing(6);
    moveTab_ = new TabChip(QStringLiteral("本手讲解"), tabs);
    moveTab_->setObjectName(QStringLiteral("reviewMoveTab"));
    listTab_ = new TabChip(QStringLiteral("恶手与失误"), tabs);
    listTab_->setObjectName(QStringLiteral("reviewListTab"));
    row->addWidget(moveTab_);
    row->addWidget(listTab_);
    row->addStretch(1);
    // Writes the choice to the session and leaves the tabs alone; their look follows with the
    // refresh. As the choice lives in the session, a panel built anew on the same session opens on
    // the same tab.
    const auto select = [this](int tab) {
        if (session_)
            session_->mutate([tab](ReviewSession::State& s) { s.bottomTab = tab; });
    };
    connect(moveTab_, &QAbstractButton::clicked, this, [select] { select(0); });
    connect(listTab_, &QAbstractButton::clicked, this, [select] { select(1); });
    return tabs;
}

QWidget* ReviewPanel::buildCardPage()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("reviewCardScroll"));
    // The body takes the width of the viewport, so long texts wrap instead of running under the
    // hidden horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #reviewCardBody { background: transparent; }"));
    // Created without a parent; setWidget() at the end gives it to the scroll area, once its
    // layout is filled.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("reviewCardBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(0);

    placeholder_ = textLabel(QStringLiteral("reviewPlaceholder"), QStringLiteral("font-size: 12px; color: rgba(0,0,0,115);"), body);
    // Overrides the plain format of textLabel(), since the line height is set through markup.
    placeholder_->setTextFormat(Qt::RichText);
    placeholder_->setText(QStringLiteral("<div style='line-height: 170%;'>用上/下一手或滑块走查这盘棋。<br>"
                                         "走到某一手，可以让 AI 老师点评。</div>"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setContentsMargins(0, 18, 0, 0);
    column->addWidget(placeholder_);

    card_ = new QFrame(body);
    card_->setObjectName(QStringLiteral("reviewMoveCard"));
    card_->setStyleSheet(QStringLiteral("#reviewMoveCard { background: white; border: 1px solid %1; border-radius: 12px; }")
                             .arg(css(alpha(kGreen, 0.25))));
    auto* cardColumn = new QVBoxLayout(card_);
    cardColumn->setContentsMargins(12, 10, 12, 8);
    cardColumn->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    moveDisc_ = new MoveDisc(18, card_);
    moveTitle_ = textLabel(QStringLiteral("reviewMoveTitle"), QStringLiteral("font-size: 13.5px; font-weight: 600; color: #1F2A24;"), card_);
    moveMark_ = textLabel(QStringLiteral("reviewMoveMark"), {}, card_);
    moveLoss_ = textLabel(QStringLiteral("reviewMoveLoss"), QStringLiteral("font-size: 12px; font-weight: bold; color: #D84315;"), card_);
    top->addWidget(moveDisc_);
    top->addWidget(moveTitle_);
    top->addSpacing(2);
    top->addWidget(moveMark_);
    top->addStretch(1);
    top->addWidget(moveLoss_);
    cardColumn->addLayout(top);
    moveAfter_ = textLabel(QStringLiteral("reviewMoveAfter"), QStringLiteral("font-size: 12px; color: rgba(0,0,0,138);"), card_);
    moveAfter_->setWordWrap(true);
    cardColumn->addWidget(moveAfter_);

    // Page 0 holds the explain button and page 1 the spinner with the stop button. refreshCard()
    // switches by index, and the fixed height keeps the card from changing size.
    explainStack_ = new QStackedWidget(card_);
    explainStack_->setFixedHeight(30);
    explainButton_ = new QToolButton(explainStack_);
    explainButton_->setObjectName(QStringLiteral("reviewExplain"));
    explainButton_->setIcon(panelIcon(PanelIcon::school, kGreen, 16));
    explainButton_->setIconSize({16, 16});
    explainButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    explainButton_->setCursor(Qt::PointingHandCursor);
    explainButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 3px 6px; color: #1B6E4F;"
                                                 " font-size: 13px; font-weight: 600; }"
                                                 "QToolButton:hover { background: rgba(27,110,79,20); }"
                                                 "QToolButton:disabled { color: %1; background: transparent; }")
                                      .arg(css(kGrey)));
    connect(explainButton_, &QToolButton::clicked, this, &ReviewPanel::explain);
    // The button sits in a row with a stretch, as a page of the stack by itself would be drawn out
    // to the full width.
    auto* buttonRow = new QWidget(explainStack_);
    auto* buttonLine = new QHBoxLayout(buttonRow);
    buttonLine->setContentsMargins(0, 0, 0, 0);
    buttonLine->addWidget(explainButton_);
    buttonLine->addStretch(1);
    auto* spinnerRow = new QWidget(explainStack_);
    auto* spinnerLine = new QHBoxLayout(spinnerRow);
    spinnerLine->setContentsMargins(8, 0, 0, 0);
    explainSpinner_ = new Spinner(16, spinnerRow);
    explainSpinner_->setObjectName(QStringLiteral("reviewExplainSpinner"));
    spinnerLine->addWidget(explainSpinner_);
    // An explanation that takes long can be left: the text so far stays.
    explainStop_ = new QToolButton(spinnerRow);
    explainStop_->setObjectName(QStringLiteral("reviewExplainStop"));
    explainStop_->setText(QStringLiteral("停止讲解"));
    explainStop_->setCursor(Qt::PointingHandCursor);
    explainStop_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 3px 6px; color: #1B6E4F;"
                                               " font-size: 12px; }"
                                               "QToolButton:hover { background: rgba(27,110,79,20); }"));
    // Stopping goes through the session, which holds the abort handle set by explainMove(). That
    // coroutine then sees the abort and tidies up, so nothing is reset here.
    connect(explainStop_, &QToolButton::clicked, this, [this] {
        if (session_)
            session_->stopExplanation();
    });
    spinnerLine->addSpacing(6);
    spinnerLine->addWidget(explainStop_);
    spinnerLine->addStretch(1);
    explainStack_->addWidget(buttonRow);
    explainStack_->addWidget(spinnerRow);
    cardColumn->addWidget(explainStack_);
    column->addWidget(card_);

    explanationBox_ = new QFrame(body);
    explanationBox_->setObjectName(QStringLiteral("reviewExplanation"));
    explanationBox_->setStyleSheet(QStringLiteral("#reviewExplanation { background: #F2F3F0; border-radius: 12px; }"));
    auto* boxColumn = new QVBoxLayout(explanationBox_);
    boxColumn->setContentsMargins(12, 10, 12, 6);
    boxColumn->setSpacing(4);
    explanationText_ = textLabel(QStringLiteral("reviewExplanationText"), QStringLiteral("font-size: 13px; color: rgba(0,0,0,222);"),
                                 explanationBox_);
    explanationText_->setWordWrap(true);
    // Lets the user select and copy the text with the mouse.
    explanationText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxColumn->addWidget(explanationText_);
    readingRow_ = new QWidget(explanationBox_);
    readingRow_->setObjectName(QStringLiteral("reviewReadingRow"));
    auto* readingLine = new QHBoxLayout(readingRow_);
    readingLine->setContentsMargins(0, 0, 0, 0);
    readingLine->setSpacing(0);
    speak_ = new SpeakControls(readingRow_);
    speak_->setObjectName(QStringLiteral("reviewSpeakControls"));
    speak_->setPulse(pulse_);
    // Holds its own copy of the pointer and not the panel, and tests it at the click, when the
    // service may already be gone.
    speak_->setOnStop([tts = tts_] {
        if (tts)
            fireAndForget(tts->stop(), QStringLiteral("TtsService.stop "));
    });
    readingLine->addWidget(speak_);
    readingLine->addStretch(1);
    boxColumn->addWidget(readingRow_);
    column->addWidget(gap(10, body));
    column->addWidget(explanationBox_);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

// Builds the page of the larger losses with no entries in it yet; refreshList() adds the chips and
// chooses which of the hint, the list and the empty text are visible.
QWidget* ReviewPanel::buildListPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("reviewListPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    listHint_ = textLabel(QStringLiteral("reviewListHint"), QStringLiteral("font-size: 11.5px; color: rgba(0,0,0,115);"), page);
    listHint_->setText(QStringLiteral("点一个，用「实战/AI 推荐」在棋盘上对照两种下法"));
    listHint_->setWordWrap(true);
    listEmpty_ = textLabel(QStringLiteral("reviewListEmpty"), QStringLiteral("font-size: 12px; color: rgba(0,0,0,115);"), page);
    listEmpty_->setText(QStringLiteral("本局没有单手损失明显的恶手/失误，差距是多手小亏累积的"));
    listEmpty_->setWordWrap(true);
    column->addWidget(listHint_);
    column->addWidget(listEmpty_);
    column->addSpacing(6);
    listScroll_ = new QScrollArea(page);
    listScroll_->setObjectName(QStringLiteral("reviewListScroll"));
    listScroll_->setWidgetResizable(true);
    listScroll_->setFrameShape(QFrame::NoFrame);
    listScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll_->setStyleSheet(QStringLiteral("QScrollArea, #reviewListBody { background: transparent; }"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("reviewListBody"));
    listColumn_ = new QVBoxLayout(body);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(6);
    // This stretch must stay the last item: it presses the chips to the top, and refreshList()
    // inserts new ones right before it.
    listColumn_->addStretch(1);
    listScroll_->setWidget(body);
    column->addWidget(listScroll_, 1);
    // Without a list the texts stay under the tabs; the free height goes below them.
    column->addStretch(0);
    return page;
}

// ---- Refresh ----

void ReviewPanel::flushRefresh()
{
    changes_->flush();
}

// The chart's height depends on the width and its visibility on the height, so both are worked out
// again on each resize.
void ReviewPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyHeight();
}

// ShowToParent and HideToParent report the overlay's own state even while the window is closed,
// which matches isVisibleTo() in buildHeader(). The event is watched and passed on, so the overlay
// still handles it.
bool ReviewPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == overlay_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        overlayRoom_->setVisible(event->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, event);
}

// Allows the low form of the chart where the full one has no room. It does not force it:
// applyHeight() still prefers the full chart when that fits.
void ReviewPanel::setCompactChart(bool compact)
{
    if (compact == compactChart_)
        return;
    compactChart_ = compact;
    applyHeight();
}

// Chooses between the full chart, the low one and none from the panel's height. The full form goes
// first; the low form needs both the permission of setCompactChart() and enough height. Without a
// curve the box is hidden whatever the height, so an empty frame takes no room.
void ReviewPanel::applyHeight()
{
    const int h = height();
    const bool full = chartFits(h);
    const bool compact = !full && compactChart_ && compactChartFits(h);
    chartBox_->setVisible((full || compact) && chart_->hasCurve());
    const int chartHeight = WinrateChart::heightFor(contentsRect().width());
    // The full chart gets its natural height for this width; otherwise it is capped at the compact
    // height, but not stretched to it when the natural height is smaller.
    chart_->setFixedHeight(!chart_->hasCurve() ? 0 : full ? chartHeight : std::min(chartHeight, kCompactChartHeight));
    tabGap_->setFixedHeight(tabGap(h));
}

// Rereads the controller and the session and sets the whole panel from them, so it can run at any
// time and more than once. Without a session it leaves the widgets as they are.
void ReviewPanel::refresh()
{
    if (!session_)
        return;
    const std::optional<QString> resultText = c_.reviewResultText();
    // The gap goes with the label; left visible alone, it would leave an empty strip under the
    // header.
    result_->setVisible(resultText.has_value());
    resultGap_->setVisible(resultText.has_value());
    if (resultText)
        result_->setText(*resultText);
    refreshNavigation();
    // The chart gets its data before applyHeight(), which asks it whether there is a curve to make
    // room for.
    chart_->setPainter({.analysis = c_.gameAnalysis(), .cursor = c_.reviewCursor(), .focus = reviewFocusColour(c_)});
    applyHeight();
    refreshActions();

    // Counted with the same isListed() test that refreshList() uses, so the number on the tab
    // agrees with the chips below it even while that page is hidden.
    int listed = 0;
    const std::optional<Stone> focus = reviewFocusColour(c_);
    for (const MoveAnalysis& e : *c_.gameAnalysis())
        listed += isListed(e, focus) ? 1 : 0;
    const int tab = session_->bottomTab();
    moveTab_->setSelected(tab == 0);
    listTab_->setSelected(tab != 0);
    // The count appears from one entry on, as in "恶手与失误 · 3"; with none the tab shows the bare
    // words.
    listTab_->setLabel(QStringLiteral("恶手与失误") + (listed >= 1 ? QStringLiteral(" · ") + QString::number(listed) : QString()));
    // Whatever is not 0 counts as the list, here and in the two selections above, so tab and page
    // cannot disagree.
    lower_->setCurrentIndex(tab == 0 ? 0 : 1);
    refreshCard();
    refreshList();
}

void ReviewPanel::refreshNavigation()
{
    const int cursor = c_.reviewCursor();
    const int total = c_.reviewTotal();
    first_->setEnabled(canStepReview(c_, ReviewStep::first));
    previous_->setEnabled(canStepReview(c_, ReviewStep::previous));
    next_->setEnabled(canStepReview(c_, ReviewStep::next));
    last_->setEnabled(canStepReview(c_, ReviewStep::last));
    // Cursor 0 is the empty board before the first move and gets words of its own instead of "第
    // 0".
    position_->setText(cursor == 0 ? QStringLiteral("开局（空盘）")
                                   : QStringLiteral("第 ") + QString::number(cursor) + QStringLiteral(" / ") +
                                         QString::number(total) + QStringLiteral(" 手"));
    const QSignalBlocker quiet(slider_);
    // A drag in progress keeps its thumb under the pointer.
    if (slider_->isSliderDown())
        return;
    // The range goes first, because a slider clamps its value to the range in force. With an old
    // maximum of 50, a cursor of 70 set before the new range of 80 would end at 50.
    slider_->setRange(0, total);
    slider_->setValue(std::clamp(cursor, 0, total));
    slider_->setEnabled(total > 0);
}

void ReviewPanel::refreshActions()
{
    actions_->setCurrentIndex(c_.reviewTrial() ? 1 : 0);
    // setBusy() also enables or disables this button. The trial button has no busy form, so it is
    // just disabled for the same time.
    variation_->setBusy(c_.reviewBusy());
    trial_->setEnabled(!c_.reviewBusy());
}

void ReviewPanel::refreshCard()
{
    const int n = c_.reviewCursor();
    const SharedList<MoveAnalysis> analysis = c_.gameAnalysis();
    // Entry 0 stands for the position before the first move and has no card. The cursor may also
    // lie beyond the analysis, and then the placeholder shows instead of an index out of range.
    const bool hasEntry = n > 0 && n < int(analysis->size());
    placeholder_->setVisible(!hasEntry);
    card_->setVisible(hasEntry);
    // Explanations are stored under the move number, so stepping back to a move brings its text
    // back without a new request.
    const auto stored = session_->explanations().find(n);
    const bool explained = stored != session_->explanations().end();
    explanationBox_->setVisible(hasEntry && explained);
    if (!hasEntry)
        return;
    const MoveAnalysis& e = (*analysis)[size_t(n)];
    moveDisc_->setStone(e.stone);
    moveTitle_->setText(QStringLiteral("第 ") + QString::number(e.moveNumber) + QStringLiteral(" 手 · ") +
                        moveCoord(e, c_.boardSize()));
    const std::optional<Stone> focus = reviewFocusColour(c_);
    // Without a focus colour there is no side to call the user's, so the mark is hidden rather
    // than guessed.
    moveMark_->setVisible(focus.has_value());
    if (focus) {
        const bool own = e.stone == focus;
        moveMark_->setText(own ? QStringLiteral("你下的") : QStringLiteral("AI 下的"));
        moveMark_->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600; color: %1;")
                                     .arg(own ? kGreen.name() : css(alpha(Qt::black, 0.38))));
    }
    // The loss in red needs both a blunder and a search behind it; a quick estimate alone does not
    // put it on the card.
    moveLoss_->setVisible(isBlunder(e) && isSearched(e));
    moveLoss_->setText(QStringLiteral("损失 ") + percent(e.winrateLoss) + QStringLiteral("%"));
    // One position, one figure: a search of the position after the move, where one was
    // made, is what the coach's facts and explanations state about it.
    // Figures no search gave are the quick estimate, and say so.
    std::optional<SearchedFigures> searched;
    const std::vector<Move>& live = c_.game().moves();
    // The controller's search is looked up by number, so the move with that number in the game
    // must be the one analysed, in colour and point. Moves count from 0 there, hence n - 1. If
    // they differ, the entry's own figures are used.
    if (n <= int(live.size()) && live[size_t(n) - 1].stone == e.stone && live[size_t(n) - 1].point == e.point)
        searched = c_.searchedFiguresAfter(n);
    const SearchedFigures after = searched.value_or(SearchedFigures{e.winrate, e.scoreLead});
    // The estimate mark appears when neither source is a search. The win rate is Black's whoever
    // moved: 0.537 after a move by White still reads as 54% for Black.
    moveAfter_->setText(QStringLiteral("这手之后") + (searched || isSearched(e) ? QString() : kQuickEstimateMark) +
                        QStringLiteral("：黑棋胜率约 ") + percent(after.winrate) + QStringLiteral("%，") +
                        leadLine(after.scoreLead));
    // sending() belongs to the whole session, so the spinner shows on other moves too while one
    // explanation runs. That agrees with explainMove(), which refuses a second request meanwhile.
    explainStack_->setCurrentIndex(session_->sending() ? 1 : 0);
    explainButton_->setText(explained ? QStringLiteral("重新讲解") : QStringLiteral("AI 讲解这手"));
    // A pass has no point whose worth the teacher could weigh: the button says so rather
    // than take a click it would drop.
    const bool pass = !e.point;
    explainButton_->setEnabled(!pass);
    explainButton_->setToolTip(pass ? kPassNotExplained : QString());
    if (explained) {
        explanationText_->setText(stored->second);
        refreshReading(stored->second);
    }
}

void ReviewPanel::refreshList()
{
    const SharedList<MoveAnalysis> analysis = c_.gameAnalysis();
    const std::optional<Stone> focus = reviewFocusColour(c_);
    std::vector<MoveAnalysis> listed;
    for (const MoveAnalysis& e : *analysis) {
        if (isListed(e, focus))
            listed.push_back(e);
    }
    listHint_->setVisible(!listed.empty());
    listScroll_->setVisible(!listed.empty());
    // With no analysis at all neither the list nor this text shows: saying that the game has no
    // blunders would claim a result that does not exist yet.
    listEmpty_->setVisible(listed.empty() && !analysis->empty());
    // The entries are kept and shown anew, so the list keeps its scroll.
    while (chips_.size() < listed.size()) {
        auto* chip = new BlunderChip(listScroll_->widget());
        // Position count() - 1 is just before the closing stretch, which keeps the chips in order
        // and at the top.
        listColumn_->insertWidget(listColumn_->count() - 1, chip);
        // The move number is read from the chip at the click and not captured here, because a
        // later refresh may give the same chip another move.
        connect(chip->actualButton(), &QPushButton::clicked, this,
                [this, chip] { c_.reviewShowActualFrom(chip->moveNumber()); });
        connect(chip->recommendedButton(), &QPushButton::clicked, this, [this, chip] {
            fireAndForget(c_.reviewShowRecommendedBefore(chip->moveNumber()), QStringLiteral("AI 推荐"));
        });
        chips_.push_back(chip);
    }
    while (chips_.size() > listed.size()) {
        // Deleting the widget also takes it out of the layout and ends its connections, so
        // removing the pointer is all that remains. The surplus goes from the end; the chips that
        // stay are filled again below.
        delete chips_.back();
        chips_.pop_back();
    }
    const bool variationShown = !c_.variationPoints().empty();
    // The same for all chips: while the controller is busy or a trial is on, neither line can be
    // put on the board.
    const bool enabled = !c_.reviewBusy() && !c_.reviewTrial();
    for (size_t i = 0; i < listed.size(); ++i) {
        // A variation starts from the position before the move it replaces, so the chip of move 42
        // is active while a variation is shown and the cursor stands at 41.
        chips_[i]->display({.entry = listed[i],
                         .active = variationShown && c_.reviewCursor() == listed[i].moveNumber - 1,
                         .actualShown = c_.variationIsActual(),
                         .enabled = enabled});
    }
}

// The reading controls under the explanation: the indicator whenever anything is read
// aloud; the working text is nothing to read again.
void ReviewPanel::refreshReading(const QString& text)
{
    speak_->setSpeaking(tts_ && tts_->speaking().value());
    // The working text counts as such only while a request runs.
    const bool working = session_->sending() && text == QString::fromUtf16(kExplainWorkingText);
    if (working || !tts_) {
        // An empty callback takes away one left from an earlier refresh, which would otherwise
        // read out an outdated text.
        speak_->setOnReplay({});
        return;
    }
    // Keeps a copy of the text shown now. When the text changes, the next refresh sets a new
    // callback with the new one.
    speak_->setOnReplay([tts = tts_, text] {
        if (tts)
            fireAndForget(tts->speak(text), QStringLiteral("TtsService.speak "));
    });
}

// Runs the pulse of the speak controls while speech is on. The state is tested first, so a
// repeated signal does not start a running animation again. The scheduled refresh then updates the
// controls through refreshReading().
void ReviewPanel::onSpeakingChanged()
{
    const bool speaking = tts_ && tts_->speaking().value();
    if (speaking) {
        if (pulse_->state() != QAbstractAnimation::Running)
            pulse_->start();
    } else if (pulse_->state() == QAbstractAnimation::Running) {
        pulse_->stop();
    }
    changes_->schedule();
}

void ReviewPanel::seekFromSlider(int value)
{
    c_.reviewSeek(value);
}

void ReviewPanel::reportEvent(const QString& event) const
{
    // A given hook takes the event instead of the device service, not in addition to it.
    if (options_.hooks.reportEvent)
        options_.hooks.reportEvent(event);
    else
        DeviceService::instance().reportEvent(event);
}

// ---- The explanation ----

void ReviewPanel::explain()
{
    // The button's handler cannot wait, so the coroutine is started here and runs on by itself.
    fireAndForget(explainMove(), QStringLiteral("AI 讲解"));
}

// Takes a guarded pointer because it is asked after waits, when the panel may be gone; the null
// test comes before c_ is touched. A panel that still exists but whose controller has left the
// review counts as not shown.
bool ReviewPanel::stillShown(const QPointer<ReviewPanel>& panel)
{
    return panel && panel->c_.reviewing();
}

// Asks the coach about the move under the cursor. It stores the working text, waits for the move's
// facts, streams the answer into the session, and then settles on one ending: stale, stopped,
// done, failed or signed out. After a good answer it may offer to read it aloud. The panel,
// session, controller and speech service can disappear during a wait, so it goes on with guarded
// copies and not with members.
QCoro::Task<void> ReviewPanel::explainMove()
{
    QPointer<ReviewPanel> self(this);
    QPointer<ReviewSession> s = session_;
    QPointer<GameController> c(&c_);
    QPointer<TtsService> tts = tts_;
    // A plain reference, unlike the pointers above: the service must outlive the request.
    const LlmService& llm = llm_;
    // Copied, so that the sign-in and speech hooks can still be called when the panel no longer
    // exists.
    const CoachHooks hooks = options_.hooks;

    const int n = c_.reviewCursor();
    const SharedList<MoveAnalysis> analysis = c_.gameAnalysis();
    // Nothing has been changed up to here, so leaving needs no tidying. The sending() test keeps
    // it to one request at a time.
    if (!s || n <= 0 || n >= int(analysis->size()) || s->sending())
        co_return;
    // Copied as the move the user asked about: the analysis may be replaced during the waits, and
    // this entry is compared with the new one later.
    const MoveAnalysis entry = (*analysis)[size_t(n)];
    if (!entry.point)
        co_return;
    // Two numbers identify the request. The epoch tells whether it is still the session's current
    // one, and the review number whether the stored texts still belong to the review it was asked
    // in. They are checked separately, as a request can be current while its review is over.
    const int epoch = s->beginExplanation();
    const int review = s->reviewNumber();
    // "停止讲解" and a user switch end the stream through it.
    const LlmAbort abort = std::make_shared<BackendAbort>();
    // Gives the session the handle by which its stopExplanation() can end the stream; the same
    // handle goes to the language model call below.
    s->setRequest(abort);
    reportEvent(QStringLiteral("ai_explain"));
    const auto current = [&s, epoch] { return s && s->explanationEpoch() == epoch; };
    // Asked in this review: the texts of a review entered since belong to its own moves.
    const auto sameReview = [&s, review] { return s && s->reviewNumber() == review; };
    // What stood for n before: a failure before any text came puts it back.
    std::optional<QString> before;
    // Must be read before the working text is written, which overwrites the earlier explanation.
    if (const auto it = s->explanations().find(n); it != s->explanations().end())
        before = it->second;

    // Shared between this coroutine and the stream's callback, so the text so far is still at hand
    // after a stop or a failure.
    auto buffer = std::make_shared<QString>();
    enum class Failure { none, auth, other };
    Failure failure = Failure::none;
    QString failureMessage;
    QString final;
    try {
        // Read before the first wait, while the panel's controller is certain to exist.
        const std::optional<Stone> focus = reviewFocusColour(c_);
        // Written at once, so the card has something to show until the first piece arrives. The
        // endings below have to replace or remove it.
        s->mutate([n](ReviewSession::State& st) { st.explanations[n] = QString::fromUtf16(kExplainWorkingText); });
        QCoro::Task<std::optional<QString>> factsTask = c_.reviewMoveFacts(n);
        const std::optional<QString> facts = co_await std::move(factsTask);
        // The first wait is over, so both are tested before the controller is used again. Throwing
        // leads through the handlers to the common ending: a stale request leaves quietly there,
        // and a current one puts the earlier text back or shows a failure.
        if (!c || !current())
            throw AppException(QStringLiteral("复盘已结束"));
        // The search behind the facts now gives the move's figures too: the comment states
        // the win rate and change that the facts were written from.
        const SharedList<MoveAnalysis> searched = c->gameAnalysis();
        // The new list is used only if move n is still there with the same colour and point.
        // Otherwise the old list stands in, so the figures sent belong to the move that was asked
        // about.
        const bool sameMove = n < int(searched->size()) && (*searched)[size_t(n)].stone == entry.stone &&
                              (*searched)[size_t(n)].point == entry.point;
        const SharedList<MoveAnalysis> figures = sameMove ? searched : analysis;
        const MoveAnalysis& shown = (*figures)[size_t(n)];
        // Stays empty without a focus colour, which is not the same as false: false would say that
        // the other side played the move.
        std::optional<bool> own;
        if (focus)
            own = entry.stone == focus;
        // Runs while this coroutine waits, so its captures are copies. A piece goes into the
        // buffer in every case, but into the session only while the panel, the request and the
        // review still match. The map gets the whole text so far, not the piece.
        LlmPieceCallback onPiece = [self, s, buffer, n, epoch, review](const QString& piece) {
            buffer->append(piece);
            if (stillShown(self) && s && s->explanationEpoch() == epoch && s->reviewNumber() == review)
                s->mutate([&](ReviewSession::State& st) { st.explanations[n] = *buffer; });
        };
        QCoro::Task<QString> answer =
            llm.commentMove(own, coordLabel(*entry.point, c->boardSize()), facts, entry.stone == Stone::black, n,
                            shown.scoreLead, shown.winrate * 100, moverWinrateChangePct(*figures, n), std::move(onPiece),
                            abort);
        final = co_await std::move(answer);
    } catch (const AuthRequiredException&) {
        // Kept apart from other failures because it ends in an offer to sign in and not in an
        // error text.
        failure = Failure::auth;
    } catch (const AppException& e) {
        failure = Failure::other;
        failureMessage = e.message();
    } catch (const std::exception& e) {
        failure = Failure::other;
        failureMessage = QString::fromUtf8(e.what());
    } catch (...) {
        // No exception leaves this block, so the code below still runs and can clear the sending
        // state. Otherwise the session would refuse further explanations.
        failure = Failure::other;
        failureMessage = QStringLiteral("未知错误");
    }
    // A stale request (a user switch came between) leaves the session to the new one.
    if (!current())
        co_return;
    // Both are taken once for the endings that follow, as none of them waits before using them.
    const bool shown = stillShown(self);
    const bool ownReview = sameReview();
    // Stopped by the user: what streamed stays; the working text alone is no explanation.
    if (abort->aborted()) {
        // Asked before the failure is looked at: a stopped stream may have ended with an
        // exception, and the user's own stop should not read as "讲解失败". sending is cleared even if
        // the review has changed, but the texts are then left alone, since n now means a move of
        // another review.
        s->mutate([&](ReviewSession::State& st) {
            st.sending = false;
            if (!ownReview)
                return;
            if (!buffer->isEmpty())
                st.explanations[n] = *buffer;
            else if (before)
                st.explanations[n] = *before;
            else
                st.explanations.erase(n);
        });
        co_return;
    }
    if (failure == Failure::none) {
        // The complete answer replaces the streamed pieces, so the stored text is right even if
        // some pieces were not shown.
        s->mutate([&](ReviewSession::State& st) {
            if (ownReview)
                st.explanations[n] = final;
            st.sending = false;
        });
    } else if (failure == Failure::other && shown) {
        // The user is still looking, so the reason is put in place of whatever had streamed. The
        // earlier explanation is not restored here.
        s->mutate([&](ReviewSession::State& st) {
            if (ownReview)
                st.explanations[n] = QStringLiteral("讲解失败：") + failureMessage;
            st.sending = false;
        });
        co_return;
    } else {
        // The working text is no explanation: without any text it goes (the earlier one
        // comes back), so no placeholder stands to be read aloud or taken for an answer.
        const bool noText = buffer->isEmpty();
        // Reached when sign-in is needed, or when the request failed after the user left the panel
        // or the review. Text that had come is kept; with none, the earlier explanation returns,
        // or the entry goes.
        s->mutate([&](ReviewSession::State& st) {
            st.sending = false;
            if (!ownReview)
                return;
            if (noText) {
                if (before)
                    st.explanations[n] = *before;
                else
                    st.explanations.erase(n);
            } else {
                st.explanations[n] = *buffer;
            }
        });
        if (failure == Failure::auth && shown) {
            // The panel was found alive above and nothing has waited since, so self can be used
            // directly.
            self->reportEvent(QStringLiteral("login_open"));
            if (hooks.signIn)
                fireAndForget(hooks.signIn(self, kSignInHint), QStringLiteral("登录"));
        }
        co_return;
    }

    // The answer is stored by now. Reading it aloud makes sense only where the user still sees it,
    // so the coroutine ends here otherwise.
    if (!shown || !ownReview)
        co_return;
    bool readAloud = false;
    try {
        // A given gate replaces the usual question altogether. Without a gate and without a speech
        // service nothing is asked, and readAloud stays false.
        if (hooks.autoSpeakGate) {
            QCoro::Task<bool> gate = hooks.autoSpeakGate(self);
            readAloud = co_await std::move(gate);
        } else if (tts) {
            QCoro::Task<bool> gate = confirmBeforeAutoSpeak(self, *tts);
            readAloud = co_await std::move(gate);
        }
    } catch (const std::exception& e) {
        // A question that fails counts as a no: the explanation stays on the card and the failure
        // goes to the log alone.
        qWarning().noquote() << QStringLiteral("朗读询问失败：") << e.what();
    }
    // The question may stay open for long, and meanwhile the user can leave, enter another review
    // or close the panel, so the conditions are tested anew before speech begins.
    if (readAloud && stillShown(self) && sameReview() && tts)
        fireAndForget(tts->speak(final), QStringLiteral("TtsService.speak "));
}

}  // namespace kavarin
