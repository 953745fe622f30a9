// sdl_monitors_test.cpp: which monitor is Win32's primary, and the
// translation of screen positions by its corner (host/sdl/sdl_monitors.h).
// Needs no display.
#include <gtest/gtest.h>

#include <vector>

#include "sdl_monitors.h"

namespace {

using host::sdl::Monitor;
using host::sdl::ScreenPoint;

// Two 1024x768 monitors side by side, and a third below the first.
constexpr Monitor kLeft = {0, 0, 1024, 768, false};
// Neither this monitor nor kBelow has its corner at (0, 0), so a list of just these two reaches
// the last fallback, the first in the list.
constexpr Monitor kRight = {1024, 0, 1024, 768, false};
constexpr Monitor kBelow = {0, 768, 800, 600, false};

// Marks a copy, so the shared constants stay unmarked and can serve in both kinds of row.
Monitor Primary(Monitor m) {
    m.primary = true;
    return m;
}

struct PrimaryCase {
    const char *name;
    std::vector<Monitor> monitors;
    // An index into monitors in list order, not by position on the desktop; -1 when the list is
    // empty.
    int primary;         // PrimaryMonitor's answer
    ScreenPoint origin;  // PrimaryOrigin's
};

class PrimaryTest : public ::testing::TestWithParam<PrimaryCase> {};

TEST_P(PrimaryTest, IsTheMarkedOneElseTheOneAtTheOriginElseTheFirst) {
    const PrimaryCase &c = GetParam();
    EXPECT_EQ(host::sdl::PrimaryMonitor(c.monitors), c.primary);
    const ScreenPoint origin = host::sdl::PrimaryOrigin(c.monitors);
    EXPECT_EQ(origin.x, c.origin.x);
    EXPECT_EQ(origin.y, c.origin.y);
}

// The list order is varied against the layout: unmarked {kRight, kLeft} gives index 1, since kLeft
// sits at (0, 0), while {Primary(kRight), kLeft} gives 0. GoogleTest needs each row's name to be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, PrimaryTest,
    ::testing::Values(
        PrimaryCase{"NoMonitor", {}, -1, {0, 0}},
        PrimaryCase{"OneMarked", {Primary(kLeft)}, 0, {0, 0}},
        PrimaryCase{"OneUnmarked", {kLeft}, 0, {0, 0}},
        PrimaryCase{"MarkedOnTheLeft", {Primary(kLeft), kRight}, 0, {0, 0}},
        PrimaryCase{"MarkedOnTheRight", {kLeft, Primary(kRight)}, 1, {1024, 0}},
        PrimaryCase{"MarkedOnTheRightListedFirst", {Primary(kRight), kLeft}, 0, {1024, 0}},
        PrimaryCase{"MarkedBelow", {kLeft, kRight, Primary(kBelow)}, 2, {0, 768}},
        PrimaryCase{"UnmarkedTheOneAtTheOrigin", {kRight, kLeft}, 1, {0, 0}},
        PrimaryCase{"UnmarkedNoneAtTheOriginTheFirst", {kRight, kBelow}, 0, {1024, 0}}),
    [](const auto &p) { return std::string(p.param.name); });

struct PointCase {
    const char *name;
    // The primary's corner in native coordinates, the point Win32 calls (0, 0).
    ScreenPoint origin;
    ScreenPoint win32;
    ScreenPoint native;
};

class TranslationTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(TranslationTest, GoesBothWaysByThePrimarysCorner) {
    const PointCase &c = GetParam();
    const ScreenPoint native = host::sdl::Win32ToNative(c.win32, c.origin);
    EXPECT_EQ(native.x, c.native.x);
    EXPECT_EQ(native.y, c.native.y);
    // Starts from the table's native point rather than the result above, so errors in the two
    // directions cannot cancel out.
    const ScreenPoint back = host::sdl::NativeToWin32(c.native, c.origin);
    EXPECT_EQ(back.x, c.win32.x);
    EXPECT_EQ(back.y, c.win32.y);
}

// Native is win32 plus origin on each axis: with origin (0, 768), (10, -700) becomes (10, 68), and
// subtracting the origin leads back.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslationTest,
    ::testing::Values(PointCase{"PrimaryAtTheOrigin", {0, 0}, {5, 27}, {5, 27}},
                      PointCase{"PrimaryOnTheRightItsCorner", {1024, 0}, {0, 0}, {1024, 0}},
                      PointCase{"PrimaryOnTheRightTheClientArea", {1024, 0}, {5, 27}, {1029, 27}},
                      // The monitor on the primary's left lies at negative Win32 x, as on Windows.
                      PointCase{"PrimaryOnTheRightLeftMonitor", {1024, 0}, {-1024, 100}, {0, 100}},
                      PointCase{"PrimaryBelow", {0, 768}, {10, -700}, {10, 68}}),
    [](const auto &p) { return std::string(p.param.name); });

}  // namespace
