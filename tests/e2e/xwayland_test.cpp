// xwayland_test.cpp: the program as an X client of a compositor's Xwayland,
// as a person who chooses X11 on a Wayland desktop runs it
// (SDL_VIDEODRIVER=x11). One row per compositor that runs one: sway, mutter,
// kwin. Each row takes the X11 scenarios' steps on that X server:
//   - the question in zenity, an X client there too, answered with Escape;
//   - the window found by name, its class, three pictures, and that it turns;
//   - Escape held through the compositor's keyboard -> 27;
//   - WM_DELETE_WINDOW, or the compositor's own close -> 0.
// A compositor missing here skips, saying why.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/program_test.h"
#include "e2e/wayland_harness.h"
#include "e2e/x_harness.h"

namespace {

using e2e::kMainWindow;
using e2e::kQuestion;

struct XwaylandCase {
    const char *name;
    // The compositor, started with an Xwayland (Compositor::XDisplay()).
    std::unique_ptr<e2e::Compositor> (*make)();
};

// A compositor of kind C made from its default options O with its Xwayland.
template <class C, class O>
std::unique_ptr<e2e::Compositor> WithXwayland() {
    O options;
    options.xwayland = true;
    return std::make_unique<C>(options);
}

const XwaylandCase kXwaylands[] = {
    {"Sway", &WithXwayland<e2e::Sway, e2e::SwayOptions>},
    {"Mutter", &WithXwayland<e2e::Mutter, e2e::MutterOptions>},
    {"KWin", &WithXwayland<e2e::KWin, e2e::KWinOptions>},
};

class XwaylandTest : public e2e::ProgramTest, public ::testing::WithParamInterface<XwaylandCase> {
protected:
    // The row's compositor, its Xwayland adopted as the fixture's X server,
    // and the program on it; skips when the compositor is not installed or
    // does not start here.
    void LaunchOnXwayland() {
        compositor_ = GetParam().make();
        if (!compositor_->Installed()) {
            GTEST_SKIP() << compositor_->Why();
        }
        if (!compositor_->Ok()) {
            GTEST_SKIP() << GetParam().name << " does not start here: " << compositor_->Why();
        }
        const std::string display = compositor_->XDisplay();
        ASSERT_FALSE(display.empty()) << "started without an Xwayland";
        server_ = e2e::XServer::Adopt(display);
        ASSERT_TRUE(server_->Ok()) << server_->Why();
        x_ = std::make_unique<e2e::XClient>(display);
        ASSERT_TRUE(x_->Ok()) << "cannot connect to " << display;
        ASSERT_TRUE(StartProgram({e2e::ProgramPath()})) << e2e::ProgramPath();
    }

    // As on a Wayland desktop: the compositor's socket beside Xwayland's
    // DISPLAY, and X11 chosen. The question is the real zenity's, shown on
    // the X server with the program.
    std::vector<std::string> ProgramEnvironment(const std::string &swapLog) override {
        std::vector<std::string> environment = e2e::ProgramTest::ProgramEnvironment(swapLog);
        const std::vector<std::string> more = compositor_->ClientEnvironment();
        environment.insert(environment.end(), more.begin(), more.end());
        environment.push_back("DISPLAY=" + server_->Name());
        environment.push_back("SDL_VIDEODRIVER=x11");
        return environment;
    }

    // Keys go in through the compositor, to the window it has given the
    // keyboard: Xwayland's keymap is its seat's keyboard's (sway's is wtype's,
    // which holds the keys it types alone), so XTEST finds no keycode for
    // Escape there. The key is held until `gone` holds, then let go.
    template <class Gone>
    bool HoldKeyUntil(const std::string &keysym, Gone gone) {
        EXPECT_TRUE(compositor_->KeyDown(keysym)) << keysym << " could not be pressed";
        const bool done = e2e::WaitUntil(deadline_, gone);
        compositor_->KeyUp(keysym);
        return done;
    }

