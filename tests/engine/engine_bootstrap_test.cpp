// The engine's files and config texts: the bundled engine and the fallback, the play and
// analysis configs, the thread setting.
#include "engine/engine_bootstrap.h"
#include "engine_sandbox.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// The settings a config makes, in order (commented and empty lines left out).
QStringList activeKeys(const QString& text)
{
    // The key must stand at the start of its line, after spaces or tabs at most. "#" is not among
    // them, so "# numEigenThreadsPerModel = 2" does not match, while "  numEigenThreadsPerModel=3"
    // gives its key without the spaces.
    static const QRegularExpression setting(QStringLiteral(R"(^[ \t]*([A-Za-z0-9_]+)[ \t]*=)"));
    QStringList keys;
    for (const QString& line : text.split(u'\n')) {
        // The anchor lets a line give one key at most, so an "=" inside a value adds none.
        if (const QRegularExpressionMatch m = setting.match(line); m.hasMatch())
            keys.append(m.captured(1));
    }
    return keys;
}

// KataGo refuses to start on a config that sets a key twice.
void expectEveryKeyOnce(const QString& text)
{
    const QStringList keys = activeKeys(text);
    for (const QString& key : keys)
        EXPECT_EQ(keys.count(key), 1) << key.toStdString() << " in\n" << text.toStdString();
}

// KataGo's own example config, as installed beside it.
QString example(const char* name)
{
    const QString text = readFile(QStringLiteral(KATAGO_FIXTURES "/") + QLatin1String(name));
    // readFile gives an empty string for a file it cannot open, so this also catches a missing
    // fixture. It is an EXPECT because GoogleTest's ASSERT macros return without a value and do
    // not compile in a function that returns one.
    EXPECT_FALSE(text.isEmpty()) << name;
    return text;
}

// Gives whole lines, so the callers compare value, spacing and quotes as well as the key. Each
// line goes through activeKeys alone and the full key is compared, so asking for "logSearchInfo"
// does not find "logSearchInfoForChosenMove". A key that is not set gives an empty list, and one
// set twice gives two lines.
QStringList linesSetting(const QString& text, const QString& key)
{
    QStringList found;
    for (const QString& line : text.split(u'\n')) {
        if (activeKeys(line) == QStringList{key})
            found.append(line);
    }
    return found;
}

}  // namespace

TEST(EngineConfig, ThreadCount)
{
    // The three values fit half the processors, but no fewer than four threads: 16 gives 8, while
    // 6 would give 3 and 1 would give 0, and both are raised to 4.
    EXPECT_EQ(eigenThreadCount(16), 8);
    EXPECT_EQ(eigenThreadCount(6), 4);
    EXPECT_EQ(eigenThreadCount(1), 4);

    // The commented line and the active one are both emptied but keep their line breaks, which
    // leaves the two empty lines before "foo = 1". The blank lines at the end are dropped and the
    // new setting is added as the last line.
    const QString patched =
        withEigenThreads("rules = chinese\n# numEigenThreadsPerModel = 2\n  numEigenThreadsPerModel=3\nfoo = 1\n \n\n", 8);
    EXPECT_EQ(patched, "rules = chinese\n\n\nfoo = 1\nnumEigenThreadsPerModel = 8\n");
    // A second pass gives the same text with the new number: the old line, emptied at the end, is
    // trimmed away, so repeated patching adds no blank lines.
    EXPECT_EQ(withEigenThreads(patched, 4), "rules = chinese\n\n\nfoo = 1\nnumEigenThreadsPerModel = 4\n");
}

