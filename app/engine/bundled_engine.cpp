/*
 * Chooses between the engine bundled beside the program and the default one that LocalKataGoEngine
 * sets up itself, and returns it as a shared GoEngine.
 */
#include "engine/bundled_engine.h"

#include "engine/engine_bootstrap.h"
#include "engine/local_katago_engine.h"

#include <optional>
#include <utility>

namespace kavarin {

QCoro::Task<std::shared_ptr<GoEngine>> createBundledEngine()
{
    co_return co_await createBundledEngineFor(EngineSite::current(), EngineTimings{});
}

QCoro::Task<std::shared_ptr<GoEngine>> createBundledEngineFor(EngineSite site, EngineTimings timings)
{
    // This has to come before either branch, because both of them move site away.
    const std::optional<EngineFiles> bundled = bundledEngineFiles(site);
    if (!bundled)
        co_return co_await LocalKataGoEngine::createDefault(std::move(site), std::move(timings));
    co_return std::make_shared<LocalKataGoEngine>(bundled->analysisConfig, bundled->playConfig, bundled->humanModel,
                                                  bundled->executable, bundled->model, std::move(site),
                                                  std::move(timings));
}

}  // namespace kavarin
