// wine_test.cpp: the scenarios every build of the program goes through, on
// the same X servers, with the same steps and reference picture:
//   - build/pyramid on our host (instances Linux/..., label e2e);
//   - pyramid.exe under Wine (Wine/..., label wine), built with MinGW-w64
//     from the same app/, window/ and scene/;
//   - build-arm64/pyramid under qemu-aarch64 (Arm64/..., label arm64).
// Wine is a Win32 of its own: where the Linux and Windows builds agree, our
// host behaves as Win32 does. Where they differ, docs/windows.md says why.
// The arm64 build goes through the same rows, its mode switch and guardian
// included.
//
// pyramid.exe runs in a Wine prefix of the tests' own (the test wine_prefix
// makes it), with WINEDEBUG=-all. After each scenario the prefix's
// wineserver is ended. Instances skip, saying why, where:
//   - Wine is not installed, or MinGW-w64 is not, so no pyramid.exe;
//   - qemu-user, the arm64 libraries or the cross compiler are missing;
//   - qemu-aarch64 cannot be registered with binfmt_misc (arm64_runner.h).
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/build_test.h"

namespace e2e {
namespace {

// ---- Windowed ------------------------------------------------------------------

TEST_P(ScenarioTest, AnswerNoGivesTheWindowedPyramidThatTurnsAndEscapeEndsIt) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, TheBuild().noKey);
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(x_->WindowClass(w), TheBuild().windowClass);
    const Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);

    ExpectPyramidTurning(w);
    if (HasFatalFailure()) {
        return;
    }

    x_->MovePointer(g.x + 400, g.y + 300);
    EXPECT_FALSE(x_->PointerHidden()) << "the pointer stays visible over a window";

    EXPECT_EQ(EndWithEscape(w), 27) << "after Escape: the Escape character, the last message taken";
}

TEST_P(ScenarioTest, ResizedWindowDrawsThePictureAtItsNewAspect) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, TheBuild().noKey);
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const struct { int width, height; } sizes[] = {{400, 300}, {900, 400}, {300, 600}};
    for (const auto &size : sizes) {
        const std::string label = std::to_string(size.width) + "x" + std::to_string(size.height);
        x_->Resize(w, size.width, size.height);
        ASSERT_TRUE(WaitForProgram("the window at " + label,
                                   [&] {
                                       const Geometry g = x_->WindowGeometry(w);
                                       return g.width == size.width && g.height == size.height;
                                   }))
            << label << ": the window kept its size";
        // Until the program has taken the new size, it may present a frame
        // or two made for the old one: wait for the picture at the new
        // aspect, with frames presented between looks.
        AngleMatch m;
        WaitForProgram("the pyramid at " + label, [&] {
            const Image shot = x_->Screenshot(w);
            m = MatchPyramidAtAnyAngle(shot, std::nullopt, kQuickLook);
            return m.matches || !WaitFrames(1);
        });
        if (!m.matches) {
            ExpectPyramid(w, label);  // fails, and saves the pictures
        }
    }
    EXPECT_EQ(EndWithEscape(w), 27);
}

// Windows puts the frame's outer corner where CreateWindowExA says (the
// program asks for 0,0), and the client area inside the frame. Under a window
// manager, the frame is the manager's.
TEST_P(ScenarioTest, UnderAWindowManagerTheFrameIsWhereTheProgramPutIt) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, true}));
    Answer(kQuestion, TheBuild().noKey);
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const Geometry frame = x_->FrameGeometry(w);
    const Geometry client = x_->WindowGeometry(w);
    if (TheBuild().frameWhereAsked) {
        EXPECT_EQ(frame.x, 0) << "client at " << client.x << "," << client.y;
        EXPECT_EQ(frame.y, 0) << "client at " << client.x << "," << client.y;
    }
    EXPECT_GE(client.x, frame.x) << "the client area is inside the frame";
    EXPECT_EQ(client.width, 800);
    EXPECT_EQ(client.height, 600);
    EXPECT_GT(client.y, frame.y) << "the caption is above the client area";
    EXPECT_LE(client.x + client.width, frame.x + frame.width)
        << "the client area is inside the frame";
    EXPECT_LE(client.y + client.height, frame.y + frame.height)
        << "the client area is inside the frame";
    ExpectPyramid(w, "framed");
    EXPECT_EQ(EndWithEscape(w), 27);
}

// ---- Fullscreen ----------------------------------------------------------------

