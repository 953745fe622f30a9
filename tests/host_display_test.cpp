// host_display_test.cpp: what the host does to the display, over the fake
// backend:
//   - display modes: the exact-size rule, and a mode in force while the
//     popup is shown;
//   - a display whose mode may not be switched (over a link): the size it
//     shows alone granted, and the refusal said once on standard error;
//   - the cursor counter;
//   - the screen saver, held while a shown window refuses it.
// Windows themselves: host_window_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_test.h"
#include "win32/state.h"

// ---- Display modes ----------------------------------------------------------------

struct ModeCase {
    const char *name;
    host::native::DisplayInfo display;
    int width, height, bits;
    bool accepted;
};

host::native::DisplayInfo Display(int depth, bool fixed,
                                  std::vector<host::native::DisplayMode> modes,
                                  bool present = true) {
    host::native::DisplayInfo d = testing_support::DisplayWithModes(std::move(modes), depth);
    d.depthFixed = fixed;
    d.present = present;
    return d;
}

// The display as the SDL backend describes one reached over the network.
host::native::DisplayInfo ModeFixed(host::native::DisplayInfo d) {
    d.modeFixed = "reached over the network";
    return d;
}

class DisplayAcceptsTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DisplayAcceptsTest, FollowsTheExactSizeRule) {
    const ModeCase &c = GetParam();
    EXPECT_EQ(host::win32::DisplayAccepts(c.display, c.width, c.height, c.bits, nullptr),
              c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DisplayAcceptsTest,
    ::testing::Values(
        ModeCase{"ExactSizeFixedDeeperDepth", Display(24, true, {{1024, 768, 24}, {800, 600, 24}}),
                 800, 600, 16, true},
        ModeCase{"ExactSizeFixedSameDepth", Display(16, true, {{800, 600, 16}}), 800, 600, 16,
                 true},
        ModeCase{"FixedShallowerDepth", Display(8, true, {{800, 600, 8}}), 800, 600, 16, false},
        ModeCase{"SizeMissingEvenIfLargerExists", Display(24, true, {{1024, 768, 24}}), 800, 600,
                 16, false},
        ModeCase{"ChangeableDepthNeedsExactDepth", Display(24, false, {{800, 600, 24}}), 800, 600,
                 16, false},
        ModeCase{"ChangeableDepthExact", Display(24, false, {{800, 600, 24}, {800, 600, 16}}), 800,
                 600, 16, true},
        ModeCase{"NoDisplay", Display(24, true, {{800, 600, 24}}, false), 800, 600, 16, false}),
    testing_support::CaseName());

DEVMODEA ModeRequest(DWORD width, DWORD height, DWORD bits) {
    DEVMODEA dm;
    std::memset(&dm, 0, sizeof(dm));
    dm.dmSize = sizeof(dm);
    dm.dmPelsWidth = width;
    dm.dmPelsHeight = height;
    dm.dmBitsPerPel = bits;
    dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    return dm;
}

TEST_F(HostTest, ModeIsInForceWhileThePopupIsShownAndRestoredAtOnce) {
    static_assert(sizeof(DEVMODEA) == 148);
    DEVMODEA dm = ModeRequest(800, 600, 16);
    ASSERT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    HWND w = MakeTestWindow(WS_POPUP);
    EXPECT_EQ(fake::CurrentMode(), nullptr) << "nothing shown yet";
    ShowWindow(w, SW_SHOW);
    ASSERT_NE(fake::CurrentMode(), nullptr);
    EXPECT_EQ(fake::CurrentMode()->width, 800);
    EXPECT_EQ(fake::CurrentMode()->height, 600);
    ASSERT_EQ(fake::Windows().size(), 1u);
    EXPECT_TRUE(fake::Windows()[0].fullscreen);
    EXPECT_EQ(fake::Windows()[0].x, 0);
    EXPECT_EQ(fake::Windows()[0].y, 0);
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(fake::CurrentMode(), nullptr);
    EXPECT_FALSE(fake::Windows()[0].fullscreen);
}

// Each request is for 800x600 at 16 bits, which the display offering that size
// would grant, but for what the row changes.
TEST_F(HostTest, ModeRequestsTheDisplayLacksAreRefused) {
    const host::native::DisplayInfo offered = Display(24, true, {{800, 600, 24}});
    constexpr WORD kWhole = sizeof(DEVMODEA);
    constexpr DWORD kAllFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    struct {
        const char *name;
        host::native::DisplayInfo display;
        WORD size;
        DWORD fields;
        LONG result;
    } const cases[] = {
        {"SizeNotOffered", Display(24, true, {{1024, 768, 24}}), kWhole, kAllFields,
         DISP_CHANGE_BADMODE},
        {"NoDisplay", Display(24, true, {{800, 600, 24}}, false), kWhole, kAllFields,
         DISP_CHANGE_FAILED},
        {"RecordTooShort", offered, 20, kAllFields, DISP_CHANGE_BADMODE},
        {"WidthOnly", offered, kWhole, DM_BITSPERPEL | DM_PELSWIDTH, DISP_CHANGE_BADMODE},
        {"HeightOnly", offered, kWhole, DM_BITSPERPEL | DM_PELSHEIGHT, DISP_CHANGE_BADMODE},
        {"ModeFixedOverALink", ModeFixed(Display(24, true, {{1024, 768, 24}})), kWhole, kAllFields,
         DISP_CHANGE_BADMODE},
    };
    for (const auto &c : cases) {
        fake::SetDisplay(c.display);
        DEVMODEA dm = ModeRequest(800, 600, 16);
        dm.dmSize = c.size;
        dm.dmFields = c.fields;
        EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), c.result) << c.name;
    }
    EXPECT_EQ(fake::ModeSwitches(), 0);
    fake::SetDisplay(offered);
    DEVMODEA granted = ModeRequest(800, 600, 16);
    EXPECT_EQ(ChangeDisplaySettingsA(&granted, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
}

// The display reached over a link shows 1024x768 and may not be switched.
// Each row is one request after the last, in order: the size it shows is
// granted, any other refused, and the first refusal alone says why.
TEST_F(HostTest, ModeFixedDisplayGrantsOnlyTheModeItShowsAndSaysWhyOnce) {
    const std::string why =
        "the X server at DISPLAY=localhost:10.0 is reached over the network; a switched mode "
        "could not be given back if the link dropped";
    // First a display that lacks the size but may be switched: it refuses
    // without a word.
    fake::SetDisplay(Display(24, true, {{1024, 768, 24}}));
    DEVMODEA lacking = ModeRequest(800, 600, 16);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ChangeDisplaySettingsA(&lacking, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    fake::SetDisplay(Display(24, true, {{1024, 768, 24}, {800, 600, 24}, {640, 480, 24}}));
    fake::SetDisplayModeFixed(why);
    struct {
        const char *name;
        DWORD width, height;
        LONG result;
        bool said;
    } const requests[] = {
        {"TheSizeShown", 1024, 768, DISP_CHANGE_SUCCESSFUL, false},
        {"FirstOther", 800, 600, DISP_CHANGE_BADMODE, true},
        {"SecondOther", 640, 480, DISP_CHANGE_BADMODE, false},
        {"TheSizeShownAgain", 1024, 768, DISP_CHANGE_SUCCESSFUL, false},
    };
    for (const auto &r : requests) {
        DEVMODEA dm = ModeRequest(r.width, r.height, 16);
        testing::internal::CaptureStderr();
        const LONG result = ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_EQ(said, r.said ? "pyramid: " + why + "\n" : "") << r.name;
        EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL) << r.name;
    }
}

// ---- Cursor -------------------------------------------------------------------------

TEST_F(HostTest, ShowCursorKeepsTheDisplayCounter) {
    struct {
        BOOL show;
        int count;
        bool visible;
    } const steps[] = {{FALSE, -1, false}, {FALSE, -2, false}, {TRUE, -1, false},
                       {TRUE, 0, true},    {TRUE, 1, true},    {FALSE, 0, true}};
    EXPECT_TRUE(fake::CursorVisible());
    for (const auto &step : steps) {
        EXPECT_EQ(ShowCursor(step.show), step.count);
        EXPECT_EQ(fake::CursorVisible(), step.visible) << step.count;
    }
}

// ---- Power management ---------------------------------------------------------------

TEST_F(HostTest, ScreenSaverIsHeldOnlyWhileAShownWindowSwallowsTheRequest) {
    HWND w = MakeTestWindow();
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_FALSE(fake::ScreenSaverHeld()) << "no window shown";

    ShowWindow(w, SW_SHOW);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_FALSE(fake::ScreenSaverHeld()) << "DefWindowProcA lets it run";
    EXPECT_GT(testing_support::PowerRequests(), 0);

    ProcOverrides()[WM_SYSCOMMAND] = 0;  // swallow both requests
    ShowWindow(w, SW_HIDE);
    ShowWindow(w, SW_SHOW);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_TRUE(fake::ScreenSaverHeld());
    EXPECT_TRUE(fake::MonitorPowerHeld());

    DestroyWindow(w);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_FALSE(fake::ScreenSaverHeld()) << "released once no window is shown";
}
