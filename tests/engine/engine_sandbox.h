#pragma once
// A machine of its own for one engine test: a program folder with "katago_runtime" (the
// fake KataGo as its program, dummy networks), an application support folder and a user
// profile, all in a temporary folder.

#include "engine/bundled_engine.h"
#include "engine/local_katago_engine.h"
#include "platform/platform_paths.h"
#include "support/fake_katago.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace kavarin::testing {

inline void writeFile(const QString& path, const QByteArray& bytes = "dummy")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

inline QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class EngineSandbox {
public:
    // Short analysis clocks, for a fake that prints a line every 20 ms ("interval 20"). The
    // grace for a first line stays long: it ends as soon as the line comes, and a machine too
    // busy to print one within the budget still gets it. A test of a search that prints
    // nothing in time sets its own short grace (kNoLineGraceMs).
    static constexpr int kNoLineGraceMs = 400;
    static EngineTimings fastTimings()
    {
        EngineTimings t;
        t.analysis = {.sliceMs = 20, .graceMs = 60000, .stopReplyLimitMs = 60000};
        t.evaluateBudgetMs = 120;
        t.analyzeBudgetMs = 120;
        t.thoroughBudgetMs = 200;
        return t;
    }

    explicit EngineSandbox(bool installEngine = true)
    {
        site.executableDir = root_.filePath("app");
        site.applicationSupportDir = root_.filePath("support");
        site.userProfileDir = root_.filePath("home");
        site.processorCount = 16;
        QDir().mkpath(site.executableDir);
        QDir().mkpath(site.userProfileDir);
        if (installEngine)
            install(runtime());
    }

    QString runtime() const { return site.executableDir + "/katago_runtime"; }
    QString support(const QString& name) const { return site.applicationSupportDir + '/' + name; }

    // The fake as the engine program of `dir`, with the two networks beside it.
    static void install(const QString& dir, const QString& normal = "models/normal.bin.gz",
                        const QString& human = "models/human.bin.gz")
    {
        QDir().mkpath(dir);
        const QString program = dir + '/' + platform::engineProgramName();
        if (!QFile::exists(program) && !QFile::link(FakeKatago::program(), program))
            throw std::runtime_error("cannot install the fake engine");
        writeFile(dir + '/' + normal);
        writeFile(dir + '/' + human);
    }

    std::shared_ptr<LocalKataGoEngine> create(EngineTimings timings = fastTimings()) const
    {
        auto engine = std::dynamic_pointer_cast<LocalKataGoEngine>(await(createBundledEngineFor(site, std::move(timings))));
        if (!engine)
            throw std::runtime_error("the factory made no local engine");
        return engine;
    }

    EngineSite site;
    FakeKatago fake;

private:
    QTemporaryDir root_;
};

}  // namespace kavarin::testing
