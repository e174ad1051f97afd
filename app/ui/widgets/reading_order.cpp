#include "ui/widgets/reading_order.h"

#include <QApplication>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace kavarin {

namespace {

// A frame that scrolls its content (a column, a dialog's body) is no control: Tab goes past
// it to the controls inside, which it scrolls into view.
bool takesTab(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy() && !qobject_cast<const QScrollArea*>(w);
}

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
    while (!left.empty()) {
        const QRect first = left.front()->geometry();
        // (An empty one, as tall as nothing, stands in a row of its own.)
        std::vector<QWidget*> row{left.front()}, rest;
        for (auto it = left.begin() + 1; it != left.end(); ++it) {
            const QRect g = (*it)->geometry();
            (g.top() <= first.bottom() && g.bottom() >= first.top() ? row : rest).push_back(*it);
        }
        std::stable_sort(row.begin(), row.end(), [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        ordered.insert(ordered.end(), row.begin(), row.end());
        left = std::move(rest);
    }
    return ordered;
}

// The stops in reading order; with `place` among them where it stands, whatever its state.
void collect(const QWidget* parent, std::vector<QWidget*>& stops, const QWidget* place)
{
    for (QWidget* w : childrenInReadingOrder(parent, place)) {
        if (w == place || takesTab(w))
            stops.push_back(w);
        collect(w, stops, place);
    }
}

bool isStop(const QWidget* root, const QWidget* w)
{
    return w->isVisible() && takesTab(w) && root->isAncestorOf(w);
}

QRect rectIn(const QWidget* root, const QWidget* w)
{
    return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

}  // namespace

std::vector<QWidget*> tabStopsInReadingOrder(const QWidget* root)
{
    std::vector<QWidget*> stops;
    if (root && root->isVisible())
        collect(root, stops, nullptr);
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
    collect(root, order, place);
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
    for (QWidget* w = control->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(control, 8, 8);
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
