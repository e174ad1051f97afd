/*
 * Keeps one process-wide list of callbacks and, on request, calls them anew and joins what they
 * return into one list.
 */
#include "ui/game/license_registry.h"

namespace kavarin {

namespace {

// A function-local static is built on first use, so a collector can be added even during static
// initialisation.
std::vector<LicenseRegistry::Collector>& collectors()
{
    static std::vector<LicenseRegistry::Collector> all;
    return all;
}

}  // namespace

void LicenseRegistry::addLicense(Collector collector)
{
    collectors().push_back(std::move(collector));
}

std::vector<LicenseEntry> LicenseRegistry::licenses()
{
    std::vector<LicenseEntry> entries;
    for (const Collector& collect : collectors()) {
        for (LicenseEntry& entry : collect())
            entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace kavarin