TEST(EngineConfig, PlayConfigWithoutATemplateIsTheBuiltInText)
{
    const QString text = withEigenThreads(playConfigText(std::nullopt, "/s", "/s/katago_home"), 4);
    EXPECT_TRUE(text.startsWith("logDir = \"/s/gtp_logs\"\nlogToStderr = false\n"));
    EXPECT_TRUE(text.endsWith("chosenMoveTemperature = 0.70\nnnCacheSizePowerOfTwo = 17\n\n"
                              "homeDataDir = \"/s/katago_home\"\nnumEigenThreadsPerModel = 4\n"));
    // The middle of the text is checked by its keys alone. Comparing the list also pins their
    // order and would show a key set twice.
    EXPECT_EQ(activeKeys(text),
              QStringList({"logDir", "logToStderr", "logAllGTPCommunication", "logSearchInfo", "rules", "allowResignation",
                           "resignThreshold", "resignConsecTurns", "maxVisits", "numSearchThreads", "humanSLProfile",
                           "humanSLChosenMoveProp", "humanSLChosenMoveIgnorePass", "humanSLChosenMovePiklLambda",
                           "chosenMoveTemperatureEarly", "chosenMoveTemperature", "nnCacheSizePowerOfTwo",
                           "homeDataDir", "numEigenThreadsPerModel"}));
}

TEST(EngineConfig, PlayConfigFromTheHumanExampleKeepsThisProgramsRulesAndLogsLittle)
{
    const QString source = example("gtp_human5k_example.cfg");
    // The example must say true here; otherwise the false values expected below could come from
    // the example itself and would not show that the text was changed.
    ASSERT_EQ(linesSetting(source, "logAllGTPCommunication"), QStringList{"logAllGTPCommunication = true"});
    ASSERT_EQ(linesSetting(source, "logSearchInfo"), QStringList{"logSearchInfo = true"});
    const QString text = withEigenThreads(playConfigText(source, "/s", "/s/katago_home"), 4);
    expectEveryKeyOnce(text);
    EXPECT_EQ(linesSetting(text, "rules"), QStringList{"rules = chinese"});
    EXPECT_EQ(linesSetting(text, "logAllGTPCommunication"), QStringList{"logAllGTPCommunication = false"});
    EXPECT_EQ(linesSetting(text, "logSearchInfo"), QStringList{"logSearchInfo = false"});
    EXPECT_EQ(linesSetting(text, "logSearchInfoForChosenMove"), QStringList{"logSearchInfoForChosenMove = false"});
    EXPECT_EQ(linesSetting(text, "homeDataDir"), QStringList{"homeDataDir = \"/s/katago_home\""});
    EXPECT_TRUE(linesSetting(text, "delayMoveScale").isEmpty());
    EXPECT_TRUE(linesSetting(text, "delayMoveMax").isEmpty());
    EXPECT_EQ(linesSetting(text, "logDir"), QStringList{"logDir = \"/s/gtp_logs\""});
    EXPECT_EQ(linesSetting(text, "humanSLProfile"), QStringList{"humanSLProfile = preaz_5k"});
    EXPECT_EQ(linesSetting(text, "numEigenThreadsPerModel"), QStringList{"numEigenThreadsPerModel = 4"});

    // A user's own copy that names a home of its own still gets one home.
    const QString edited = playConfigText(source + "homeDataDir = /elsewhere\n# homeDataDir = /commented\n", "/s", "/h");
    expectEveryKeyOnce(edited);
    EXPECT_EQ(linesSetting(edited, "homeDataDir"), QStringList{"homeDataDir = \"/h\""});
}

