/*
 * Finds the engine program and its networks on a given EngineSite and prepares the config files
 * that go with them. There are two routes: bundledEngineFiles looks beside the program,
 * findUserEngine in the user's folder and the system places, and both return an EngineFiles. The
 * config texts are built by functions that take and return strings, while ensurePlayConfig and
 * writeAnalysisConfig pick the source text, create the folders and write the result. A missing
 * engine or network is reported as a GoEngineException with a Chinese message.
 */
#include "engine/engine_bootstrap.h"

#include "platform/platform_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace kavarin {

namespace {

// Used when no example config is found. playConfigText adds no rules or logging overrides to it,
// so those values have to be right here, and the first line must keep its exact "logDir = " start
// to be redirected.
const QString kBuiltinPlayConfig = QStringLiteral(
    "logDir = gtp_logs\n"
    "logToStderr = false\n"
    "logAllGTPCommunication = false\n"
    "logSearchInfo = false\n"
    "rules = chinese\n"
    "allowResignation = true\n"
    "resignThreshold = -0.99\n"
    "resignConsecTurns = 20\n"
    "maxVisits = 40\n"
    "numSearchThreads = 4\n"
    "humanSLProfile = rank_3d\n"
    "humanSLChosenMoveProp = 1.0\n"
    "humanSLChosenMoveIgnorePass = true\n"
    "humanSLChosenMovePiklLambda = 100000000\n"
    "chosenMoveTemperatureEarly = 0.85\n"
    "chosenMoveTemperature = 0.70\n"
    "nnCacheSizePowerOfTwo = 17\n");

const QString kBuiltinAnalysisConfig = QStringLiteral(
    "logDir = analysis_logs\n"
    "logToStderr = false\n"
    "logAllGTPCommunication = false\n"
    "logSearchInfo = false\n"
    "rules = chinese\n"
    "allowResignation = false\n"
    "resignThreshold = -0.99\n"
    "resignConsecTurns = 20\n"
    "maxVisits = 500\n"
    "ponderingEnabled = false\n"
    "maxTimePondering = 60.0\n"
    "lagBuffer = 1.0\n"
    "numSearchThreads = 4\n"
    "searchFactorAfterOnePass = 0.50\n"
    "searchFactorAfterTwoPass = 0.25\n"
    "nnCacheSizePowerOfTwo = 18\n"
    "nnMutexPoolSizePowerOfTwo = 14\n"
    "reportAnalysisWinratesAs = BLACK\n");

QString readConfig(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw GoEngineException(QStringLiteral("读取引擎配置失败：%1（%2）").arg(path, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

void writeConfig(const QString& path, const QString& text)
{
    // QSaveFile writes to a temporary file and commit() puts it in place, so a failed write leaves
    // the earlier config whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        throw GoEngineException(QStringLiteral("写入引擎配置失败：%1（%2）").arg(path, f.errorString()));
}

std::optional<QString> firstExisting(const QStringList& paths)
{
    // The order of the list is the priority; a folder with a matching name does not count.
    for (const QString& p : paths) {
        if (QFileInfo(p).isFile())
            return p;
    }
    return std::nullopt;
}

// A path as a config value. KataGo reads an unquoted value only up to a "#" (a data folder
// named "围棋#2" would send its logs to "围棋"), so every path goes in double quotes, with
// KataGo's backslash escapes for a quote or a backslash inside.
QString quotedPath(const QString& path)
{
    QString escaped = QDir::fromNativeSeparators(path);
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // in front of a quote would be doubled too and the quote would end the value.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

// f changes a line in place. A cleared line stays as an empty one, and a line break at the end of
// the text is kept.
template <typename F>
QString mapLines(const QString& text, F&& f)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        f(line);
    return lines.join(u'\n');
}

// The prefix must match exactly: "logDir=x" or an indented line stays as it is, and without a
// matching line nothing is added.
QString replaceLinesStartingWith(const QString& text, const QString& prefix, const QString& replacement)
{
    return mapLines(text, [&](QString& line) {
        if (line.startsWith(prefix))
            line = replacement;
    });
}

// A line that sets `key`; with `commentedToo` also one commented out with "#".
QRegularExpression settingOf(const QString& key, bool commentedToo)
{
    // Only blanks may stand between the key and the "=", so a longer key that merely starts with
    // the same letters does not match.
    return QRegularExpression(QStringLiteral(R"(^[ \t]*%1[ \t]*%2[ \t]*=)")
                                  .arg(commentedToo ? QStringLiteral("#?") : QString(), QRegularExpression::escape(key)));
}

// KataGo refuses to start when a key is set twice, so a setting we add goes in only after
// every earlier one is emptied.
QString emptySettings(const QString& text, const QString& key, bool commentedToo)
{
    const QRegularExpression setting = settingOf(key, commentedToo);
    return mapLines(text, [&](QString& line) {
        if (setting.match(line).hasMatch())
            line.clear();
    });
}

void patchEigenThreads(const QString& path, int processors)
{
    try {
        writeConfig(path, withEigenThreads(readConfig(path), eigenThreadCount(processors)));
    } catch (const GoEngineException&) {
        // The engine still runs with its own thread default.
    }
}

// Earlier entries win: the folder beside the program, the user's .katago folder, then the system
// share folders, where the file may go by another name.
QStringList configCandidates(const EngineSite& site, const QString& bundledName, const QString& sharedName)
{
    QStringList paths = {site.executableDir + QStringLiteral("/katago_runtime/") + bundledName,
                         site.userProfileDir + QStringLiteral("/.katago/") + bundledName};
    for (const QString& dir : site.systemShareDirs)
        paths.append(dir + QStringLiteral("/configs/") + sharedName);
    return paths;
}

// None means that no candidate exists; one that exists but cannot be read throws instead of giving
// way to the next.
std::optional<QString> readFirstExisting(const QStringList& paths)
{
    const std::optional<QString> path = firstExisting(paths);
    if (!path)
        return std::nullopt;
    return readConfig(*path);
}

}  // namespace

EngineSite EngineSite::current()
{
    EngineSite site{
        .executableDir = platform::executableDir(),
        .applicationSupportDir = platform::applicationSupportDir(),
        .userProfileDir = platform::userProfileDir(),
        .processorCount = platform::processorCount(),
    };
#if defined(Q_OS_MACOS)
    // Homebrew's two prefixes.
    site.systemPrograms = {QStringLiteral("/opt/homebrew/bin/katago"), QStringLiteral("/usr/local/bin/katago")};
    site.systemShareDirs = {QStringLiteral("/opt/homebrew/opt/katago/share/katago"),
                            QStringLiteral("/usr/local/opt/katago/share/katago")};
#elif !defined(Q_OS_WIN)
    // A program installed by hand; no package of it brings networks to a known folder.
    site.systemPrograms = {QStringLiteral("/usr/local/bin/katago")};
#endif
    return site;
}

const QString& missingNetworksLead()
{
    static const QString lead = QStringLiteral("找到了 AI 引擎程序，但缺少 KataGo 神经网络：");
    return lead;
}

QString networkName(EngineNetwork network)
{
    return network == EngineNetwork::normal ? QStringLiteral("普通网络") : QStringLiteral("人类风格网络");
}

QString engineInstallGuide()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("README 的 KataGo 安装说明");
#else
    return QStringLiteral("README 的「Installing KataGo on Linux」一节");
#endif
}

QString missingNetworksText(const std::vector<MissingNetwork>& missing)
{
    QStringList names, places;
    for (const MissingNetwork& m : missing) {
        names << networkName(m.network);
        places << networkName(m.network) + QStringLiteral(" ") + QDir::toNativeSeparators(m.path);
    }
    return missingNetworksLead() + names.join(QStringLiteral("、")) + QStringLiteral("。应放在：") +
           places.join(QStringLiteral("；")) + QStringLiteral("。下载方法见 ") + engineInstallGuide() + QStringLiteral("。");
}

// The result depends on the config's folder alone: /u/.katago/kavarin_gtp.cfg gives
// /u/.katago/katago_home, so play and analysis configs kept side by side share one data folder.
QString homeDataDirOf(const QString& configPath)
{
    return QFileInfo(configPath).path() + QStringLiteral("/katago_home");
}

QString userEngineDirOf(const QString& userProfileDir)
{
    return userProfileDir + QStringLiteral("/.katago");
}

// Half the processors, but at least four: 16 gives 8, while 6 would give 3 and is raised to 4.
int eigenThreadCount(int processors)
{
    return std::max(4, processors / 2);
}

QString withEigenThreads(const QString& text, int n)
{
    QString patched = emptySettings(text, QStringLiteral("numEigenThreadsPerModel"), true);
    // Keeps the file from growing when it is patched again: the earlier setting at its end has
    // just been emptied, the blank lines left behind are cut here, and the same line is appended
    // once more.
    while (!patched.isEmpty() && patched.back().isSpace())
        patched.chop(1);
    return patched + QStringLiteral("\nnumEigenThreadsPerModel = %1\n").arg(n);
}

QString bundledPlayConfigText(const QString& templateText, const QString& logDir, const QString& homeDir)
{
    QString text =
        replaceLinesStartingWith(templateText, QStringLiteral("logDir = "), QStringLiteral("logDir = ") + quotedPath(logDir));
    const QRegularExpression home = settingOf(QStringLiteral("homeDataDir"), false);
    bool replaced = false;
    // The first homeDataDir line is rewritten where it stands and later ones are blanked, so the
    // key is set once. A commented-out line does not match; if there is no other, the setting is
    // appended below.
    text = mapLines(text, [&](QString& line) {
        if (!home.match(line).hasMatch())
            return;
        line = replaced ? QString() : QStringLiteral("homeDataDir = ") + quotedPath(homeDir);
        replaced = true;
    });
    if (!replaced)
        text += QStringLiteral("\nhomeDataDir = ") + quotedPath(homeDir) + u'\n';
    return text;
}

QString playConfigText(const std::optional<QString>& exampleText, const QString& configDir, const QString& homeDir)
{
    QString text = replaceLinesStartingWith(exampleText.value_or(kBuiltinPlayConfig), QStringLiteral("logDir = "),
                                            QStringLiteral("logDir = ") + quotedPath(configDir + QStringLiteral("/gtp_logs")));
    QString overrides;
    if (exampleText) {
        // KataGo's human-play example counts by territory, delays its moves and logs every
        // command and search into a folder nobody prunes; this program counts by area, a
        // delay would read as a slow machine, and the channel keeps its own log.
        for (const char* key : {"rules", "delayMoveScale", "delayMoveMax", "logAllGTPCommunication", "logSearchInfo"})
            text = emptySettings(text, QString::fromLatin1(key), false);
        // Puts back the emptied rules and logging keys with this program's values. The two delay
        // keys are not set again.
        overrides = QStringLiteral("rules = chinese\nlogAllGTPCommunication = false\nlogSearchInfo = false\n");
    }
    text = emptySettings(text, QStringLiteral("homeDataDir"), false);
    return text + u'\n' + overrides + QStringLiteral("homeDataDir = ") + quotedPath(homeDir) + u'\n';
}

QString analysisConfigText(const std::optional<QString>& templateText, const QString& configDir, const QString& homeDir)
{
    QString text = templateText.value_or(kBuiltinAnalysisConfig);
    text = replaceLinesStartingWith(text, QStringLiteral("logDir = "),
                                    QStringLiteral("logDir = ") + quotedPath(configDir + QStringLiteral("/analysis_logs")));
    // This and the logging replacements below act only on lines that are present; a template
    // without them gets none added.
    text = replaceLinesStartingWith(text, QStringLiteral("rules = "), QStringLiteral("rules = chinese"));
    text = replaceLinesStartingWith(text, QStringLiteral("logAllGTPCommunication = "),
                                    QStringLiteral("logAllGTPCommunication = false"));
    text = replaceLinesStartingWith(text, QStringLiteral("logSearchInfo = "), QStringLiteral("logSearchInfo = false"));
    // This key is added even when the template lacks it or has it commented out, so winrates are
    // reported from black's side whatever the source text was.
    text = emptySettings(text, QStringLiteral("reportAnalysisWinratesAs"), true) +
           QStringLiteral("\nreportAnalysisWinratesAs = BLACK\n");
    text = emptySettings(text, QStringLiteral("homeDataDir"), false);
    // No line break is needed in front: the text still ends with the one after BLACK, since
    // emptying a line keeps the breaks.
    return text + QStringLiteral("homeDataDir = ") + quotedPath(homeDir) + u'\n';
}

// Creates the play config once and then keeps it: in an existing file only the thread setting is
// rewritten, so other edits survive. Read and write errors are thrown while creating, but
// swallowed by patchEigenThreads while patching.
void ensurePlayConfig(const QString& playConfig, const EngineSite& site)
{
    if (!QFileInfo::exists(playConfig)) {
        const QString dir = QFileInfo(playConfig).path();
        // QSaveFile does not create folders, so this one must exist before writeConfig runs.
        QDir().mkpath(dir);
        const std::optional<QString> example =
            readFirstExisting(configCandidates(site, QStringLiteral("gtp_human5k_example.cfg"),
                                               QStringLiteral("gtp_human5k_example.cfg")));
        const QString home = homeDataDirOf(playConfig);
        QDir().mkpath(home);
        writeConfig(playConfig,
                    withEigenThreads(playConfigText(example, dir, home), eigenThreadCount(site.processorCount)));
        return;
    }
    patchEigenThreads(playConfig, site.processorCount);
}

// Unlike the play config, this file is rebuilt from its source on each call, so changes made in it
// by hand are lost.
void writeAnalysisConfig(const QString& analysisConfig, const EngineSite& site)
{
    const QString dir = QFileInfo(analysisConfig).path();
    QDir().mkpath(dir);
    const std::optional<QString> source =
        readFirstExisting(configCandidates(site, QStringLiteral("default_gtp.cfg"), QStringLiteral("gtp_example.cfg")));
    const QString home = homeDataDirOf(analysisConfig);
    QDir().mkpath(home);
    writeConfig(analysisConfig,
                withEigenThreads(analysisConfigText(source, dir, home), eigenThreadCount(site.processorCount)));
}

EngineFiles findUserEngine(const EngineSite& site)
{
    const QString kata = userEngineDirOf(site.userProfileDir);
    // The program in the user's own folder wins over the system ones. If there is none at all, the
    // search ends before the networks are looked at.
    const std::optional<QString> program =
        firstExisting(QStringList{kata + u'/' + platform::engineProgramName()} + site.systemPrograms);
    if (!program) {
        // Where the user can put it: the folder beside the program first, then their own.
        QStringList looked{QDir::toNativeSeparators(site.executableDir + QStringLiteral("/katago_runtime")),
                           QDir::toNativeSeparators(kata)};
        for (const QString& path : site.systemPrograms)
            looked.append(QDir::toNativeSeparators(QFileInfo(path).path()));
        throw GoEngineException(QStringLiteral("未找到 AI 引擎程序 %1（已查找：%2）。安装方法见 %3。")
                                    .arg(platform::engineProgramName(), looked.join(QStringLiteral("、")), engineInstallGuide()));
    }
    const QString human = kata + QStringLiteral("/models/b18c384nbt-humanv0.bin.gz");
    // The normal network may also come from a system share folder; the human one is looked for in
    // the user's folder only.
    std::optional<QString> normal = firstExisting({kata + QStringLiteral("/models/normal.bin.gz")});
    for (const QString& dir : site.systemShareDirs) {
        // The break further down leaves only the inner loop; this one ends the outer loop once a
        // network is known.
        if (normal)
            break;
        // Sorted by name, so the first of several matching networks is taken.
        for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
            const QString path = file.filePath();
            if (path.contains(QStringLiteral("kata1")) && path.endsWith(QStringLiteral(".bin.gz"))) {
                normal = path;
                break;
            }
        }
    }
    // Both networks are checked before either is reported: the user fetches them at once.
    std::vector<MissingNetwork> missing;
    if (!normal)
        missing.push_back({EngineNetwork::normal, kata + QStringLiteral("/models/normal.bin.gz")});
    if (!QFileInfo(human).isFile())
        missing.push_back({EngineNetwork::human, human});
    if (!missing.empty())
        throw GoEngineException(missingNetworksText(missing));
    // program and normal hold values here, because the throws above cover the cases where they do
    // not. The two configs are only named, not created. The order is program, normal network,
    // human network, play config, analysis config.
    return EngineFiles{*program, *normal, human, kata + QStringLiteral("/kavarin_gtp.cfg"),
                       kata + QStringLiteral("/kavarin_analysis.cfg")};
}

// The program file alone decides whether the bundle is used; the network paths are returned
// without a look at the disk.
std::optional<EngineFiles> bundledEngineFiles(const EngineSite& site)
{
    const QString engineDir = site.executableDir + QStringLiteral("/katago_runtime");
    const QString executable = engineDir + u'/' + platform::engineProgramName();
    if (!QFileInfo(executable).isFile())
        return std::nullopt;

    const QString support = site.applicationSupportDir;
    const QString logDir = support + QStringLiteral("/katago_logs");
    const QString playConfig = support + QStringLiteral("/kavarin_gtp.cfg");
    // mkpath creates missing parents too, so the support folder exists by the time the play config
    // is written into it.
    QDir().mkpath(logDir);
    QDir().mkpath(homeDataDirOf(playConfig));
    const QString playTemplate = engineDir + QStringLiteral("/kavarin_gtp.cfg");
    // The play config is written anew from the bundled template on each call, so edits to the copy
    // in the support folder do not last. Without a template, a file already there is left alone.
    if (QFileInfo(playTemplate).isFile())
        writeConfig(playConfig, bundledPlayConfigText(readConfig(playTemplate), logDir, homeDataDirOf(playConfig)));
    return EngineFiles{executable, engineDir + QStringLiteral("/models/normal.bin.gz"),
                       engineDir + QStringLiteral("/models/human.bin.gz"), playConfig,
                       support + QStringLiteral("/kavarin_analysis.cfg")};
}

}  // namespace kavarin
