#pragma once
// Whether the news of this version is to be shown once at start, and which notes. The data
// folder's "last_seen_version" holds the version whose news was last considered. Static;
// UI thread only.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kavarin {

class WhatsNew {
public:
    // The notes of each version with news, newest first.
    static const std::vector<std::pair<QString, QStringList>>& notesTable();

    // The notes to show now, or none. Records this version as seen in any case, so that the
    // next call gives none. A new installation (DeviceService::freshInstall()) without a
    // recorded version sees no news. Never throws; file failures are silent.
    static std::optional<QStringList> pendingFor();
    static std::optional<QStringList> pendingFor(bool freshInstall);

    // Compares dotted versions part by part as whole numbers, a missing or non-numeric part
    // counting as 0: negative, 0 or positive ("1.2" equals "1.2.0", "1.10" is above "1.9").
    static int compareVersions(const QString& a, const QString& b);
};

}  // namespace kavarin
