/*
 * Decides which single line of text describes the game's state and shows it as a coloured banner.
 * BannerInputs::of copies what matters out of the controller, bannerState picks one row from that
 * copy, and StatusBanner::showState stores the row and updates the child widgets, the geometry and
 * the entry animation. Ordinary rows are painted as at most two lines, while a row marked whole
 * sits in a selectable text widget made on demand. Sizes and painting both derive from state_,
 * notice_ and the current width, so showState sets the first two before it measures anything. Row
 * 0 means that the banner is hidden.
 */
#include "ui/game/status_banner.h"

#include "controller/game_controller.h"
#include "engine/engine_bootstrap.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/selectable_text.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace kavarin {

namespace {

// Measuring and painting share these: textWidth() takes off the same icon, gaps and close mark
// that paintEvent and placeCloseMark lay out, so a change here moves both.
constexpr int kVerticalPadding = 8;
constexpr int kIconSize = 16;
constexpr int kIconGap = 8;
constexpr int kAddressGap = 12;
constexpr int kCloseSize = 15;
constexpr int kCloseGap = 10;
constexpr int kLeftBar = 3;
// The row of an engine error.
constexpr int kErrorRow = 4;

// textLines, heightForWidth and paintEvent all take their font from here, and the error text gets
// it too, so the measured line breaks are the painted ones. The size comes to 9.375 pt.
QFont bannerFont()
{
    QFont f;
    f.setWeight(QFont::Medium);
    // QFont takes whole pixels; 12.5 px goes through the point size at 96 dpi.
    f.setPointSizeF(12.5 * 72.0 / 96.0);
    return f;
}

QFont addressFont()
{
    QFont f;
    f.setWeight(QFont::Medium);
    f.setPointSizeF(12 * 72.0 / 96.0);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    return f;
}

// No glyph means that paintEvent draws no icon; the text keeps its indent all the same.
std::optional<Glyph> iconGlyph(BannerIcon icon)
{
    switch (icon) {
    case BannerIcon::none: return std::nullopt;
    case BannerIcon::tap: return Glyph::touch;
    case BannerIcon::school: return Glyph::schoolCap;
    case BannerIcon::people: return Glyph::people;
    case BannerIcon::error: return Glyph::error;
    case BannerIcon::restart: return Glyph::refresh;
    case BannerIcon::hourglass: return Glyph::hourglass;
    case BannerIcon::robot: return Glyph::robot;
    case BannerIcon::megaphone: return Glyph::megaphone;
    }
    return std::nullopt;
}

}  // namespace

// A copy of the values, so that bannerState depends on its argument alone and can be run without a
// controller. Designated initializers have to stay in the order in which the struct declares its
// fields.
BannerInputs BannerInputs::of(const GameController& c, const std::optional<Notice>& notice)
{
    return {
        .studyMode = c.studyMode(),
        .reviewing = c.reviewing(),
        .setupActive = c.setupActive(),
        .hasSetup = c.game().hasSetup(),
        .freePlay = c.mode() != GameMode::vsAI,
        .errorText = c.errorText(),
        .engineRestarting = c.engineRestarting(),
        .engineStartingShown = c.engineStartingShown(),
        .engineSlowShown = c.engineSlowShown(),
        .aiThinking = c.aiThinking(),
        .rankLabel = c.rank().label,
        .humanBlack = c.humanColor() == Stone::black,
        .blackCaptures = c.blackCaptures(),
        .whiteCaptures = c.whiteCaptures(),
        .notice = notice,
    };
}

QString idleBannerLine(const QString& rankLabel, bool humanBlack, int blackCaptures, int whiteCaptures)
{
    QString line = rankLabel + QStringLiteral(" · ") +
                   (humanBlack ? QStringLiteral("你执黑 · 先手") : QStringLiteral("你执白 · AI 先手"));
    // The captures appear with the first captured stone, and then for both sides: 2 and 0 are both
    // written out.
    if (blackCaptures + whiteCaptures >= 1)
        line += QStringLiteral(" · 黑提 ") + QString::number(blackCaptures) + QStringLiteral(" · 白提 ") +
                QString::number(whiteCaptures);
    return line;
}

