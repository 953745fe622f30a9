// wine_test.cpp: the scenarios both builds of the program go through on the
// same X servers, with the same steps and the same reference picture:
// build/pyramid on our host (instances Linux/..., label e2e) and pyramid.exe,
// built with MinGW-w64 from the same app/, window/ and scene/, under Wine
// (instances Wine/..., label wine). Wine is an implementation of Win32 of its
// own, so where the two builds agree our host behaves as Win32 does, and
// where they differ the README's table says why.
//
// pyramid.exe runs in a Wine prefix of the tests' own (made by the test
// wine_prefix, tests/e2e/wine_prefix.sh), with WINEDEBUG=-all; after each
// scenario the prefix's wineserver is ended. The Wine instances skip where
// Wine is not installed, and where MinGW-w64 is not either and so no
// pyramid.exe can be built; scripts/test installs both and builds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/program_test.h"
#include "e2e/x_harness.h"

namespace {

using e2e::kErrorBox;
using e2e::kFallback;
using e2e::kMainWindow;
using e2e::kQuestion;
using e2e::OnPath;
using e2e::ServerKind;

// One build of the program, and what its own boxes and windows look like
// where the two builds differ by design (see the README's table).
struct Build {
    const char *name;
    bool underWine;
    // The key that answers No in a yes/no box. Windows' boxes take N, the
    // No button's mnemonic, and Escape only where the box has a Cancel
    // button; SDL's box, which ours is, takes no letters, and Escape answers
    // No.
    const char *noKey;
    // WM_CLASS of the window: the class name the program registers in ours;
    // Wine names every window after the executable.
    std::pair<std::string, std::string> windowClass;
    // Whether a window manager's frame lands where CreateWindowExA puts the
    // frame, as on Windows. Wine keeps the client area where its own frame
    // metrics would put it and lets the manager's frame fall around that.
    bool frameWhereAsked;
};

const Build kLinux = {"Linux", false, "Escape", {"OpenGL", "OpenGL"}, true};
const Build kWine = {"Wine", true, "n", {"pyramid.exe", "pyramid.exe"}, false};

std::string WindowsProgramPath() {
    return e2e::Setting("PYRAMID_WINDOWS_PROGRAM", PYRAMID_DEFAULT_WINDOWS_PROGRAM);
}
std::string WinePrefix() { return e2e::Setting("PYRAMID_WINEPREFIX", PYRAMID_DEFAULT_WINEPREFIX); }

// The fixture of every scenario: the program of the build `TheBuild` names,
// started as that build is.
class BuildTest : public e2e::ProgramTest {
protected:
    virtual const Build &TheBuild() const = 0;

    void SetUp() override {
        if (!TheBuild().underWine) {
            return;
        }
        if (!OnPath("wine") || !OnPath("wineserver")) {
            GTEST_SKIP()
                << "Wine is not installed (packages wine and wine64; scripts/test installs them)";
        }
        if (!std::filesystem::exists(WindowsProgramPath())) {
            if (!OnPath("x86_64-w64-mingw32-g++")) {
                GTEST_SKIP()
                    << "MinGW-w64 is not installed (package g++-mingw-w64-x86-64), so there is no "
                    << WindowsProgramPath();
            }
            FAIL() << WindowsProgramPath()
                   << " is not built: cmake --preset windows && cmake --build --preset windows";
        }
        ASSERT_TRUE(std::filesystem::exists(WinePrefix() + "/system.reg"))
            << "no Wine prefix at " << WinePrefix() << " (the test wine_prefix makes it)";
    }

    std::vector<std::string> ProgramCommand() override {
        if (TheBuild().underWine) {
            return {"wine", WindowsProgramPath()};
        }
        return ProgramTest::ProgramCommand();
    }

    std::vector<std::string> ProgramExtraEnvironment() override {
        if (TheBuild().underWine) {
            return WineEnvironment();
        }
        return {};
    }

    void TearDown() override {
        ProgramTest::TearDown();
        if (TheBuild().underWine && !IsSkipped()) {
            // The prefix's wineserver and the desktop process it started
            // would outlive the scenario and its X server.
            e2e::Child kill;
            const std::string log = e2e::ArtifactPath(e2e::TestName() + ".wineserver");
            if (kill.Start({"wineserver", "-k"}, WineEnvironment(), log)) {
                kill.Wait(deadline_);
            }
        }
    }

    std::vector<std::string> WineEnvironment() const {
        // mscoree and mshtml off: a prefix without Mono and Gecko would offer
        // to install them.
        return {"WINEPREFIX=" + WinePrefix(), "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
    }
};

class ScenarioTest : public BuildTest, public ::testing::WithParamInterface<Build> {
protected:
    const Build &TheBuild() const override { return GetParam(); }
};

std::string BuildName(const ::testing::TestParamInfo<Build> &info) { return info.param.name; }

// ---- Windowed ------------------------------------------------------------------

TEST_P(ScenarioTest, AnswerNoGivesTheWindowedPyramidThatTurnsAndEscapeEndsIt) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, TheBuild().noKey);
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(x_->WindowClass(w), TheBuild().windowClass);
    const e2e::Geometry g = x_->WindowGeometry(w);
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
        ASSERT_TRUE(e2e::WaitUntil(deadline_,
                                   [&] {
                                       const e2e::Geometry g = x_->WindowGeometry(w);
                                       return g.width == size.width && g.height == size.height;
                                   }))
            << label << ": the window kept its size";
        // Until the program has taken the new size, it may present a frame
        // or two made for the old one: wait for the picture at the new
        // aspect, with frames presented between looks.
        e2e::AngleMatch m;
        e2e::WaitUntil(deadline_, [&] {
            const Image shot = x_->Screenshot(w);
            m = e2e::MatchPyramidAtAnyAngle(shot);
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
    const e2e::Geometry frame = x_->FrameGeometry(w);
    const e2e::Geometry client = x_->WindowGeometry(w);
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
    const e2e::Geometry g = x_->WindowGeometry(w);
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
    EXPECT_TRUE(e2e::WaitUntil(deadline_, [&] {
        return x_->HasNetWmState(w, "_NET_WM_STATE_FULLSCREEN");
    })) << "not marked fullscreen";
    EXPECT_TRUE(e2e::WaitUntil(deadline_,
                               [&] {
                                   const e2e::Geometry g = x_->WindowGeometry(w);
                                   const e2e::Geometry frame = x_->FrameGeometry(w);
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
    const e2e::Geometry g = x_->WindowGeometry(w);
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
        e2e::WaitUntil(deadline_, [&] {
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

}  // namespace
