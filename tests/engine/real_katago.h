#pragma once
// The real KataGo of the opt-in tests: KAVARIN_REAL_KATAGO names the program,
// KAVARIN_REAL_KATAGO_MODEL the normal network and KAVARIN_REAL_KATAGO_HUMAN_MODEL the
// human-imitation network (the normal one stands in when unset).

#include "engine_sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kavarin::testing {

struct RealKataGo {
    QString program = qEnvironmentVariable("KAVARIN_REAL_KATAGO");
    QString model = qEnvironmentVariable("KAVARIN_REAL_KATAGO_MODEL");
    QString human = qEnvironmentVariableIsEmpty("KAVARIN_REAL_KATAGO_HUMAN_MODEL")
                        ? model
                        : qEnvironmentVariable("KAVARIN_REAL_KATAGO_HUMAN_MODEL");
    bool present() const { return !program.isEmpty() && !model.isEmpty(); }

    // The real program and networks as the sandbox's bundled engine.
    void install(EngineSandbox& sandbox) const
    {
        const QString runtime = sandbox.runtime();
        QDir().mkpath(runtime + "/models");
        ASSERT_TRUE(QFile::link(program, runtime + '/' + platform::engineProgramName()));
        ASSERT_TRUE(QFile::link(model, runtime + "/models/normal.bin.gz"));
        ASSERT_TRUE(QFile::link(human, runtime + "/models/human.bin.gz"));
        sandbox.site.processorCount = 2;  // a small thread count keeps a CPU build quick
    }
};

inline const char* const kHowToRun = "set KAVARIN_REAL_KATAGO and KAVARIN_REAL_KATAGO_MODEL to run against a real KataGo";

}  // namespace kavarin::testing
