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

// The shown children in reading order: grouped into rows of those that stand beside the
// topmost one still left, each row left to right.
std::vector<QWidget*> childrenInReadingOrder(const QWidget* parent)
{
    std::vector<QWidget*> left;
    for (QObject* object : parent->children()) {
        auto* w = qobject_cast<QWidget*>(object);
        if (w && !w->isWindow() && !w->isHidden())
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

void collect(const QWidget* parent, std::vector<QWidget*>& stops)
{
    for (QWidget* w : childrenInReadingOrder(parent)) {
        if (takesTab(w))
            stops.push_back(w);
        collect(w, stops);
    }
}

}  // namespace

std::vector<QWidget*> tabStopsInReadingOrder(const QWidget* root)
{
    std::vector<QWidget*> stops;
    if (root && root->isVisible())
        collect(root, stops);
    return stops;
}

bool focusInReadingOrder(QWidget* root, bool next)
{
    const std::vector<QWidget*> stops = tabStopsInReadingOrder(root);
    if (stops.empty())
        return false;
    const auto n = std::ptrdiff_t(stops.size());
    const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
    std::ptrdiff_t index;
    if (at == stops.end())
        index = next ? 0 : n - 1;
    else
        index = ((at - stops.begin()) + (next ? 1 : n - 1)) % n;
    QWidget* target = stops[std::size_t(index)];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget* w = target->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(target, 8, 8);
    }
    return true;
}

}  // namespace kavarin