TEST_P(ScenarioTest, AnswerYesOnADisplayOfExactlyThatModeGoesFullscreenWithoutAsking) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 800, 600, 16, false}));
    Answer(kQuestion, "Return");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(x_->FindWindow(kFallback), 0u) << "the mode exists: no fallback question";
    const Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    // Said to the desktop too, so that its panels stay out of the way.
    EXPECT_TRUE(x_->HasNetWmState(w, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_EQ(EndWithEscape(w), 27);
}

// Under a window manager, the fullscreen window is its to mark and place:
// marked, at 0,0, with no frame, covering the screen.
TEST_P(ScenarioTest, UnderAWindowManagerTheFullscreenWindowCoversTheScreen) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 800, 600, 16, true}));
    Answer(kQuestion, "Return");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(WaitForProgram("the window marked fullscreen", [&] {
        return x_->HasNetWmState(w, "_NET_WM_STATE_FULLSCREEN");
    })) << "not marked fullscreen";
    EXPECT_TRUE(WaitForProgram("the window covering the screen",
                               [&] {
                                   const Geometry g = x_->WindowGeometry(w);
                                   const Geometry frame = x_->FrameGeometry(w);
                                   return g.x == 0 && g.y == 0 && g.width == 800 &&
                                          g.height == 600 && frame.width == 800 &&
                                          frame.height == 600;
                               }))
        << "the window does not cover the screen; " << x_->DescribeWindows();
    EXPECT_EQ(EndWithEscape(w), 27);
}

// ---- The fallback question -----------------------------------------------------

TEST_P(ScenarioTest, RefusedModeAnsweredYesGivesTheWindow) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    Answer(kFallback, "Return");  // Yes: use a window instead
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768}));
    ExpectPyramid(w, "fallback-window");
    EXPECT_EQ(EndWithEscape(w), 27);
}

TEST_P(ScenarioTest, RefusedModeAnsweredNoShowsTheErrorAndEndsWithZero) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    Answer(kFallback, TheBuild().noKey);
    ASSERT_NE(x_->WaitWindow(kErrorBox, deadline_), 0u) << "no \"ERROR\" box";
    EXPECT_EQ(x_->FindWindow(kMainWindow), 0u);
    Answer(kErrorBox, "Return");
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_EQ(x_->FindWindow(kMainWindow), 0u) << "no main window was ever shown";
}

INSTANTIATE_TEST_SUITE_P(Linux, ScenarioTest, ::testing::Values(kLinux), BuildName);
INSTANTIATE_TEST_SUITE_P(Wine, ScenarioTest, ::testing::Values(kWine), BuildName);
INSTANTIATE_TEST_SUITE_P(Arm64, ScenarioTest, ::testing::Values(kArm64), BuildName);

// ---- Closing -------------------------------------------------------------------

enum class CloseBy { DeleteWindow, WindowManager, AltF4 };

struct CloseCase {
    const char *name;
    bool windowManager;
    CloseBy how;
};

const CloseCase kCloseCases[] = {
    {"DeleteWindowMessage", false, CloseBy::DeleteWindow},
    {"WindowManagerClose", true, CloseBy::WindowManager},
    {"AltF4", true, CloseBy::AltF4},
    // No window manager takes the keys: the window's DefWindowProcA does.
    {"AltF4WithoutWindowManager", false, CloseBy::AltF4},
};

class CloseTest : public BuildTest,
                  public ::testing::WithParamInterface<std::tuple<Build, CloseCase>> {
protected:
    const Build &TheBuild() const override { return std::get<0>(GetParam()); }
};

TEST_P(CloseTest, ClosingEndsWithZero) {
    const CloseCase &c = std::get<1>(GetParam());
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, c.windowManager}));
    Answer(kQuestion, TheBuild().noKey);
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    switch (c.how) {
    case CloseBy::DeleteWindow:
        x_->SendDeleteWindow(w);
        break;
    case CloseBy::WindowManager:
        x_->WmClose(w);
        break;
    case CloseBy::AltF4:
        // The window manager's own close, for the window it has made
        // active, or the program's where there is none; asked again while
        // the program runs, as a person would.
        if (c.windowManager) {
            x_->WmActivate(w);
        }
        ASSERT_TRUE(x_->Focus(w, deadline_));
        WaitUntil(deadline_, [&] {
            x_->PressChord({"Alt_L", "F4"});
            return program_.WaitGone(1.0);
        });
        break;
    }
    EXPECT_EQ(ExitCode(), 0) << "stderr in " << stderrPath_;
}

std::string CloseName(const ::testing::TestParamInfo<std::tuple<Build, CloseCase>> &info) {
    return std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Linux, CloseTest,
                         ::testing::Combine(::testing::Values(kLinux),
                                            ::testing::ValuesIn(kCloseCases)),
                         CloseName);
INSTANTIATE_TEST_SUITE_P(Wine, CloseTest,
                         ::testing::Combine(::testing::Values(kWine),
                                            ::testing::ValuesIn(kCloseCases)),
                         CloseName);
INSTANTIATE_TEST_SUITE_P(Arm64, CloseTest,
                         ::testing::Combine(::testing::Values(kArm64),
                                            ::testing::ValuesIn(kCloseCases)),
                         CloseName);

}  // namespace
}  // namespace e2e