TEST(EngineConfig, AnalysisConfigFromKataGosExample)
{
    const QString source = example("gtp_example.cfg");
    ASSERT_TRUE(source.contains("\n# reportAnalysisWinratesAs = SIDETOMOVE\n"));
    const QString text = withEigenThreads(analysisConfigText(source, "/s", "/s/katago_home"), 4);
    expectEveryKeyOnce(text);
    EXPECT_EQ(linesSetting(text, "logDir"), QStringList{"logDir = \"/s/analysis_logs\""});
    EXPECT_EQ(linesSetting(text, "rules"), QStringList{"rules = chinese"});
    EXPECT_EQ(linesSetting(text, "logAllGTPCommunication"), QStringList{"logAllGTPCommunication = false"});
    EXPECT_EQ(linesSetting(text, "logSearchInfo"), QStringList{"logSearchInfo = false"});
    EXPECT_EQ(linesSetting(text, "reportAnalysisWinratesAs"), QStringList{"reportAnalysisWinratesAs = BLACK"});
    EXPECT_EQ(text.count("reportAnalysisWinratesAs"), 1);  // the commented one emptied too
    EXPECT_EQ(linesSetting(text, "homeDataDir"), QStringList{"homeDataDir = \"/s/katago_home\""});
    EXPECT_EQ(linesSetting(text, "numEigenThreadsPerModel"), QStringList{"numEigenThreadsPerModel = 4"});

    // A copy that reports white's side, or names a home, gets black's side and our home.
    const QString edited = analysisConfigText(
        source + "reportAnalysisWinratesAs = WHITE\n  #  reportAnalysisWinratesAs = SIDETOMOVE\nhomeDataDir = /x\n", "/s",
        "/h");
    expectEveryKeyOnce(edited);
    EXPECT_EQ(linesSetting(edited, "reportAnalysisWinratesAs"), QStringList{"reportAnalysisWinratesAs = BLACK"});
    // count searches the raw text, comments included, where linesSetting sees active lines only.
    // One hit means that the example's commented line, the added WHITE line and the indented
    // comment left nothing behind.
    EXPECT_EQ(edited.count("reportAnalysisWinratesAs"), 1);
    EXPECT_EQ(linesSetting(edited, "homeDataDir"), QStringList{"homeDataDir = \"/h\""});

    const QString builtIn = analysisConfigText(std::nullopt, "/s", "/s/katago_home");
    expectEveryKeyOnce(builtIn);
    EXPECT_TRUE(builtIn.startsWith("logDir = \"/s/analysis_logs\"\nlogToStderr = false\n"));
    EXPECT_TRUE(builtIn.endsWith("\nreportAnalysisWinratesAs = BLACK\nhomeDataDir = \"/s/katago_home\"\n"));
    // The thread setting is not among the 19, as withEigenThreads has not run on this text.
    EXPECT_EQ(activeKeys(builtIn).size(), 19);
}