// The first matching test wins, so the order of the tests is the priority of the rows. Moving one
// changes which message hides another.
BannerState bannerState(const BannerInputs& in)
{
    const QColor blue(0xFF1565C0), brown(0xFF6B4A2B), red(0xFFB3261E), green(0xFF1B6E4F), noticeGreen(0xFF227A57);
    const bool error = in.errorText.has_value();
    BannerState s;
    // Idle is not the same as row 9: free play without an error can be idle as well and still
    // shows row 3. addressFits() relies on this flag.
    s.idle = !error && !in.engineStartingShown && !in.aiThinking && !in.setupActive && !in.notice;
    // In study mode outside a review only an error, a shown engine start or a notice gets a line.
    // Set-up and a thinking AI do not, as this return comes before their tests.
    if (in.studyMode && !in.reviewing && !error && !in.engineStartingShown && !in.notice) {
        s.idle = false;
        return s;
    }
    // Fills the captured s and returns a copy of it. The error branches ignore that copy, because
    // they still have to set `whole` on s before returning it.
    auto row = [&s](int n, QString text, QColor colour, BannerIcon icon) {
        s.row = n;
        s.text = std::move(text);
        s.background = colour;
        s.icon = icon;
        return s;
    };
    if (in.setupActive)
        return row(1, QStringLiteral("摆棋中 · 点棋盘放子 · 点同色的子擦掉它"), blue, BannerIcon::tap);
    // A finished set-up has its own line, but an error takes precedence and falls through to the
    // free-play or error row.
    if (in.hasSetup && !error)
        return row(2, QStringLiteral("黑白都由你落子，慢慢摆、慢慢试"), brown, BannerIcon::school);
    const QString freeLine = QStringLiteral("黑白都由你落子，AI 不应手");
    // Free play needs no engine: one that is missing or failed does not turn its line red,
    // but the line says what needs it and where it goes, as the tools point here.
    if (in.freePlay && error) {
        const QString needs = engineMissing(*in.errorText) ? kEngineToolsNeedIt + QStringLiteral(" AI 引擎：") : QString();
        row(3, freeLine + QStringLiteral("。") + needs + bannerError(*in.errorText), brown, BannerIcon::people);
        s.whole = true;
        return s;
    }
    // Comes before the engine rows, so free play never reports a restart, a start or a thinking
    // AI.
    if (in.freePlay)
        return row(3, freeLine, brown, BannerIcon::people);
    if (error) {
        row(kErrorRow, bannerError(*in.errorText), red, BannerIcon::error);
        s.whole = true;
        return s;
    }
    if (in.engineRestarting)
        return row(5, QStringLiteral("AI 引擎意外退出，正在自动重启并恢复棋局…"), brown, BannerIcon::restart);
    // Has to stand before the plain start row, whose condition also holds here and would otherwise
    // always win.
    if (in.engineStartingShown && in.engineSlowShown)
        return row(6, QStringLiteral("首次运行正在优化 AI 引擎，机器越老越慢，请耐心等待、不要关闭——只需这一次"), brown,
                   BannerIcon::hourglass);
    if (in.engineStartingShown)
        return row(7, QStringLiteral("正在启动 AI 引擎…（首次需加载模型，配置一般的电脑会稍慢，属正常现象）"), brown,
                   BannerIcon::hourglass);
    if (in.aiThinking)
        return row(8, QStringLiteral("AI 思考中…"), green, BannerIcon::robot);
    if (!in.notice)
        return row(9, idleBannerLine(in.rankLabel, in.humanBlack, in.blackCaptures, in.whiteCaptures), green,
                   BannerIcon::robot);
    // Reached only with a notice present, as the test above returned without one. A notice's title
    // thus waits until none of the earlier rows applies.
    return row(10, in.notice->title, noticeGreen, BannerIcon::megaphone);
}

