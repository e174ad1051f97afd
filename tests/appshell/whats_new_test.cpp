/*
 * Checks when WhatsNew shows its notes, which depends on the version stored in last_seen_version
 * and on whether the installation is fresh. Asking also stores the running version, so the same
 * news is not given twice. The comparison of dotted versions behind this is tested separately.
 */
#include "support/temp_profile.h"

#include "appshell/whats_new.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

TEST(WhatsNewTest, NewsOfOneVersionOnceAfterAnUpdate)
{
    // The table's first entry is the newest news and the only one the cases expect, even from
    // 1.1.5.
    const QStringList news122 = WhatsNew::notesTable().front().second;
    ASSERT_EQ(news122.size(), 4);
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        bool freshInstall;
        std::optional<QStringList> notes;
    };
    // Stored text is trimmed, and blank text counts as no file, where freshInstall decides. Text
    // such as abc counts as an old version and so gets the news.
    const std::vector<Case> cases = {
        {"from 1.2.1", "1.2.1", false, news122},
        {"from 1.1.5: only the newest news", " 1.1.5\n", false, news122},
        {"1.2.2 seen", "1.2.2", false, std::nullopt},
        {"no file on a new installation", std::nullopt, true, std::nullopt},
        {"no file on an older installation", std::nullopt, false, news122},
        {"blank file on a new installation", " \n", true, std::nullopt},
        {"from a newer version", "2.0", false, std::nullopt},
        {"unreadable text", "abc", false, news122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProfile profile;
        if (c.stored)
            profile.writeData("last_seen_version", *c.stored);
        EXPECT_EQ(WhatsNew::pendingFor(c.freshInstall), c.notes);
        // The file is brought to 1.2.2 in each case, even down from 2.0 and when there was nothing
        // to show.
        EXPECT_EQ(profile.readData("last_seen_version"), "1.2.2");
        EXPECT_EQ(WhatsNew::pendingFor(false), std::nullopt) << "a second call";
    }
}

TEST(WhatsNewTest, FileFailuresAreSilent)
{
    TempProfile profile;
    const auto blocked = profile.blockDataFolder();
    // With the data folder blocked the result is the same as for a missing file: freshInstall
    // decides.
    EXPECT_EQ(WhatsNew::pendingFor(false), WhatsNew::notesTable().front().second);
    EXPECT_EQ(WhatsNew::pendingFor(true), std::nullopt);
}

TEST(WhatsNewTest, VersionsCompareByNumberedParts)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Parts compare as numbers, and a part that is missing or not a number counts as 0. So 1.2
    // equals 1.2.0, 1.x.3 equals 1.0.3, and 1.10 is above 1.9.
    for (const Case& c : std::vector<Case>{{"1.2", "1.2.0", 0},
                                           {"1.10", "1.9", 1},
                                           {"1.2.1", "1.2.2", -1},
                                           {"1.x.3", "1.0.3", 0},
                                           {"2", "1.9.9", 1},
                                           {"", "0", 0}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(WhatsNew::compareVersions(c.a, c.b), c.order);
        EXPECT_EQ(WhatsNew::compareVersions(c.b, c.a), -c.order);
    }
}
