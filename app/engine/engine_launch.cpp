#include "engine/engine_launch.h"

namespace kavarin {

EngineLaunch engineLaunch(const QString& executable, const QStringList& arguments, bool translated)
{
    // Only a translated Mac build would have to ask for the native architecture; no build
    // of this program runs translated.
    Q_UNUSED(translated);
    return {executable, arguments};
}

QCoro::Task<bool> isRosettaTranslated()
{
    co_return false;
}

}  // namespace kavarin
