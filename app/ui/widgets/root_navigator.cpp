/*
 * Keeps the root view in a guarded pointer, which turns null when the view dies, and looks up its
 * window on each call.
 */
#include "ui/widgets/root_navigator.h"

#include <QPointer>
#include <QWidget>

namespace kavarin {

namespace {
QPointer<QWidget> g_rootView;
}  // namespace

QWidget* RootNavigatorKey::currentWindow() const
{
    return g_rootView ? g_rootView->window() : nullptr;
}

void RootNavigatorKey::install(QWidget* rootView)
{
    g_rootView = rootView;
}

RootNavigatorKey& rootNavigatorKey()
{
    static RootNavigatorKey key;
    return key;
}

}  // namespace kavarin
