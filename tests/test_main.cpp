// Shared entry point of the test executables: the program's own (offscreen) application
// object, with its guard against escaping exceptions, then GoogleTest.
#include "main.h"
#include "platform/token_vault.h"
#include "support/test_budget.h"

#include <gtest/gtest.h>

// The suite's limit under ctest, in seconds (each suite's executable defines it).
extern const int kavarinSuiteSeconds;

int main(int argc, char** argv)
{
    kavarin::testing::startTestBudget(kavarinSuiteSeconds);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test may read or write the real user's keyring: login tokens go to the test's file.
    kavarin::platform::setSystemKeyringEnabled(false);
    kavarin::KavarinApplication app(argc, argv);
    // The faces the program draws in, as it sets them up at start.
    kavarin::preferSimplifiedChineseFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
