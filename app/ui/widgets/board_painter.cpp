/*
 * Draws a Go board in layers and works out what must be redrawn when its state changes. geometry
 * is the shared base: painting, hit testing and redraw areas take their spacing and origin from
 * it, so they agree on where a point lies. Stones, labels and the wooden background are costly to
 * draw, so they are rendered once into images and then copied, with stones and labels snapped to
 * whole device pixels. changedPoints and pointArea support partial redraws, and they have to
 * mirror what paint draws and how far it reaches. The caches are unsynchronised statics, so
 * painting must stay on one thread.
 */
#include "ui/widgets/board_painter.h"

#include "ui/widgets/board_coord.h"
#include "ui/widgets/kept_pictures.h"
#include "ui/widgets/ui_kit.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>

namespace kavarin {

namespace {

const QColor kInk(0xFF4A3B27);      // grid, star points, coordinates, default text
const QColor kAccent(0xFFD84315);   // cross, last move on white, rings
const QColor kGreen(0xFF1B6E4F);    // suggestions
const QColor kOrange(0xFFE08A2E);   // pinned suggestions
const QColor kPinnedInk(0xFF3A2A10);
const QColor kBlackText87(0, 0, 0, 222);

// A Gaussian blur of a premultiplied image, done as three box blurs per direction:
// close enough to the real curve and cheap whatever the radius.
std::array<int, 3> boxRadii(double sigma)
{
    // Picks odd box widths whose combined variance comes close to sigma squared. For sigma 2.2 the
    // ideal width is 4.51, so lower is 3 and upper 5; m is 0.87, rounded to one narrow pass, and
    // the radii are 1, 2, 2.
    constexpr int passes = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    // A box needs an odd width to have a centre pixel; an even one would shift the picture.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4.0);
    const int lowerCount = static_cast<int>(std::lround(m));
    std::array<int, 3> radii{};
    for (int i = 0; i < passes; ++i)
        radii[i] = ((i < lowerCount ? lower : upper) - 1) / 2;
    return radii;
}

// One box pass along a line of `count` pixels spaced `stride` apart; outside is transparent.
void boxLine(const std::uint32_t* src, std::uint32_t* dst, int count, int stride, int radius)
{
    // Keeps a running sum per channel, so the cost does not grow with the radius. src and dst must
    // not overlap, because a pixel is read again when it leaves the window, after its place in dst
    // was written.
    const int width = 2 * radius + 1;
    std::array<int, 4> sum{};
    auto add = [&](std::uint32_t px, int sign) {
        sum[0] += sign * static_cast<int>(px & 0xFF);
        sum[1] += sign * static_cast<int>((px >> 8) & 0xFF);
        sum[2] += sign * static_cast<int>((px >> 16) & 0xFF);
        sum[3] += sign * static_cast<int>((px >> 24) & 0xFF);
    };
    // The window around pixel 0 starts with pixels 0 to radius; those to the left count as
    // transparent.
    for (int i = 0; i <= radius && i < count; ++i)
        add(src[i * stride], 1);
    for (int i = 0; i < count; ++i) {
        // Dividing by the full width even near the ends is what fades the edges. Since the pixels
        // are premultiplied, no colour channel can end up above its alpha.
        dst[i * stride] = static_cast<std::uint32_t>(sum[0] / width) | static_cast<std::uint32_t>(sum[1] / width) << 8 |
                          static_cast<std::uint32_t>(sum[2] / width) << 16 | static_cast<std::uint32_t>(sum[3] / width) << 24;
        if (const int in = i + radius + 1; in < count)
            add(src[in * stride], 1);
        if (const int out = i - radius; out >= 0)
            add(src[out * stride], -1);
    }
}

void blur(QImage& image, double sigma)
{
    // The image must have 4 bytes per pixel, as the buffers are walked as 32-bit values.
    if (sigma <= 0 || image.isNull())
        return;
    const int w = image.width();
    const int h = image.height();
    QImage scratch(image.size(), image.format());
    auto* a = reinterpret_cast<std::uint32_t*>(image.bits());
    auto* b = reinterpret_cast<std::uint32_t*>(scratch.bits());
    // Counted in pixels from the real row length, which may include padding. It serves both
    // buffers, as they have the same size and format.
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    for (int radius : boxRadii(sigma)) {
        // Rows go from image to scratch and columns come back, so the result is in the image again
        // after each radius.
        for (int y = 0; y < h; ++y)
            boxLine(a + y * stride, b + y * stride, w, 1, radius);
        for (int x = 0; x < w; ++x)
            boxLine(b + x, a + x, h, stride, radius);
    }
}

QImage transparentImage(QSize deviceSize, double dpr)
{
    QImage image(deviceSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and these layers are blended over other drawing.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    return image;
}

// A disc (or rounded square) drawn into its own layer, blurred, and painted at `at`.
void paintBlurred(QPainter& painter, const QRectF& shape, double corner, const QColor& color, double sigma, double dpr)
{
    // Three sigmas and a pixel let the blur fade out before the layer's edge; a tighter layer
    // would cut it off visibly. Sigma 2.2 gives a margin of 7.6.
    const double margin = 3 * sigma + 1;
    const QRectF area = shape.adjusted(-margin, -margin, margin, margin);
    QImage layer = transparentImage(QSize(static_cast<int>(std::ceil(area.width() * dpr)), static_cast<int>(std::ceil(area.height() * dpr))), dpr);
    {
        // This painter lives in its own block because it must be finished before blur works on the
        // pixels directly.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setPen(Qt::NoPen);
        lp.setBrush(color);
        const QRectF local = shape.translated(-area.topLeft());
        // A negative corner asks for an ellipse, while 0 would still be a rectangle.
        if (corner < 0)
            lp.drawEllipse(local);
        else
            lp.drawRoundedRect(local, corner, corner);
    }
    // The shape is in logical units but the blur works on device pixels, so sigma grows with the
    // ratio.
    blur(layer, sigma * dpr);
    painter.drawImage(area.topLeft(), layer);
}

// Half the side of a stone's sprite of radius r: room for the shadow's offset and two sigmas
// of its blur (what lies beyond is faint).
double spriteHalf(double r)
{
    // For r = 20 this is ceil(20 + 2.8 + 4.4 + 1) = 29. pointArea uses it too, so a change to the
    // shadow's offset or blur has to be made here for redraw areas to stay large enough.
    return std::ceil(r + 0.14 * r + 2 * 2.2 + 1);
}

// The pre-drawn stone: shadow, body and highlight, centred in a square image.
struct Sprite {
    QImage image;
    double half = 0;  // logical half side
};

Sprite makeStoneSprite(Stone colour, double r, double dpr)
{
    const bool black = colour == Stone::black;
    const double half = spriteHalf(r);
    Sprite sprite{transparentImage(QSize(static_cast<int>(std::ceil(2 * half * dpr)), static_cast<int>(std::ceil(2 * half * dpr))), dpr), half};
    QPainter p(&sprite.image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(half, half);
    // Painted first, so the body covers the shadow except where it sticks out to the lower right.
    paintBlurred(p, QRectF(c.x() + 0.08 * r - r, c.y() + 0.14 * r - r, 2 * r, 2 * r), -1, QColor(0, 0, 0, 77), 2.2, dpr);

    // The gradient's centre lies up and to the left, the same side as the highlight below, so the
    // light seems to come from there.
    QRadialGradient body(c + QPointF(-0.35 * r, -0.4 * r), r);
    if (black) {
        body.setColorAt(0, QColor(0xFF6B6B6B));
        body.setColorAt(1, QColor(0xFF0B0B0B));
    } else {
        body.setColorAt(0, QColor(0xFFFFFFFF));
        body.setColorAt(1, QColor(0xFFD3D3CE));
    }
    p.setBrush(body);
    if (black)
        p.setPen(Qt::NoPen);
    else
        p.setPen(QPen(QColor(0xFF9C9C96), 0.6));
    p.drawEllipse(c, r, r);

    const double hr = 0.26 * r;
    const QPointF hc = c + QPointF(-0.32 * r, -0.38 * r);
    paintBlurred(p, QRectF(hc.x() - hr, hc.y() - hr, 2 * hr, 2 * hr), -1, QColor(255, 255, 255, black ? 82 : 217), 1.0, dpr);
    return sprite;
}

// Sprites and board backgrounds are kept for the few sizes in use (board, review board).
template <typename Key, typename Value>
class SmallCache {
public:
    bool contains(const Key& key) const
    {
        return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    }
    template <typename Make>
    const Value& get(const Key& key, Make&& make)
    {
        // A linear search is enough for six entries. Keys holding doubles match only on exact
        // equality.
        for (const auto& [k, v] : entries_) {
            if (k == key)
                return v;
        }
        // Drops the entry added first, not the one unused longest. The deque leaves references to
        // the other entries valid, so a returned reference lasts until its own entry is dropped.
        if (entries_.size() >= kCapacity)
            entries_.pop_front();
        entries_.emplace_back(key, make());
        return entries_.back().second;
    }

private:
    static constexpr size_t kCapacity = 6;
    std::deque<std::pair<Key, Value>> entries_;
};

const Sprite& stoneSprite(Stone colour, double r, double dpr)
{
    // Black and white take an entry each, so six entries cover three sizes. A colour other than
    // black gets the white sprite.
    static SmallCache<std::tuple<bool, double, double>, Sprite> cache;
    const bool black = colour == Stone::black;
    return cache.get({black, r, dpr}, [&] { return makeStoneSprite(black ? Stone::black : Stone::white, r, dpr); });
}

// Sprites go to whole device pixels: a blit, not a resampled transform (a stone moves by
// less than half a pixel).
QPointF snapped(QPainter& p, QPointF topLeft, double dpr)
{
    // At a ratio of 1.5 with no offset, 10.2 maps to 15.3, rounds to 15 and comes back as 10.0.
    // The correction is added in the painter's own units, so this holds for a painter that is
    // moved but not scaled or rotated.
    const QPointF device = p.transform().map(topLeft) * dpr;
    const QPointF whole(std::round(device.x()), std::round(device.y()));
    return topLeft + (whole - device) / dpr;
}

void drawStone(QPainter& p, QPointF c, Stone colour, double r, double dpr)
{
    const Sprite& sprite = stoneSprite(colour, r, dpr);
    p.drawImage(snapped(p, c - QPointF(sprite.half, sprite.half), dpr), sprite.image);
}

const QFont& fontFor(int pixels, int weight)
{
    // Map nodes do not move, so the returned references stay valid as more fonts are added.
    static std::map<std::pair<int, int>, QFont> fonts;
    auto [it, fresh] = fonts.try_emplace({pixels, weight});
    if (fresh) {
        it->second.setPixelSize(pixels);
        it->second.setWeight(static_cast<QFont::Weight>(weight));
    }
    return it->second;
}

// A laid-out line of text drawn once into its own image: a board shows the same few
// hundred labels on every repaint.
struct TextKey {
    QString text;
    int pixels;
    int weight;
    QRgb color;
    double dpr;
    friend bool operator==(const TextKey&, const TextKey&) = default;
};

struct TextKeyHash {
    size_t operator()(const TextKey& k) const noexcept
    {
        // Covers the same fields as the comparison. A field added to the key belongs in both, or
        // labels that differ in it will share one picture.
        return qHashMulti(0, k.text, k.pixels, k.weight, k.color, k.dpr);
    }
};

const Sprite& textSprite(const TextKey& key)
{
    static std::unordered_map<TextKey, Sprite, TextKeyHash> cache;
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    // Empties the whole cache instead of tracking use. Sprites returned earlier become invalid, so
    // a caller has to finish drawing one before asking for the next.
    if (cache.size() > 4096)
        cache.clear();
    const QFont& font = fontFor(key.pixels, key.weight);
    const QFontMetricsF metrics(font);
    const QSizeF box(metrics.horizontalAdvance(key.text), metrics.height());
    // The 2 extra device pixels leave one on every side for antialiased edges; the text is drawn
    // shifted by that one pixel.
    Sprite sprite{transparentImage(QSize(static_cast<int>(std::ceil(box.width() * key.dpr)) + 2, static_cast<int>(std::ceil(box.height() * key.dpr)) + 2), key.dpr), 0};
    {
        QPainter tp(&sprite.image);
        tp.setRenderHint(QPainter::TextAntialiasing);
        tp.setFont(font);
        tp.setPen(QColor::fromRgba(key.color));
        tp.drawText(QPointF(1 / key.dpr, 1 / key.dpr + metrics.ascent()), key.text);
    }
    sprite.half = box.width() / 2;  // the half height follows from the image
    return cache.emplace(key, std::move(sprite)).first->second;
}

// One line of text whose laid-out box (advance by line height) is centred on c.
void drawText(QPainter& p, const QString& text, QPointF c, double size, const QColor& color = kInk, int weight = 500)
{
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Whole pixel sizes keep the number of cached fonts and labels small while a board is resized;
    // the floor of 1 guards tiny boards.
    const int pixels = std::max(1, static_cast<int>(std::lround(size)));
    const Sprite& sprite = textSprite({text, pixels, weight, color.rgba(), dpr});
    // Takes off the 2 padding pixels, which the next line adds back on one side: an image 18 high
    // at ratio 1 has a half height of 8 and starts 9 above c.
    const double halfHeight = (sprite.image.height() - 2) / dpr / 2;
    p.drawImage(snapped(p, c - QPointF(sprite.half + 1 / dpr, halfHeight + 1 / dpr), dpr), sprite.image);
}

void paintBackground(QPainter& p, QSizeF size, int n, double dpr)
{
    const BoardGeometry g = BoardPainter::geometry(size, n);
    const double s = std::min(size.width(), size.height());
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(g.origin);
    const QRectF square(0, 0, g.span, g.span);
    // A shadow is drawn just when the board leaves room around it. One that fills the area would
    // cast it outside, and the half pixel absorbs rounding in span.
    if (g.span < s - 0.5)
        paintBlurred(p, square.translated(0, 6), 6, QColor(0, 0, 0, 0x44), 12, dpr);
    QLinearGradient wood(square.topLeft(), square.bottomRight());
    wood.setColorAt(0, QColor(0xFFEBCB8F));
    wood.setColorAt(1, QColor(0xFFD0A15D));
    p.setPen(Qt::NoPen);
    p.setBrush(wood);
    p.drawRoundedRect(square, 6, 6);

    const double first = g.pad;
    const double last = g.pad + (n - 1) * g.cell;
    p.setPen(QPen(kInk, 1));
    for (int i = 0; i < n; ++i) {
        const double at = g.pad + i * g.cell;
        p.drawLine(QPointF(first, at), QPointF(last, at));
        p.drawLine(QPointF(at, first), QPointF(at, last));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    const double starRadius = std::max(0.11 * g.cell, 1.6);
    for (Point star : BoardPainter::starPoints(n))
        p.drawEllipse(QPointF(g.pad + star.x * g.cell, g.pad + star.y * g.cell), starRadius, starRadius);

    const QString letters = columnLabels(n);
    for (int x = 0; x < letters.size(); ++x)
        drawText(p, QString(letters.at(x)), QPointF(g.pad + x * g.cell, 0.42 * g.pad), 0.32 * g.cell);
    // Rows are numbered from the bottom while y counts from the top: on 19 lines, y 0 is labelled
    // 19 and y 18 is labelled 1.
    for (int y = 0; y < n; ++y)
        drawText(p, QString::number(n - y), QPointF(0.42 * g.pad, g.pad + y * g.cell), 0.32 * g.cell);
}

// The wood, lines and labels at one size: kept from its second paint at that size.
void drawBackground(QPainter& p, QSizeF size, int n, double dpr)
{
    static KeptPictures<std::tuple<double, double, int, double>> kept(12);
    kept.draw(p, {size.width(), size.height(), n, dpr}, size, dpr,
              [&](QPainter& painter) { paintBackground(painter, size, n, dpr); });
}

QColor withOpacity(QColor c, double opacity)
{
    // Replaces the colour's alpha; it does not multiply it.
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QColor textOn(Stone s)
{
    return s == Stone::black ? QColor(Qt::white) : kBlackText87;
}

}  // namespace

// Fits n lines into the shorter side s. The padding is 6 % of s on each side, leaving 88 % for the
// n - 1 gaps. With s = 1000 and 19 lines the cell is 880 / 18 = 48.9 and the span 1000.
BoardGeometry BoardPainter::geometry(QSizeF size, int n)
{
    const double s = std::min(size.width(), size.height());
    const double m = 0.03 * s;
    BoardGeometry g;
    g.pad = 2 * m;
    // One line has no spacing; treat it as two so that nothing divides by zero.
    g.cell = (s - 4 * m) / std::max(n - 1, 1);
    // Stops small boards from getting huge stones by capping the cell at 1.6 times that of 19
    // lines. With s = 1000 and 9 lines, 110 becomes 78.2, the span 745.8 and the origin 127.1. On
    // 13 lines the cell of 73.3 is under the cap.
    if (n < 19)
        g.cell = std::min(g.cell, 1.6 * (s - 4 * m) / 18);
    g.span = std::max(n - 1, 0) * g.cell + 4 * m;
    g.origin = QPointF((size.width() - g.span) / 2, (size.height() - g.span) / 2);
    return g;
}

std::vector<Point> BoardPainter::starPoints(int n)
{
    std::vector<int> lines;
    if (n == 19)
        lines = {3, 9, 15};
    else if (n == 13)
        lines = {3, 6, 9};
    else if (n == 9)
        return {{2, 2}, {6, 2}, {2, 6}, {6, 6}, {4, 4}};
    std::vector<Point> points;
    for (int y : lines) {
        for (int x : lines)
            points.push_back({x, y});
    }
    return points;
}

bool BoardPainter::shrinks(int n)
{
    // The share of the area a board fills does not depend on its size, so a sample of 1000 decides
    // for all. The result is true for 1 to 12 lines and false from 13 on.
    return geometry(QSizeF(1000, 1000), n).span < 999.5;
}

std::optional<Point> BoardPainter::pointAt(QPointF pos, QSizeF size, int n)
{
    if (n < 1)
        return std::nullopt;
    const BoardGeometry g = geometry(size, n);
    // Written as a negation so that NaN is refused as well as zero; an area without size gives a
    // cell of 0.
    if (!(g.cell > 0))
        return std::nullopt;
    const QPointF p = pos - g.origin;
    const double fx = std::round((p.x() - g.pad) / g.cell);
    const double fy = std::round((p.y() - g.pad) / g.cell);
    // The range is tested while the values are still doubles, because casting a huge or NaN value
    // to int is undefined.
    if (!(fx >= 0 && fy >= 0 && fx <= n - 1 && fy <= n - 1))
        return std::nullopt;
    const double dx = p.x() - (g.pad + fx * g.cell);
    const double dy = p.y() - (g.pad + fy * g.cell);
    // Accepts a circle around the point, not its whole square. On 19 lines at 1000 by 1000, (84,
    // 84) rounds to the corner point at (60, 60) but lies 33.9 away, more than the allowed 24.4,
    // so it hits nothing.
    if (std::hypot(dx, dy) > 0.5 * g.cell)
        return std::nullopt;
    return Point{static_cast<int>(fx), static_cast<int>(fy)};
}

// The order of the blocks is the stacking order: a later layer covers an earlier one at the same
// point. Stones must come before the marks that sit on them, and the ghost comes last.
void BoardPainter::paint(QPainter& p, QSizeF size) const
{
    if (!board || board->size() < 1 || size.isEmpty())
        return;
    const int n = board->size();
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const BoardGeometry g = geometry(size, n);
    // Less than half a cell, so neighbouring stones keep a gap of 0.08 of a cell.
    const double r = 0.46 * g.cell;

    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    drawBackground(p, size, n, dpr);
    p.translate(g.origin);
    auto at = [&](Point q) { return QPointF(g.pad + q.x * g.cell, g.pad + q.y * g.cell); };
    auto stoneAt = [&](Point q) { return board->stoneAt(q); };

    // Estimates of another length, such as from another board size, are ignored as a whole, since
    // x + y * n would read the wrong entries.
    if (ownership && ownership->size() == static_cast<size_t>(n) * static_cast<size_t>(n)) {
        const double side = 0.3 * g.cell;
        const QColor black = withOpacity(Qt::black, 0.95);
        const QColor white = withOpacity(Qt::white, 0.95);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const double v = (*ownership)[static_cast<size_t>(x + y * n)];
                // A stone covers the square whole, so an occupied point needs none.
                if (!(std::abs(v) >= 0.25) || board->stoneAt(x, y) != Stone::empty)
                    continue;
                const QPointF c = at({x, y});
                p.fillRect(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), v > 0 ? black : white);
            }
        }
    }

    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (const Stone s = board->stoneAt(x, y); s != Stone::empty)
                drawStone(p, at({x, y}), s, r, dpr);
        }
    }

