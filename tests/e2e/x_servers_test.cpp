// x_servers_test.cpp: the scenarios every kind of X server goes through, our
// build on each. One row per server (kServers): Xvfb, Xorg's dummy driver,
// Xvnc and Xephyr, each of one monitor at 1024x768. The scenarios:
//   - No: the window, 800x600, the picture, Escape -> 27;
//   - Yes: the mode and the screen switched to 800x600, the window over
//     it, Escape -> 27 and the desktop's mode back; where RandR offers no
//     800x600 (Xvfb), the fallback question instead;
//   - Yes, then the program killed: its guardian gives the mode back and
//     ends (the servers that switch).
// A server not installed here skips, saying why. The fixture is
// build_test.h's.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "e2e/build_test.h"

namespace e2e {
namespace {

// What every row's desktop is before the program: one monitor at 1024x768.
constexpr std::pair<int, int> kDesktop = {1024, 768};
constexpr std::pair<int, int> kFullscreen = {800, 600};

struct XServerRow {
    const char *name;
    ServerKind kind;
    // Whether RandR offers 800x600 on the server's monitor, so that Yes
    // switches to it. Xvfb's RandR offers its screen's own size alone: Yes
    // gets the fallback question there, and with no mode switched there is
    // nothing for a guardian to give back.
    bool offers800x600;
};

const XServerRow kServers[] = {
    {"Xvfb", ServerKind::Xvfb, false},
    {"XorgDummy", ServerKind::XorgDummy, true},
    {"Xvnc", ServerKind::Xvnc, true},
    {"Xephyr", ServerKind::Xephyr, true},
};

std::vector<XServerRow> ServersThatSwitch() {
    std::vector<XServerRow> rows;
    std::copy_if(std::begin(kServers), std::end(kServers), std::back_inserter(rows),
                 [](const XServerRow &row) { return row.offers800x600; });
    return rows;
}

std::string Describe(const std::vector<std::pair<int, int>> &modes) {
    std::string text;
    for (const std::pair<int, int> &mode : modes) {
        text += (text.empty() ? "" : " ") + std::to_string(mode.first) + "x" +
                std::to_string(mode.second);
    }
    return text.empty() ? "none" : text;
}

class XServersTest : public BuildTest, public ::testing::WithParamInterface<XServerRow> {
protected:
    const Build &TheBuild() const override { return kLinux; }

    // Starts the row's server and the program on it, and checks the desktop
    // the row says: one monitor at 1024x768, offering 800x600 or not.
    void LaunchOnTheServer() {
        Launch({GetParam().kind, kDesktop.first, kDesktop.second, 24, false});
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(x_->ScreenSize(), kDesktop);
        const std::vector<Monitor> monitors = x_->Monitors();
        ASSERT_EQ(monitors.size(), 1u) << "one monitor lit";
        const std::vector<std::pair<int, int>> modes = x_->ModesOf(monitors[0].name);
        const bool offered = std::find(modes.begin(), modes.end(), kFullscreen) != modes.end();
        ASSERT_EQ(offered, GetParam().offers800x600)
            << "800x600 among the modes of " << monitors[0].name << ": " << Describe(modes);
    }

    // Once the program has gone: the desktop's mode, and the screen of its
    // size.
    void ExpectTheDesktopsMode() {
        EXPECT_EQ(x_->ScreenSize(), kDesktop) << "the desktop's mode is back";
        EXPECT_EQ(x_->RootSize(), kDesktop) << "the screen is the desktop's size again";
    }
};

TEST_P(XServersTest, AnswerNoOpensTheWindowWithThePicture) {
    LAUNCH_OR_RETURN(LaunchOnTheServer());
    Answer(kQuestion, TheBuild().noKey);
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    ExpectPyramid(w, "window");
    EXPECT_EQ(x_->ScreenSize(), kDesktop) << "no mode changed";
    EXPECT_TRUE(ChildrenNamed(program_.Pid(), kGuardian).empty()) << "no mode for a guardian";
    EXPECT_EQ(EndWithEscape(w), 27);
}

TEST_P(XServersTest, AnswerYesSwitchesCoversAndGivesTheModeBack) {
    LAUNCH_OR_RETURN(LaunchOnTheServer());
    Answer(kQuestion, "Return");
    if (!GetParam().offers800x600) {
        // The switch is refused: the fallback question, answered Yes, gives
        // the window, and the mode stays.
        Answer(kFallback, "Return");
        const XID w = MainWindow();
        ASSERT_NE(w, 0u);
        EXPECT_EQ(x_->ScreenSize(), kDesktop) << "no mode changed";
        EXPECT_TRUE(ChildrenNamed(program_.Pid(), kGuardian).empty()) << "no mode for a guardian";
        EXPECT_EQ(EndWithEscape(w), 27);
        return;
    }
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitSwitchedTo(kFullscreen.first, kFullscreen.second))
        << "the mode was not switched; the screen is " << x_->ScreenSize().first << "x"
        << x_->ScreenSize().second;
    const std::vector<pid_t> guardians = ChildrenNamed(program_.Pid(), kGuardian);
    EXPECT_EQ(guardians.size(), 1u) << "a guardian watches the switched mode";
    EXPECT_TRUE(x_->HasNetWmState(w, "_NET_WM_STATE_FULLSCREEN"));
    ExpectFullscreenWindow(w, 0, 0, "fullscreen");
    EXPECT_EQ(x_->RootSize(), kFullscreen) << "one monitor: the screen is the mode's size";
    EXPECT_EQ(EndWithEscape(w), 27);
    // Read the moment the program has gone: its exit waited for the mode.
    ExpectTheDesktopsMode();
    for (pid_t guardian : guardians) {
        EXPECT_TRUE(WaitProcessGone(guardian)) << "a clean exit leaves no guardian behind";
    }
}

std::string RowName(const ::testing::TestParamInfo<XServerRow> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Linux, XServersTest, ::testing::ValuesIn(kServers), RowName);

// Killed, the program gives nothing back itself: its guardian does.
class XServersGuardedTest : public XServersTest {};

TEST_P(XServersGuardedTest, KilledWhileFullscreenTheGuardianGivesTheModeBack) {
    XID w = 0;
    pid_t guardian = -1;
    LAUNCH_OR_RETURN(LaunchFullscreenGuarded(&w, &guardian, GetParam().kind));
    program_.Signal(SIGKILL);
    ASSERT_TRUE(program_.WaitGone(deadline_));
    EXPECT_EQ(program_.KilledBy(), SIGKILL);
    EXPECT_TRUE(WaitScreenSize(kDesktop.first, kDesktop.second))
        << "the desktop's mode did not come back; the screen is " << x_->ScreenSize().first << "x"
        << x_->ScreenSize().second;
    ExpectTheDesktopsMode();
    EXPECT_TRUE(WaitProcessGone(guardian)) << "the guardian ends once it has restored";
}

INSTANTIATE_TEST_SUITE_P(Linux, XServersGuardedTest, ::testing::ValuesIn(ServersThatSwitch()),
                         RowName);

}  // namespace
}  // namespace e2e
