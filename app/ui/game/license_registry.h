#pragma once
// The licences that the licence page lists. Collectors are added at start and run only
// when a page asks for the entries.

#include <QString>

#include <functional>
#include <vector>

namespace kavarin {

struct LicenseEntry {
    QString packageName;
    QString text;  // paragraphs separated by line breaks
};

class LicenseRegistry {
public:
    using Collector = std::function<std::vector<LicenseEntry>()>;

    static void addLicense(Collector collector);
    // Runs every collector, in the order they were added.
    static std::vector<LicenseEntry> licenses();
};

}  // namespace kavarin