// KataGo ends an unquoted value at "#", so a data folder with one in its name would send
// the logs and the engine's home elsewhere; every path goes in quotes, escaped.
TEST(EngineConfig, PathsAreQuoted)
{
    // quoted has the opening quote and the escaped folder but no closing quote, because each check
    // below adds the rest of the path and then closes it. "#" stays as it is inside the quotes, a
    // quote gets a backslash in front and a backslash becomes two.
    const struct {
        QString dir;
        QString quoted;
    } cases[] = {
        {"/home/棋手/.kavarin#2", "\"/home/棋手/.kavarin#2"},
        {"/tmp/a \"b\" c", "\"/tmp/a \\\"b\\\" c"},
        {"/tmp/back\\slash", "\"/tmp/back\\\\slash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.toStdString());
        const QString home = c.dir + "/katago_home";
        const QString homeLine = "homeDataDir = " + c.quoted + "/katago_home\"";
        const QString play = playConfigText(std::nullopt, c.dir, home);
        EXPECT_EQ(linesSetting(play, "logDir"), QStringList{"logDir = " + c.quoted + "/gtp_logs\""});
        EXPECT_EQ(linesSetting(play, "homeDataDir"), QStringList{homeLine});
        const QString fromExample = playConfigText(example("gtp_human5k_example.cfg"), c.dir, home);
        EXPECT_EQ(linesSetting(fromExample, "logDir"), QStringList{"logDir = " + c.quoted + "/gtp_logs\""});
        EXPECT_EQ(linesSetting(fromExample, "homeDataDir"), QStringList{homeLine});
        const QString analysis = analysisConfigText(std::nullopt, c.dir, home);
        EXPECT_EQ(linesSetting(analysis, "logDir"), QStringList{"logDir = " + c.quoted + "/analysis_logs\""});
        EXPECT_EQ(linesSetting(analysis, "homeDataDir"), QStringList{homeLine});
        // Here the second argument is the log folder itself, not its parent. The template has no
        // home, so one is added after an empty line.
        const QString bundled = bundledPlayConfigText("logDir = x\n", c.dir + "/katago_logs", home);
        EXPECT_EQ(bundled, "logDir = " + c.quoted + "/katago_logs\"\n\n" + homeLine + "\n");
    }
}

TEST(EngineConfig, BundledPlayTemplate)
{
    // logDir and the first homeDataDir are replaced where they stand. The second homeDataDir is
    // emptied and leaves its line break, hence the empty line at the end.
    const QString with = bundledPlayConfigText("a = 1\nlogDir = x\nhomeDataDir = /old\nb = 2\nhomeDataDir = /again\n",
                                               "/s/katago_logs", "/s/katago_home");
    EXPECT_EQ(with, "a = 1\nlogDir = \"/s/katago_logs\"\nhomeDataDir = \"/s/katago_home\"\nb = 2\n\n");
    // A template without logDir gets none, while a missing homeDataDir is added.
    const QString without = bundledPlayConfigText("a = 1\n", "/s/katago_logs", "/s/katago_home");
    EXPECT_EQ(without, "a = 1\n\nhomeDataDir = \"/s/katago_home\"\n");
}

TEST(EngineFactory, BundledEngineWritesItsPlayConfigFromTheTemplate)
{
    EngineSandbox sandbox;
    // The template lies beside the engine program; the finished config goes to the application
    // support folder, with full paths for the logs and the home and the other lines kept.
    writeFile(sandbox.runtime() + "/kavarin_gtp.cfg", "logDir = gtp_logs\nrules = chinese\n");
    sandbox.create();
    EXPECT_EQ(readFile(sandbox.support("kavarin_gtp.cfg")),
              "logDir = \"" + sandbox.support("katago_logs") + "\"\nrules = chinese\n\nhomeDataDir = \"" +
                  sandbox.support("katago_home") + "\"\n");
    EXPECT_TRUE(QFileInfo(sandbox.support("katago_logs")).isDir());
    EXPECT_TRUE(QFileInfo(sandbox.support("katago_home")).isDir());

    // Without a template the factory writes nothing; the start writes the config.
    EngineSandbox bare;
    bare.create();
    EXPECT_FALSE(QFile::exists(bare.support("kavarin_gtp.cfg")));
}

TEST(EngineFactory, FallsBackToTheUsersOwnEngine)
{
    // false leaves the runtime folder without a program, so the factory has to look further, in
    // the user's .katago folder.
    EngineSandbox sandbox(false);
    const QString kata = sandbox.site.userProfileDir + "/.katago";
    // The text names the folders the user can put it in, and where the README tells how.
    const QString guide = "README 的「Installing KataGo on Linux」一节";
    EXPECT_EQ(failureOf(createBundledEngineFor(sandbox.site, {})),
              "未找到 AI 引擎程序 katago（已查找：" + sandbox.runtime() + "、" + kata + "）。安装方法见 " + guide + "。");
    // The site lists the program's path, but the text names its folder.
    sandbox.site.systemPrograms = {"/usr/local/bin/katago"};
    EXPECT_EQ(failureOf(createBundledEngineFor(sandbox.site, {})),
              "未找到 AI 引擎程序 katago（已查找：" + sandbox.runtime() + "、" + kata + "、/usr/local/bin）。安装方法见 " + guide + "。");

    // The program found: every missing network at once, in Chinese, with its whole path.
    const QString human = kata + "/models/b18c384nbt-humanv0.bin.gz";
    const QString normal = kata + "/models/normal.bin.gz";
    // install writes two networks in any case; giving both the same unused name puts the program
    // in place with neither expected network beside it.
    EngineSandbox::install(kata, "models/unused.bin.gz", "models/unused.bin.gz");
    EXPECT_EQ(failureOf(createBundledEngineFor(sandbox.site, {})),
              "找到了 AI 引擎程序，但缺少 KataGo 神经网络：普通网络、人类风格网络。应放在：普通网络 " + normal + "；人类风格网络 " +
                  human + "。下载方法见 " + guide + "。");
    writeFile(human);
    EXPECT_EQ(failureOf(createBundledEngineFor(sandbox.site, {})),
              "找到了 AI 引擎程序，但缺少 KataGo 神经网络：普通网络。应放在：普通网络 " + normal + "。下载方法见 " + guide + "。");
    QFile::remove(human);
    writeFile(normal);
    EXPECT_EQ(failureOf(createBundledEngineFor(sandbox.site, {})),
              "找到了 AI 引擎程序，但缺少 KataGo 神经网络：人类风格网络。应放在：人类风格网络 " + human + "。下载方法见 " + guide + "。");
    QFile::remove(normal);
    writeFile(human);

    // A package manager's network folder serves when the user has no normal network.
    const QString share = sandbox.site.userProfileDir + "/share";
    writeFile(share + "/kata1-b18c384nbt.txt");
    writeFile(share + "/kata1-b18c384nbt-s9.bin.gz");
    // The first folder does not exist; the search must pass over it and go on to the next.
    sandbox.site.systemShareDirs = {sandbox.site.userProfileDir + "/missing", share};
    EXPECT_EQ(failureOf(createBundledEngineFor(sandbox.site, {})), "<no failure>");

    writeFile(kata + "/models/normal.bin.gz");
    auto engine = std::dynamic_pointer_cast<LocalKataGoEngine>(await(createBundledEngineFor(sandbox.site, {})));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->status(), EngineStatus::stopped);
    EXPECT_EQ(engine->playProcess().logPath(), kata + "/gtp_play.log");
}

