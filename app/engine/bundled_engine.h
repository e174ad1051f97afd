#pragma once
// The engine factory the controller holds: the engine bundled beside the program, or the
// fallback in the user's own folder when the program is not bundled.

#include "engine/go_engine.h"

#include <QCoroTask>

#include <memory>

namespace kavarin {

struct EngineSite;
struct EngineTimings;

// Creates the engine; does not start it.
QCoro::Task<std::shared_ptr<GoEngine>> createBundledEngine();
// The same on a given machine and with given clocks (tests).
QCoro::Task<std::shared_ptr<GoEngine>> createBundledEngineFor(EngineSite site, EngineTimings timings);

}  // namespace kavarin
