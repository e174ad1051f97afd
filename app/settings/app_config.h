#pragma once
// The optional "config.json" of the data folder: the backend origin, the web site origin
// and the default cloud voice. Static state only; UI thread only.
//
// The program loads it once at start-up, before any service starts, so that no request
// meant for a configured backend (nor its login token) ever goes to the built-in one.
// The getters never load: before load() they answer the built-in defaults.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kavarin {

class AppConfig {
public:
    // Reads "config.json" once per run; later calls return at once. A missing file leaves
    // the defaults silently; any other failure (no data folder, unreadable file, invalid
    // JSON, a top level that is not an object) is logged as "AppConfig 读取失败：" + error
    // and counts as loaded too. Never throws. Synchronous, like Qt's file calls.
    static void load();
    static bool isLoaded();

    // The value of a key when it is a JSON string of at least one character, used exactly
    // as written; none otherwise.
    static std::optional<QString> str(const QString& key);

    // "backend_url", else the built-in backend origin.
    static QString backendUrl();
    // "site_url", else the built-in site origin.
    static QString siteUrl();
    // "volc_tts_speaker", else "zh_female_cancan_uranus_bigtts".
    static QString volcTtsSpeaker();

    // The origins this build was made with (CMake cache values). The update feed always
    // uses the built-in backend origin.
    static QString builtInBackendUrl();
    static QString builtInSiteUrl();

    // Forgets what was read so that a test can load another file. Not used by the program.
    static void resetForTesting();
};

}  // namespace kavarin