// The texts of a missing engine name only folders this platform searches.
TEST(EngineFactory, SearchesOnlyThisPlatformsFolders)
{
    const EngineSite site = EngineSite::current();
    for (const QString& place : site.systemPrograms + site.systemShareDirs)
        EXPECT_FALSE(place.contains("homebrew")) << place.toStdString();
#if defined(Q_OS_LINUX)
    EXPECT_EQ(site.systemPrograms, QStringList{"/usr/local/bin/katago"});
    EXPECT_TRUE(site.systemShareDirs.isEmpty());
#endif
}

TEST(EngineFactory, StartChecksTheProgramAndNetworksFirst)
{
    // Makes a new engine from the sandbox as it is now and returns the text its start fails with.
    // create() succeeds although networks are missing from the runtime folder, so the check under
    // test is the one in start(); the engine must stay stopped and the fake must have recorded
    // nothing under "play".
    const auto startFailure = [](const EngineSandbox& sandbox) {
        auto engine = sandbox.create();
        try {
            await(engine->start());
        } catch (const GoEngineException& e) {
            EXPECT_EQ(engine->status(), EngineStatus::stopped);
            EXPECT_TRUE(sandbox.fake.received("play").isEmpty());
            return e.message();
        }
        return QStringLiteral("<no failure>");
    };
    EngineSandbox sandbox;
    const QString lead = "找到了 AI 引擎程序，但缺少 KataGo 神经网络：";
    const QString guide = "。下载方法见 README 的「Installing KataGo on Linux」一节。";
    QFile::remove(sandbox.runtime() + "/models/human.bin.gz");
    EXPECT_EQ(startFailure(sandbox), lead + "人类风格网络。应放在：人类风格网络 " + sandbox.runtime() + "/models/human.bin.gz" + guide);
    QFile::remove(sandbox.runtime() + "/models/normal.bin.gz");
    EXPECT_EQ(startFailure(sandbox), lead + "普通网络、人类风格网络。应放在：普通网络 " + sandbox.runtime() +
                                         "/models/normal.bin.gz；人类风格网络 " + sandbox.runtime() + "/models/human.bin.gz" + guide);

    auto engine = sandbox.create();
    // The program goes only after create(), so that the factory still chooses the runtime folder.
    // Both networks are missing too by now, so the text also shows that the program is checked
    // before them.
    QFile::remove(sandbox.runtime() + '/' + platform::engineProgramName());
    try {
        await(engine->start());
        // Without this, a start that succeeded would pass the test, as the check of the text
        // stands in the handler.
        ADD_FAILURE() << "started without a program";
    } catch (const GoEngineException& e) {
        EXPECT_EQ(e.message(), "找不到 AI 引擎：" + sandbox.runtime() + '/' + platform::engineProgramName());
    }
}
