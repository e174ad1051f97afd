#pragma once
// Where the engine's files are, and the two KataGo config files written before it starts:
// the engine bundled beside the program, the fallback in the user's own folder, the play
// and analysis config texts and the thread setting.

#include "engine/engine_launch.h"
#include "engine/go_engine.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kavarin {

// Where the engine's files are looked for and written on this machine.
struct EngineSite {
    QString executableDir;          // holds the bundled "katago_runtime"
    QString applicationSupportDir;  // the bundled engine's configs, home and logs
    QString userProfileDir;         // holds ".katago", the fallback installation
    int processorCount = 1;
    // How far below the program the engine's processes run (0: as the program).
    int engineNiceness = kEngineNiceness;
    // A KataGo installed by a package manager: its program, and the folders that hold its
    // networks and, under "configs", its example configs. Only places that exist on this
    // platform: the texts of a missing engine name them.
    QStringList systemPrograms;
    QStringList systemShareDirs;

    static EngineSite current();
};

// The networks the engine needs, by what they are for.
enum class EngineNetwork { normal, human };

// A network that is not where it is looked for.
struct MissingNetwork {
    EngineNetwork network;
    QString path;
};

// The failure text when the program is there but networks are not: every missing network
// at once, by its Chinese name and with its whole path, and where the README says how to
// get them. It begins with missingNetworksLead().
QString missingNetworksText(const std::vector<MissingNetwork>& missing);
const QString& missingNetworksLead();
// "普通网络", "人类风格网络".
QString networkName(EngineNetwork network);
// The README's part that tells how to install KataGo and its networks.
QString engineInstallGuide();

// The engine's files, as the constructor of LocalKataGoEngine takes them.
struct EngineFiles {
    QString executable;
    QString model;
    QString humanModel;
    QString playConfig;
    QString analysisConfig;
};
// The engine bundled beside the program ("katago_runtime"), its play config written from
// the bundled template when there is one; none when no program is bundled there.
std::optional<EngineFiles> bundledEngineFiles(const EngineSite& site);
// The fallback in the user's ".katago" folder (or a package manager's folders); throws
// GoEngineException when the program or a network is missing.
EngineFiles findUserEngine(const EngineSite& site);

// The config's folder + "/katago_home": KataGo's home folder and the first-start marker's.
QString homeDataDirOf(const QString& configPath);
// The user profile folder + "/.katago": the fallback installation, which keeps its configs
// and logs there too.
QString userEngineDirOf(const QString& userProfileDir);
int eigenThreadCount(int processors);
// The text with every thread setting (also commented ones) emptied and one set to n at the end.
QString withEigenThreads(const QString& text, int n);

// The bundled play template made into the play config.
QString bundledPlayConfigText(const QString& templateText, const QString& logDir, const QString& homeDir);
// The play config written when there is none: from KataGo's human-play example (with this
// program's rules and no move delay) or, without one, the built-in text.
QString playConfigText(const std::optional<QString>& exampleText, const QString& configDir, const QString& homeDir);
// The analysis config from a template or, without one, the built-in text.
QString analysisConfigText(const std::optional<QString>& templateText, const QString& configDir,
                           const QString& homeDir);

// Writes the play config when it does not exist, the analysis config always, and the
// thread count into both. Read or write failures of the configs throw GoEngineException;
// a failure to set the thread count is ignored.
void ensurePlayConfig(const QString& playConfig, const EngineSite& site);
void writeAnalysisConfig(const QString& analysisConfig, const EngineSite& site);

}  // namespace kavarin
