#include "app_globals.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace kavarin {

namespace {
std::vector<std::weak_ptr<const void>>& endingEngines()
{
    static std::vector<std::weak_ptr<const void>> engines;
    return engines;
}
}  // namespace

void noteEngineEnding(std::weak_ptr<const void> engine)
{
    endingEngines().push_back(std::move(engine));
}

void whenEnginesEnded(int limitMs, std::function<void()> done)
{
    auto* timer = new QTimer;
    QElapsedTimer clock;
    clock.start();
    // Checked on the loop, never at once: the engines of a view being destroyed right now
    // are noted only while its children go.
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, limitMs, done = std::move(done)] {
        std::erase_if(endingEngines(), [](const std::weak_ptr<const void>& e) { return e.expired(); });
        if (!endingEngines().empty() && !clock.hasExpired(limitMs))
            return;
        timer->stop();
        timer->deleteLater();
        done();
    });
    timer->start();
}

}  // namespace kavarin