    if (crossPoint) {
        const QPointF c = at(*crossPoint);
        const double d = 0.55 * r;
        p.setPen(QPen(kAccent, 0.22 * r, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
    }

    if (lastMove) {
        p.setPen(Qt::NoPen);
        // White on a black stone for contrast; a white stone or an empty point gets the accent
        // colour.
        p.setBrush(stoneAt(*lastMove) == Stone::black ? withOpacity(Qt::white, 0.92) : kAccent);
        p.drawEllipse(at(*lastMove), 0.28 * r, 0.28 * r);
    }

    if (suggestions) {
        const QColor disc = withOpacity(kGreen, 0.9);
        for (const PinnedSuggestion& s : *suggestions) {
            p.setPen(Qt::NoPen);
            p.setBrush(disc);
            p.drawEllipse(at(s.point), 0.92 * r, 0.92 * r);
            // order counts from zero, so the first suggestion shows 1.
            drawText(p, QString::number(s.order + 1), at(s.point), 0.95 * r, Qt::white, 700);
        }
    }

    if (pinned) {
        for (const PinnedSuggestion& s : *pinned) {
            const Stone under = stoneAt(s.point);
            p.setPen(Qt::NoPen);
            // Fainter over a stone, so that the stone's colour still shows through the disc. The
            // number then turns dark on a white stone.
            p.setBrush(withOpacity(kOrange, under == Stone::empty ? 0.92 : 0.45));
            p.drawEllipse(at(s.point), 0.92 * r, 0.92 * r);
            drawText(p, QString::number(s.order + 1), at(s.point), 0.95 * r, under == Stone::white ? kPinnedInk : QColor(Qt::white), 800);
        }
    }

    if (variation && !variation->empty()) {
        for (const VariationStone& v : *variation) {
            // These stones are opaque and hide what stands on the board at the same point. Where
            // two share a point, the later one is seen.
            drawStone(p, at(v.point), v.color, r, dpr);
            drawText(p, QString::number(v.step), at(v.point), 0.9 * r, textOn(v.color == Stone::black ? Stone::black : Stone::white), 700);
        }
        p.setPen(QPen(kAccent, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at(variation->back().point), 1.08 * r, 1.08 * r);
    }

    if (labels) {
        for (const StoneLabel& label : *labels) {
            const Stone s = stoneAt(label.point);
            // Looks at the board's own stones: a label on an empty point, or on one that just the
            // variation fills, is left out.
            if (s == Stone::empty)
                continue;
            const qsizetype length = label.text.size();
            // Longer text is shrunk to stay inside the stone: with r = 20 one character gets 19,
            // two get 17 and three or more 12.4.
            const double fontSize = length <= 1 ? 0.95 * r : length == 2 ? 0.85 * r : 0.62 * r;
            drawText(p, label.text, at(label.point), fontSize, textOn(s), 600);
        }
    }

    if (numbers) {
        for (const NumberedPoint& number : *numbers) {
            const Stone s = stoneAt(number.point);
            if (s != Stone::empty)
                drawText(p, QString::number(number.step), at(number.point), 0.9 * r, textOn(s), 700);
        }
    }

    if (ghost) {
        // Confines the half opacity to the stone; the ring after it is drawn at full strength.
        p.save();
        p.setOpacity(0.5);
        drawStone(p, at(*ghost), ghostColor, r, dpr);
        p.restore();
        p.setPen(QPen(kAccent, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at(*ghost), 1.08 * r, 1.08 * r);
    }
    p.restore();
}

namespace {

// Index by index: an entry that differs marks the points of both, so a changed order is
// drawn again too (the later of two marks at one point lies on top).
template <typename Entry>
void markChanged(const std::optional<std::vector<Entry>>& now, const std::optional<std::vector<Entry>>& before,
                 const std::function<void(Point)>& mark)
{
    // Stands in for an absent list, so that a list which appears or vanishes marks all of its
    // points.
    static const std::vector<Entry> none;
    const std::vector<Entry>& a = now ? *now : none;
    const std::vector<Entry>& b = before ? *before : none;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i])
            continue;
        if (i < a.size())
            mark(a[i].point);
        if (i < b.size())
            mark(b[i].point);
    }
}

// What the territory estimate draws at a point: nothing, or a black or a white square.
int territoryMark(const BoardPainter& b, int x, int y)
{
    // Repeats the length, 0.25 and empty-point tests of paint and has to change along with them.
    // Reducing the value to a mark means that 0.3 turning into 0.6 needs no redraw, while 0.2
    // turning into 0.3 does.
    const int n = b.board->size();
    if (!b.ownership || b.ownership->size() != static_cast<size_t>(n) * static_cast<size_t>(n))
        return 0;
    const double v = (*b.ownership)[static_cast<size_t>(x + y * n)];
    if (!(std::abs(v) >= 0.25) || b.board->stoneAt(x, y) != Stone::empty)
        return 0;
    return v > 0 ? 1 : -1;
}

}  // namespace

// Null means that the two states cannot be compared point by point and the whole board is to be
// redrawn; an empty list means that nothing visible changed. Points come row by row, each once,
// however many layers marked it.
std::optional<std::vector<Point>> BoardPainter::changedPoints(const BoardPainter& previous) const
{
    if (!board || !previous.board || board->size() != previous.board->size() || board->size() < 1)
        return std::nullopt;
    const int n = board->size();
    std::vector<char> dirty(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
    const std::function<void(Point)> mark = [&](Point p) {
        // Points off the board are dropped here, so the layers can pass theirs on unchecked.
        if (p.x >= 0 && p.y >= 0 && p.x < n && p.y < n)
            dirty[static_cast<size_t>(p.x + p.y * n)] = 1;
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (board->stoneAt(x, y) != previous.board->stoneAt(x, y) || territoryMark(*this, x, y) != territoryMark(previous, x, y))
                mark({x, y});
        }
    }
    // The difference is passed in because a ghost can change colour while its point stays the
    // same. Both points are marked: the old one to erase, the new one to draw.
    const auto markBoth = [&](const std::optional<Point>& a, const std::optional<Point>& b, bool differ) {
        if (!differ)
            return;
        if (a)
            mark(*a);
        if (b)
            mark(*b);
    };
    markBoth(lastMove, previous.lastMove, lastMove != previous.lastMove);
    markBoth(crossPoint, previous.crossPoint, crossPoint != previous.crossPoint);
    markBoth(ghost, previous.ghost, ghost != previous.ghost || (ghost && ghostColor != previous.ghostColor));
    markChanged(suggestions, previous.suggestions, mark);
    markChanged(pinned, previous.pinned, mark);
    markChanged(variation, previous.variation, mark);
    // The ring marks a variation's last stone: another last stone moves it.
    if (variation != previous.variation) {
        // When a variation grows from 3 stones to 4, the first three entries are equal and
        // markChanged skips them. The third still has to lose its ring, so the old and the new
        // last stone are marked here.
        if (variation && !variation->empty())
            mark(variation->back().point);
        if (previous.variation && !previous.variation->empty())
            mark(previous.variation->back().point);
    }
    markChanged(numbers, previous.numbers, mark);
    markChanged(labels, previous.labels, mark);
    std::vector<Point> points;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (dirty[static_cast<size_t>(x + y * n)])
                points.push_back({x, y});
        }
    }
    return points;
}

