#pragma once
// Lets queued resumptions and deleteLater run, so that nothing is left waiting when a
// test ends (a network client still alive at exit would outlive the application).

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

namespace kavarin::testing {

inline void drainEvents()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

}  // namespace kavarin::testing