// The widest idle line without captures: the longest rank label in the banner's font, plus the
// ending for a player with white. It is worked out once, on the first call, and then kept. Without
// any presets the label set at the start remains.
const QString& worstBannerText()
{
    static const QString worst = [] {
        const QFontMetricsF metrics(bannerFont());
        QString best = QStringLiteral("业余3段");
        double bestWidth = 0;
        for (const HumanRank& rank : humanRankPresets()) {
            const double width = metrics.horizontalAdvance(rank.label);
            if (width > bestWidth) {
                bestWidth = width;
                best = rank.label;
            }
        }
        return best + QStringLiteral(" · 你执白 · AI 先手");
    }();
    return worst;
}

QString siteAddress()
{
    return QStringLiteral("www.kavarin.cn");
}

// ---- The widget ----

StatusBanner::StatusBanner(QWidget* parent) : QWidget(parent), close_(new QToolButton(this))
{
    setObjectName(QStringLiteral("statusBanner"));
    // With a fixed vertical policy the layout takes the height straight from sizeHint(), so each
    // change in the number of lines has to be announced with updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    close_->setObjectName(QStringLiteral("bannerClose"));
    close_->setIcon(glyphIcon(Glyph::close, QColor(255, 255, 255, 190)));
    close_->setIconSize(QSize(kCloseSize, kCloseSize));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFixedSize(kCloseSize + 4, kCloseSize + 4);
    close_->setStyleSheet(QStringLiteral("QToolButton { color: rgba(255,255,255,190); border: none; font-size: 12px; }"));
    close_->hide();
    // Reads notice_ at the time of the click, so the signal carries the notice shown then and not
    // an earlier one.
    connect(close_, &QToolButton::clicked, this, [this] {
        if (notice_)
            emit closeRequested(*notice_);
    });
    hide();
}

void StatusBanner::makeErrorText()
{
    if (errorText_)
        return;
    // An engine error is shown whole and can be copied (the folders it names); made with
    // the first error, as most starts show none.
    errorText_ = new SelectableText(this);
    errorText_->setObjectName(QStringLiteral("bannerErrorText"));
    errorText_->setFont(bannerFont());
    errorText_->setStyleSheet(QStringLiteral("QTextEdit { color: white; background: transparent; }"
                                             " QTextEdit { selection-background-color: white; selection-color: #B3261E; }"));
    errorText_->hide();
    // A tap on the text that selects nothing is a tap on the banner.
    errorText_->viewport()->installEventFilter(this);
}

// Looks on without consuming: the base class's answer is returned, so the text widget still gets
// the release and can finish a selection. A drag that selected something is not a tap.
bool StatusBanner::eventFilter(QObject* watched, QEvent* event)
{
    if (errorText_ && watched == errorText_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !errorText_->textCursor().hasSelection())
        emit tapped();
    return QWidget::eventFilter(watched, event);
}

bool StatusBanner::textSelectable() const
{
    return state_.whole;
}

void StatusBanner::placeText()
{
    // Also guards the pointer: errorText_ is sure to exist only while the state is whole.
    if (!textSelectable())
        return;
    const int w = int(textWidth());
    const int h = errorText_->heightForWidth(w);
    errorText_->setGeometry(horizontalPadding() + kIconSize + kIconGap, (height() - h) / 2, w, h);
}

