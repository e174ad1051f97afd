#include "ui/widgets/reading_order.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace kavarin {

namespace {

// A frame that scrolls its content (a column, a dialog's body) is no control: Tab goes past
// it to the controls inside, which it scrolls into view.
bool takesTab(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy() && !qobject_cast<const QScrollArea*>(w);
}

QRect rectIn(const QWidget* root, const QWidget* w)
{
    return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

// What of w its parents up to root (and root itself) leave in view, in root's coordinates.
QRect shownPart(const QWidget* root, const QWidget* w)
{
    QRect part = rectIn(root, w) & root->rect();
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        part &= rectIn(root, p);
    return part;
}

// The frame whose content `w` is (w its viewport), if any.
QScrollArea* frameOf(const QWidget* w)
{
    auto* frame = qobject_cast<QScrollArea*>(w->parentWidget());
    return frame && frame->viewport() == w ? frame : nullptr;
}

// How far one scroll bar moves the content for a span [from, from + size) to stand inside
// [low, high] with a margin: no further than needed, centred where it does not fit, never past
// the bar's ends. Returns the content's move (positive: down or right) and the bar's value.
std::pair<int, int> scrollFor(const QScrollBar* bar, int from, int size, int low, int high)
{
    constexpr int kMargin = 8;
    int move = 0;
    if (size + 2 * kMargin > high - low)
        move = (low + high) / 2 - (from + size / 2);
    else if (from < low + kMargin)
        move = low + kMargin - from;
    else if (from + size > high - kMargin)
        move = high - kMargin - (from + size);
    const int value = std::clamp(bar->value() - move, bar->minimum(), bar->maximum());
    return {bar->value() - value, value};
}

// The content's move that brings `rect` (in root's coordinates, inside frame's viewport) as
// far into what shows of the viewport as the frame's scroll bars go, with the bars' values.
struct Scroll {
    QPoint move;
    int horizontal = 0;
    int vertical = 0;
};
Scroll scrollInto(const QWidget* root, const QScrollArea* frame, const QRect& rect)
{
    const QRect part = shownPart(root, frame->viewport());
    const auto [dx, h] = scrollFor(frame->horizontalScrollBar(), rect.left(), rect.width(), part.left(), part.right() + 1);
    const auto [dy, v] = scrollFor(frame->verticalScrollBar(), rect.top(), rect.height(), part.top(), part.bottom() + 1);
    return {QPoint(dx, dy), h, v};
}

}  // namespace

// A drawer closed over the panel it holds, a row pushed below its card's edge: no stop while
// its middle is cut away (a sliver left above an edge shows nothing one could read). Inside a
// frame that scrolls, where the control would stand once Tab scrolled it into the part of the
// frame that shows (a list the drawer cuts in half keeps its last rows out of reach).
bool outOfView(const QWidget* root, const QWidget* control)
{
    // Only what root holds is cut by root's own parts (root itself, whatever holds it, is not).
    if (!root || !control || control == root || !root->isAncestorOf(control))
        return false;
    QRect shown = rectIn(root, control);
    if (shown.isEmpty())
        return true;
    QPoint middle = shown.center();
    for (const QWidget* p = control->parentWidget(); p != root; p = p->parentWidget()) {
        if (const QScrollArea* frame = frameOf(p)) {
            const QPoint move = scrollInto(root, frame, rectIn(root, control)).move;
            shown.translate(move);
            middle += move;
        }
        shown &= rectIn(root, p);
        if (!shown.contains(middle))
            return true;
    }
    return !(shown & root->rect()).contains(middle);
}

namespace {

// The shown children in reading order (with `place` and the hidden ones holding it): grouped
// into rows of those that stand beside the topmost one still left, each row left to right.
std::vector<QWidget*> childrenInReadingOrder(const QWidget* parent, const QWidget* place)
{
    std::vector<QWidget*> left;
    for (QObject* object : parent->children()) {
        auto* w = qobject_cast<QWidget*>(object);
        if (w && !w->isWindow() && (!w->isHidden() || (place && (w == place || w->isAncestorOf(place)))))
            left.push_back(w);
    }
    std::stable_sort(left.begin(), left.end(), [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    std::vector<QWidget*> ordered;
    ordered.reserve(left.size());
    std::vector<bool> placed(left.size(), false);
    std::size_t next = 0;
    while (next < left.size()) {
        const QRect first = left[next]->geometry();
        placed[next] = true;
        // (An empty one, as tall as nothing, stands in a row of its own.)
        std::vector<QWidget*> row{left[next]};
        // Those below the first one's lower edge stand in later rows: a long list's rows are
        // looked at once each, not again for every row above them.
        for (std::size_t i = next + 1; i < left.size() && left[i]->y() <= first.bottom(); ++i) {
            const QRect g = left[i]->geometry();
            if (!placed[i] && g.bottom() >= first.top()) {
                row.push_back(left[i]);
                placed[i] = true;
            }
        }
        std::stable_sort(row.begin(), row.end(), [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        ordered.insert(ordered.end(), row.begin(), row.end());
        while (next < left.size() && placed[next])
            ++next;
    }
    return ordered;
}

// The stops in reading order; with `place` among them where it stands, whatever its state.
void collect(const QWidget* root, const QWidget* parent, std::vector<QWidget*>& stops, const QWidget* place)
{
    for (QWidget* w : childrenInReadingOrder(parent, place)) {
        if (w == place || (takesTab(w) && !outOfView(root, w)))
            stops.push_back(w);
        collect(root, w, stops, place);
    }
}

bool isStop(const QWidget* root, const QWidget* w)
{
    return w->isVisible() && takesTab(w) && root->isAncestorOf(w) && !outOfView(root, w);
}

}  // namespace

std::vector<QWidget*> tabStopsInReadingOrder(const QWidget* root)
{
    std::vector<QWidget*> stops;
    if (root && root->isVisible())
        collect(root, root, stops, nullptr);
    return stops;
}

QWidget* stopFrom(const QWidget* root, const QWidget* place, bool next)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (!place || !root->isAncestorOf(place)) {
        const std::vector<QWidget*> stops = tabStopsInReadingOrder(root);
        return stops.empty() ? nullptr : (next ? stops.front() : stops.back());
    }
    std::vector<QWidget*> order;
    collect(root, root, order, place);
    // What now stands where the control stood has taken its place (a stop button for the
    // play button, the signed-in account for the sign-in).
    if (!place->isVisible() || !place->isEnabled()) {
        const QPoint centre = rectIn(root, place).center();
        for (QWidget* w : order)
            if (w != place && isStop(root, w) && rectIn(root, w).contains(centre))
                return w;
    }
    // On from where it stood, else back (never round to the top: the keyboard would start
    // again from the screen's first control).
    const auto at = std::find(order.begin(), order.end(), place);
    if (at == order.end()) {
        const std::vector<QWidget*> stops = tabStopsInReadingOrder(root);
        return stops.empty() ? nullptr : (next ? stops.front() : stops.back());
    }
    for (auto it = next ? at + 1 : at; next ? it != order.end() : it != order.begin();) {
        QWidget* w = next ? *it++ : *--it;
        if (w != place && isStop(root, w))
            return w;
    }
    for (auto it = next ? at : at + 1; next ? it != order.begin() : it != order.end();) {
        QWidget* w = next ? *--it : *it++;
        if (w != place && isStop(root, w))
            return w;
    }
    return nullptr;
}

void scrollIntoView(const QWidget* root, QWidget* control)
{
    // Into the part of each frame that shows, not merely the frame: a drawer may cut it.
    for (QWidget* w = control->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (const QScrollArea* frame = frameOf(w)) {
            const Scroll scroll = scrollInto(root, frame, rectIn(root, control));
            frame->horizontalScrollBar()->setValue(scroll.horizontal);
            frame->verticalScrollBar()->setValue(scroll.vertical);
        }
    }
}

bool focusInReadingOrder(QWidget* root, bool next)
{
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = nullptr;
    if (focus && root->isAncestorOf(focus) && !isStop(root, focus)) {
        target = stopFrom(root, focus, next);
    } else {
        const std::vector<QWidget*> stops = tabStopsInReadingOrder(root);
        if (stops.empty())
            return false;
        const auto n = std::ptrdiff_t(stops.size());
        const auto at = std::find(stops.begin(), stops.end(), focus);
        std::ptrdiff_t index;
        if (at == stops.end())
            index = next ? 0 : n - 1;
        else
            index = ((at - stops.begin()) + (next ? 1 : n - 1)) % n;
        target = stops[std::size_t(index)];
    }
    if (!target)
        return false;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    scrollIntoView(root, target);
    return true;
}

}  // namespace kavarin
