/*
 * Keeps the Tab stop on one usable cell by giving it StrongFocus and the others ClickFocus.
 * current_ is that cell's index; sync() settles it and applies the policies, and the event filter
 * on the cells reacts to focus changes, cell state changes and keys. With no usable cell current_
 * is -1 and Tab passes the grid by.
 */
#include "ui/widgets/choice_grid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

namespace kavarin {

ChoiceGrid::ChoiceGrid(std::vector<QAbstractButton*> cells, int columns, std::function<int()> chosen, QObject* parent)
    : QObject(parent), columns_(columns), chosen_(std::move(chosen))
{
    for (QAbstractButton* cell : cells) {
        cells_.emplace_back(cell);
        cell->installEventFilter(this);
    }
    sync();
}

bool ChoiceGrid::usable(int index) const
{
    if (index < 0 || index >= int(cells_.size()))
        return false;
    // The cast gives null for a deleted cell and for one already past its button destructor.
    const auto* cell = qobject_cast<const QAbstractButton*>(cells_[std::size_t(index)].data());
    return cell && cell->isEnabled() && !cell->isHidden() && !cell->text().isEmpty();
}

void ChoiceGrid::sync()
{
    const bool inside = [&] {
        for (const auto& cell : cells_)
            if (cell && cell->hasFocus())
                return true;
        return false;
    }();
    // While a cell has the focus, a change of the choice does not pull the stop away from the
    // user.
    if (!inside) {
        const int chosen = chosen_ ? chosen_() : -1;
        if (usable(chosen))
            current_ = chosen;
    }
    if (!usable(current_)) {
        current_ = -1;
        for (int i = 0; i < int(cells_.size()) && current_ < 0; ++i)
            if (usable(i))
                current_ = i;
    }
    for (int i = 0; i < int(cells_.size()); ++i)
        if (cells_[std::size_t(i)])
            cells_[std::size_t(i)]->setFocusPolicy(i == current_ ? Qt::StrongFocus : Qt::ClickFocus);
}

// Skips unusable cells in the direction of by, which must not be 0: with 7 columns, Down from 10
// tries 17, then 24. Finding none, it returns from.
int ChoiceGrid::step(int from, int by) const
{
    for (int i = from + by; i >= 0 && i < int(cells_.size()); i += by)
        if (usable(i))
            return i;
    return from;
}

void ChoiceGrid::moveTo(int index)
{
    if (!usable(index))
        return;
    // Set before setFocus(), so the FocusIn that follows finds current_ already right.
    current_ = index;
    sync();
    cells_[std::size_t(index)]->setFocus(Qt::OtherFocusReason);
}

bool ChoiceGrid::eventFilter(QObject* watched, QEvent* event)
{
    const auto at = std::find_if(cells_.begin(), cells_.end(), [watched](const QPointer<QWidget>& cell) { return cell.data() == watched; });
    if (at == cells_.end())
        return false;
    const int index = int(at - cells_.begin());
    switch (event->type()) {
    case QEvent::FocusIn:
        if (usable(index) && index != current_) {
            current_ = index;
            sync();
        }
        break;
    case QEvent::EnabledChange:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        // (After the change: the cell's own handling comes first.)
        QMetaObject::invokeMethod(this, &ChoiceGrid::sync, Qt::QueuedConnection);
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Number pad arrows carry KeypadModifier; other modifiers leave the key to the cell.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        int to = -1;
        switch (key->key()) {
        case Qt::Key_Left: to = step(index, -1); break;
        case Qt::Key_Right: to = step(index, 1); break;
        case Qt::Key_Up: to = step(index, -columns_); break;
        case Qt::Key_Down: to = step(index, columns_); break;
        case Qt::Key_Home: to = step(-1, 1); break;
        // With no usable cell this gives the cell count, which moveTo() refuses.
        case Qt::Key_End: to = step(int(cells_.size()), -1); break;
        default: return false;
        }
        if (to >= 0)
            moveTo(to);
        // Swallowed even when nothing moved, or the button would handle the arrow itself.
        return true;
    }
    default:
        break;
    }
    return false;
}

}  // namespace kavarin