void StatusBanner::showState(const BannerState& state, const std::optional<Notice>& notice)
{
    const std::optional<qint64> id = notice ? std::optional<qint64>(notice->id) : std::nullopt;
    // The page refreshes the banner on every change of the game; most leave its size as it
    // was, and a size told again would lay the whole window out again for nothing.
    const QSize hintWas = sizeHint();
    const QSize minimumWas = minimumSizeHint();
    // Nor is a banner that shows what it showed painted again.
    const bool same = state == state_ && notice == notice_;
    state_ = state;
    notice_ = notice;
    close_->setVisible(notice.has_value() && state.row != 0);
    // Must come before anything measures the new state, since heightForWidth and placeText use
    // errorText_ without a check when the state is whole. The text has to be in as well, or the
    // height would belong to the old one.
    if (textSelectable()) {
        makeErrorText();
        errorText_->setText(state.text);
    }
    if (errorText_)
        errorText_->setVisible(textSelectable());
    const Qt::CursorShape shape = notice ? Qt::PointingHandCursor : Qt::ArrowCursor;
    // Without WA_SetCursor the shape is only inherited from the parent, so it is set even if it
    // happens to match; otherwise only a change of shape counts.
    if (!testAttribute(Qt::WA_SetCursor) || cursor().shape() != shape)
        setCursor(shape);
    setVisible(state.row != 0);
    // A new notice slides in only if the banner has a row to show. A notice whose id was already
    // seen on the previous call does not start again.
    if (id && id != animatedId_ && state.row != 0) {
        if (animation_)
            animation_->stop();
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(260);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // entry_ runs from 0 to 1 within 260 ms, and paintEvent turns it into opacity and offset.
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            entry_ = v.toDouble();
            update();
        });
        entry_ = 0;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Keyed by the notice: the next notice animates again, a rebuild does not.
    animatedId_ = id;
    // Compares with the hints taken before the state changed, so the layout hears of real changes
    // in size only.
    if (sizeHint() != hintWas || minimumSizeHint() != minimumWas)
        updateGeometry();
    placeCloseMark();
    placeText();
    if (!same)
        update();
}

void StatusBanner::setNarrowWindow(bool narrow)
{
    if (narrow == narrowWindow_)
        return;
    narrowWindow_ = narrow;
    updateGeometry();
    update();
}

// What is left for the text between the icon and whatever stands at the right. At a width of 400
// with a padding of 16 that is 400 - 32 - 16 - 8 = 344; a notice's close mark takes 10 + 19 more
// and leaves 315.
double StatusBanner::textWidth() const
{
    double w = width() - 2 * horizontalPadding() - kIconSize - kIconGap;
    if (notice_)
        w -= kCloseGap + close_->width();
    if (addressFits())
        w -= kAddressGap + QFontMetricsF(addressFont()).horizontalAdvance(siteAddress());
    // Keeps the width positive, so that a very narrow or not yet laid out banner still gives the
    // line breaking something to work with.
    return std::max(20.0, w);
}

bool StatusBanner::addressFits() const
{
    if (!state_.idle || state_.row == 0)
        return false;
    // Measures the widest idle line and not the current one, so the address does not come and go
    // with the rank or the captures. A worst line of 220 and an address of 100 need 220 + 12 + 100
    // = 332, hence an inner width of at least 356.
    const double worst = QFontMetricsF(bannerFont()).horizontalAdvance(worstBannerText());
    const double address = QFontMetricsF(addressFont()).horizontalAdvance(siteAddress());
    const double inner = width() - 2 * horizontalPadding();
    return worst + kAddressGap + address <= inner - 24;
}

bool StatusBanner::addressShown() const
{
    return isVisible() && addressFits();
}