    // The question closed with Escape, which answers it No, and the
    // window once the compositor has given it its size and it has drawn at
    // that size: the size it has now is the one it had two frames before.
    XID AnsweredNo() {
        const XID box = x_->WaitWindow(kQuestion, deadline_);
        EXPECT_NE(box, 0u) << "no question; " << x_->DescribeWindows();
        if (box == 0) {
            return 0;
        }
        EXPECT_TRUE(HoldKeyUntil(
            "Escape", [&] { return !program_.Running() || x_->FindWindow(kQuestion) != box; }))
            << "the question did not take Escape; " << x_->DescribeWindows();
        const XID w = MainWindow();
        if (w == 0) {
            return 0;
        }
        EXPECT_TRUE(WaitForProgram("its size settled",
                                   [&] {
                                       const e2e::Geometry before = x_->WindowGeometry(w);
                                       return WaitFrames(2) &&
                                              before.width == x_->WindowGeometry(w).width &&
                                              before.height == x_->WindowGeometry(w).height;
                                   }))
            << "its size never settled; " << x_->DescribeWindows();
        return w;
    }

    // Xwayland's GetImage may take the window while a frame is being put
    // into it: the top rows a frame apart from the rest (3 runs in 15 on two
    // busy cores, a few hundred pixels along the upper edges).
    int ExpectPyramid(XID window, const std::string &label) override {
        return ExpectPyramidOfOneFrame(window, label);
    }

    void TearDown() override {
        e2e::ProgramTest::TearDown();
        // Our connection before the compositor takes its Xwayland away.
        x_.reset();
        server_.reset();
        compositor_.reset();
    }

    std::unique_ptr<e2e::Compositor> compositor_;
};

TEST_P(XwaylandTest, AnswerNoGivesTheWindowTurningAndEscapeEndsIt) {
    LAUNCH_OR_RETURN(LaunchOnXwayland());
    const XID w = AnsweredNo();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(x_->WindowClass(w), (std::pair<std::string, std::string>{"OpenGL", "OpenGL"}));
    ExpectPyramidTurning(w);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(HoldKeyUntil("Escape", [&] { return !program_.Running(); }))
        << "still running with Escape held; stderr in " << stderrPath_;
    EXPECT_EQ(ExitCode(), std::optional<int>(27));
    EXPECT_TRUE(x_->WaitNoWindow(kMainWindow, deadline_));
}

TEST_P(XwaylandTest, DeleteWindowEndsItWithZero) {
    LAUNCH_OR_RETURN(LaunchOnXwayland());
    const XID w = AnsweredNo();
    ASSERT_NE(w, 0u);
    x_->SendDeleteWindow(w);
    EXPECT_EQ(ExitCode(), std::optional<int>(0)) << "stderr in " << stderrPath_;
}

// The compositor's own close (sway's kill, a kwin script's closeWindow,
// mutter's Alt+F4) reaches an X window as its window manager's
// WM_DELETE_WINDOW.
TEST_P(XwaylandTest, TheCompositorsCloseEndsItWithZero) {
    LAUNCH_OR_RETURN(LaunchOnXwayland());
    if (!compositor_->NoCloseRequest().empty()) {
        GTEST_SKIP() << compositor_->NoCloseRequest();
    }
    const XID w = AnsweredNo();
    ASSERT_NE(w, 0u);
    std::optional<e2e::TopLevel> view;
    if (compositor_->ListsXwaylandWindows()) {
        view = compositor_->WaitTopLevel(kMainWindow, deadline_);
    } else {
        // Known to the X server alone; the compositor closes the window it
        // has focused, which is the program's, mapped last.
        const e2e::Geometry g = x_->WindowGeometry(w);
        view = e2e::TopLevel{kMainWindow, "", 0, 0, {g.x, g.y, g.width, g.height}};
    }
    ASSERT_TRUE(view) << compositor_->DescribeWindows();
    ASSERT_TRUE(compositor_->RequestClose(*view)) << compositor_->DescribeWindows();
    EXPECT_EQ(ExitCode(), std::optional<int>(0)) << "stderr in " << stderrPath_;
}

INSTANTIATE_TEST_SUITE_P(Xwayland, XwaylandTest, ::testing::ValuesIn(kXwaylands),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
