#include "window_placement.h"

#include <gtest/gtest.h>

using namespace kavarin::host;

TEST(WindowPlacement, CentredAtTheTopOfTheWorkArea)
{
    struct Case {
        std::optional<WorkArea> work;
        double dpi;
        int frameW, frameH;
        Placement expected;
    };
    const Case cases[] = {
        {WorkArea{0, 0, 1920, 1040}, 96, 16, 39, {228, 0, 1464, 979, 1448, 940}},
        {WorkArea{0, 0, 1366, 728}, 96, 16, 39, {76, 0, 1213, 728, 1197, 689}},
        // Linux: logical units, no frame known before the first show.
        {WorkArea{0, 27, 2560, 1413}, 96, 0, 0, {556, 27, 1448, 940, 1448, 940}},
        // A work area on a second monitor to the left, at 144 DPI.
        {WorkArea{-2880, 0, 2880, 1560}, 144, 24, 59, {-1692, 0, 1464, 979, 1448, 940}},
        {std::nullopt, 120, 20, 49, {10, 10, 1280, 720, 1264, 680}},
    };
    for (const Case& c : cases) {
        const Placement p = computePlacement({c.work, c.dpi, c.frameW, c.frameH});
        SCOPED_TRACE(::testing::Message() << "work " << (c.work ? c.work->width : 0) << " dpi " << c.dpi);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
        EXPECT_EQ(p.clientWidth, c.expected.clientWidth);
        EXPECT_EQ(p.clientHeight, c.expected.clientHeight);
    }
}

TEST(WindowPlacement, NeverStartsBelowTheMinimumUnlessTheScreenIsSmaller)
{
    // 1366 x 728 at 120 DPI with a 20 x 49 frame leaves 1076 x 543 logical units of room:
    // the width starts at its natural 1051 -> at least 900, the height gives way to 543.
    const PlacementInput laptop{WorkArea{0, 0, 1366, 728}, 120, 20, 49};
    EXPECT_EQ(minimumClientSize(laptop), (Size{900, 543}));
    const Placement p = computePlacement(laptop);
    EXPECT_GE(p.clientWidth, 900);
    EXPECT_EQ(p.clientHeight, 543);

    // A tiny screen: the minimum itself gives way in both directions.
    const PlacementInput tiny{WorkArea{0, 0, 800, 600}, 96, 0, 0};
    EXPECT_EQ(minimumClientSize(tiny), (Size{800, 600}));
    EXPECT_EQ(computePlacement(tiny).clientWidth, 800);
    EXPECT_EQ(computePlacement(tiny).x, 0);

    EXPECT_EQ(minimumClientSize({WorkArea{0, 0, 1920, 1040}, 96, 16, 39}), (Size{900, 680}));
    EXPECT_EQ(minimumClientSize({std::nullopt, 96, 0, 0}), kMinimumClientSize);
}