// Gives at most two lines. The same call serves heightForWidth and paintEvent, so the height
// always matches what is painted.
QStringList StatusBanner::textLines(double width) const
{
    QStringList lines;
    QTextLayout layout(state_.text, bannerFont());
    QTextOption option;
    // Breaks at word boundaries where it can and inside a word where it must, so a long unbroken
    // run cannot stick out.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textLength() is read, because it decides where the line
        // ends.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the rest, cut with an ellipsis.
            const QString rest = state_.text.mid(line.textStart());
            lines << QFontMetricsF(bannerFont()).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << state_.text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

QSize StatusBanner::sizeHint() const
{
    // Before the first layout the width may be 0; 400 then stands in for it.
    return {400, heightForWidth(width() > 0 ? width() : 400)};
}

QSize StatusBanner::minimumSizeHint() const
{
    // A minimum width of 0 lets the window get narrower than the text, which wraps and is then cut
    // instead. The height stays at the full hint, so the layout does not squeeze the lines.
    return {0, state_.row == 0 ? 0 : sizeHint().height()};
}

int StatusBanner::heightForWidth(int width) const
{
    if (state_.row == 0)
        return 0;
    Q_UNUSED(width);
    const double lineHeight = QFontMetricsF(bannerFont()).lineSpacing();
    // An error counts in full, however many lines it takes, but never as less than one line.
    if (textSelectable())
        return std::max(int(std::ceil(lineHeight)), errorText_->heightForWidth(int(textWidth()))) + 2 * kVerticalPadding;
    const int lines = std::max<qsizetype>(1, textLines(textWidth()).size());
    // Two lines of 17.3 px give 34.6, rounded up to 35, plus 16 of padding: 51. The fraction is
    // rounded once for all the lines.
    return int(std::ceil(lines * lineHeight)) + 2 * kVerticalPadding;
}

void StatusBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCloseMark();
    placeText();
    // The number of lines follows the width.
    const int wanted = heightForWidth(width());
    // Asks for a new layout pass only when the height no longer fits the lines, so a resize that
    // gets the wanted height does not start another one.
    if (wanted != height())
        updateGeometry();
}

void StatusBanner::placeCloseMark()
{
    // Sits at the right padding, in the space that textWidth() keeps free while there is a notice.
    close_->move(width() - horizontalPadding() - close_->width(), (height() - close_->height()) / 2);
}

void StatusBanner::paintEvent(QPaintEvent*)
{
    if (state_.row == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), state_.background);
    if (notice_)
        p.fillRect(QRect(0, 0, kLeftBar, height()), QColor(0xFF8FD6B4));
    // Set after the background and the left bar are drawn, so only the content fades and slides.
    // With entry_ at 0.5 it is half opaque and 5 px above its place.
    p.setOpacity(entry_);
    p.translate(0, -10 * (1 - entry_));

    const int pad = horizontalPadding();
    const QFont font = bannerFont();
    const double lineHeight = QFontMetricsF(font).lineSpacing();
    // The error's text is its own widget, which can be selected.
    const QStringList lines = textSelectable() ? QStringList() : textLines(textWidth());
    const double textTop =
        textSelectable() ? errorText_->y() : (height() - lines.size() * lineHeight) / 2;

    // The icon beside the first line.
    if (const std::optional<Glyph> glyph = iconGlyph(state_.icon)) {
        p.save();
        // Centres the icon on the first line, not on the banner: with a line height of 18 it
        // starts 1 px below the top of the text. The scale maps 24 glyph units onto 16 px.
        p.translate(pad, textTop + (lineHeight - kIconSize) / 2);
        p.scale(kIconSize / 24.0, kIconSize / 24.0);
        drawGlyph(p, *glyph, Qt::white);
        p.restore();
    }

    p.setFont(font);
    const double x = pad + kIconSize + kIconGap;
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRectF(x, textTop + i * lineHeight, textWidth(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   lines[i]);

    if (addressFits()) {
        const QFont af = addressFont();
        const double aw = QFontMetricsF(af).horizontalAdvance(siteAddress());
        double right = width() - pad;
        if (notice_)
            right -= kCloseGap + close_->width();
        p.setFont(af);
        QColor dim(Qt::white);
        dim.setAlphaF(0.72);
        p.setPen(dim);
        p.drawText(QRectF(right - aw - 1, 0, aw + 2, height()), Qt::AlignRight | Qt::AlignVCenter, siteAddress());
    }
}

void StatusBanner::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed even if the pointer has left it, so a
    // release outside does not count as a tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // notice_ is read only after this signal, so a directly connected slot that calls showState
    // decides which notice, if any, is reported next.
    emit tapped();
    if (notice_)
        emit noticeTapped(*notice_);
}

}  // namespace kavarin