// Gives a square around the point that holds all that paint draws there. On 19 lines at 1000 by
// 1000, r is 22.5 and the square 68 wide against a cell of 48.9. It therefore reaches into
// neighbouring points, whose drawings must be repainted inside it too.
QRectF BoardPainter::pointArea(QSizeF size, int n, Point p)
{
    const BoardGeometry g = geometry(size, n);
    const double r = 0.46 * g.cell;
    // The stone's sprite is the widest drawing (its shadow's blur); a pixel more for its
    // snap to whole pixels and for antialiasing.
    const double half = spriteHalf(r) + 2;
    const QPointF c = g.origin + QPointF(g.pad + p.x * g.cell, g.pad + p.y * g.cell);
    return QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half);
}

bool BoardPainter::shouldRepaint(const BoardPainter& previous) const
{
    // Separate boards with equal contents count as the same, and so do two absent ones.
    const bool sameBoard = board == previous.board ? true : (board && previous.board && *board == *previous.board);
    auto tied = [](const BoardPainter& b) {
        // Lists what paint reads besides the board; a new layer has to be added here and in
        // changedPoints. The estimate is compared by exact values, so this can be true while
        // changedPoints finds nothing to redraw.
        return std::tie(b.lastMove, b.ghost, b.ghostColor, b.ownership, b.suggestions, b.pinned, b.variation, b.numbers, b.labels, b.crossPoint);
    };
    return !sameBoard || tied(*this) != tied(previous);
}

}  // namespace kavarin
