// monitors_test.cpp: two monitors, for every build (ours, pyramid.exe under
// Wine, the arm64 build), on Xorg's dummy driver with the primary on the left
// or on the right. The scenarios:
//   - Yes: the primary switched and covered, the other untouched;
//   - No: the window on the primary;
//   - the program ended, killed or crashed: both monitors back;
//   - a monitor switched off while fullscreen: no error;
//   - the user's changes while fullscreen (the other monitor off, moved or
//     at another mode), then Escape or a kill: kept, the primary's mode back;
//   - two instances, in either order;
//   - a primary without 800x600: the fallback question; one whose 800x600
//     goes before the switch: the window, and no guardian left;
//   - a primary listing 800x480 first: Yes switches to 800x600.
// The fixture is build_test.h's.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/build_test.h"

namespace e2e {
namespace {

// ---- Two monitors ----------------------------------------------------------------

// Two monitors side by side, RandR's primary on the left or on the right.
// Win32's screen is the primary's: the window opens there, and Yes switches
// and covers that monitor alone, as Windows does with no device named.
// Every build goes through Yes and No, pyramid.exe under Wine too: Wine's
// own switch does the same. The ends of a switched mode (a kill, a monitor
// switched off, two instances) are our host's guardian's, and only its
// builds go through them.
struct Layout {
    const char *name;
    ServerKind kind;
    const char *primary;  // the primary's output, the one switched
    const char *other;
    bool marked = true;  // RandR marks the primary; where not, it is the one at the origin
};

const Layout kLayouts[] = {
    {"PrimaryLeft", ServerKind::TwoMonitorsPrimaryLeft, kLeftOutput, kRightOutput},
    {"PrimaryRight", ServerKind::TwoMonitorsPrimaryRight, kRightOutput, kLeftOutput},
};
// The primary on the right listing 800x480 before 800x600: Yes takes the
// mode of both the width and the height asked for. Our build's switch, in
// Yes and No.
const Layout kPrimaryLists800x480First = {"PrimaryRight800x480First",
                                          ServerKind::TwoMonitorsPrimaryRight800x480First,
                                          kRightOutput, kLeftOutput};
// No primary marked: the program's is DUMMY1, at the origin, whose CRTC is
// not the first the server lists (a marked primary's always is). Our
// build's give-backs.
const Layout kUnmarked = {"Unmarked", ServerKind::TwoMonitorsUnmarkedRightOneAtTheOrigin,
                          kRightOutput, kLeftOutput, false};

std::string Describe(const std::vector<Monitor> &monitors) {
    std::string text;
    for (const Monitor &m : monitors) {
        text += std::string(text.empty() ? "" : ", ") + m.name + " " + std::to_string(m.width) +
                "x" + std::to_string(m.height) + "+" + std::to_string(m.x) + "+" +
                std::to_string(m.y) + (m.primary ? " primary" : "");
    }
    return text.empty() ? "no monitor lit" : text;
}

bool Same(const std::vector<Monitor> &a, const std::vector<Monitor> &b) {
    return Describe(a) == Describe(b);
}

// The monitor of that output as it is in `monitors`; a 0x0 one named so
// where it is not lit.
Monitor Named(const std::vector<Monitor> &monitors, const std::string &name) {
    for (const Monitor &m : monitors) {
        if (m.name == name) {
            return m;
        }
    }
    return {name, 0, 0, 0, 0, false};
}

// The monitors as `now` has them, the primary back at the mode the desktop
// gave it: what the give-back leaves after the user's own changes.
std::vector<Monitor> GivenBack(std::vector<Monitor> now, const std::vector<Monitor> &desktop,
                               const std::string &primary) {
    for (Monitor &m : now) {
        if (m.name == primary) {
            m.width = Named(desktop, primary).width;
            m.height = Named(desktop, primary).height;
        }
    }
    return now;
}

// How far right and down the monitors reach: the smallest screen that holds
// them.
std::pair<int, int> Extent(const std::vector<Monitor> &monitors) {
    int right = 0, bottom = 0;
    for (const Monitor &m : monitors) {
        right = std::max(right, m.x + m.width);
        bottom = std::max(bottom, m.y + m.height);
    }
    return {right, bottom};
}

class TwoMonitorsTest : public BuildTest,
                        public ::testing::WithParamInterface<std::tuple<Build, Layout>> {
protected:
    const Build &TheBuild() const override { return std::get<0>(GetParam()); }
    const Layout &TheLayout() const { return std::get<1>(GetParam()); }

    // Starts the server of the layout and the program, and notes the
    // monitors as the desktop has them.
    void LaunchOnTwoMonitors() {
        Launch({TheLayout().kind, 1024, 768, 24, false});
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        desktop_ = x_->Monitors();
        ASSERT_EQ(desktop_.size(), 2u) << Describe(desktop_);
        ASSERT_EQ(Named(desktop_, TheLayout().primary).primary, TheLayout().marked)
            << Describe(desktop_);
    }

    // Answers Yes and waits for the primary to show 800x600.
    XID GoFullscreen() {
        Answer(kQuestion, "Return");
        const XID w = MainWindow();
        EXPECT_TRUE(WaitMonitor(TheLayout().primary, 800, 600))
            << "the primary was not switched: " << Describe(x_->Monitors());
        return w;
    }

    bool WaitMonitor(const std::string &name, int width, int height) {
        return WaitForProgram(name + " at " + std::to_string(width) + "x" + std::to_string(height),
                              [&] {
                                  const Monitor m = Named(x_->Monitors(), name);
                                  return m.width == width && m.height == height;
                              });
    }

    // Waits for the monitors to be as the desktop had them.
    bool WaitDesktopBack() {
        return WaitUntil(deadline_, [&] { return Same(x_->Monitors(), desktop_); });
    }

    std::vector<Monitor> desktop_;
};

TEST_P(TwoMonitorsTest, AnswerYesSwitchesAndCoversThePrimaryAlone) {
    LAUNCH_OR_RETURN(LaunchOnTwoMonitors());
    const XID w = GoFullscreen();
    ASSERT_NE(w, 0u);
    const std::vector<Monitor> now = x_->Monitors();
    const Monitor primary = Named(now, TheLayout().primary);
    const Monitor desktopPrimary = Named(desktop_, TheLayout().primary);
    EXPECT_EQ(primary.x, desktopPrimary.x) << "the primary stays where it was";
    EXPECT_EQ(primary.y, desktopPrimary.y);
    const Monitor other = Named(now, TheLayout().other);
    const Monitor desktopOther = Named(desktop_, TheLayout().other);
    if (TheBuild().othersKeepTheirPlaces) {
        EXPECT_EQ(Describe({other}), Describe({desktopOther})) << "the other monitor is untouched";
    } else {
        EXPECT_EQ(other.width, desktopOther.width) << "the other monitor keeps its mode";
        EXPECT_EQ(other.height, desktopOther.height) << "the other monitor keeps its mode";
    }
    const std::vector<pid_t> guardians = ChildrenNamed(program_.Pid(), kGuardian);
    EXPECT_EQ(guardians.size(), TheBuild().guardian ? 1u : 0u)
        << "a guardian of ours watches the switched mode";
    EXPECT_EQ(x_->RootSize(), Extent(now))
        << "the screen shrinks to what the lit monitors cover: " << Describe(now);
    EXPECT_TRUE(x_->HasNetWmState(w, "_NET_WM_STATE_FULLSCREEN"));
    ExpectFullscreenWindow(w, primary.x, primary.y, "primary-fullscreen");
    EXPECT_EQ(EndWithEscape(w), 27);
    EXPECT_TRUE(Same(x_->Monitors(), desktop_))
        << "both monitors back at once: " << Describe(x_->Monitors()) << ", the desktop had "
        << Describe(desktop_);
    for (pid_t guardian : guardians) {
        EXPECT_TRUE(WaitProcessGone(guardian)) << "a clean exit leaves no guardian behind";
    }
    EXPECT_TRUE(Same(x_->Monitors(), desktop_)) << Describe(x_->Monitors());
    EXPECT_EQ(x_->RootSize(), (std::pair<int, int>{2048, 768}));
}

TEST_P(TwoMonitorsTest, AnswerNoOpensTheWindowOnThePrimary) {
    LAUNCH_OR_RETURN(LaunchOnTwoMonitors());
    Answer(kQuestion, TheBuild().noKey);
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const Monitor primary = Named(desktop_, TheLayout().primary);
    const Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_GE(g.x, primary.x) << "the window is on the primary, " << Describe({primary});
    EXPECT_LE(g.x + g.width, primary.x + primary.width) << Describe({primary});
    EXPECT_GE(g.y, primary.y) << Describe({primary});
    EXPECT_LE(g.y + g.height, primary.y + primary.height) << Describe({primary});
    ExpectPyramid(w, "primary-window");
    EXPECT_TRUE(Same(x_->Monitors(), desktop_)) << "no mode changed: " << Describe(x_->Monitors());
    EXPECT_EQ(EndWithEscape(w), 27);
}

std::string LayoutName(const ::testing::TestParamInfo<std::tuple<Build, Layout>> &info) {
    return std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsTest,
                         ::testing::Combine(::testing::Values(kLinux),
                                            ::testing::Values(kLayouts[0], kLayouts[1],
                                                              kPrimaryLists800x480First)),
                         LayoutName);
INSTANTIATE_TEST_SUITE_P(Wine, TwoMonitorsTest,
                         ::testing::Combine(::testing::Values(kWine),
                                            ::testing::ValuesIn(kLayouts)),
                         LayoutName);
INSTANTIATE_TEST_SUITE_P(Arm64, TwoMonitorsTest,
                         ::testing::Combine(::testing::Values(kArm64),
                                            ::testing::ValuesIn(kLayouts)),
                         LayoutName);

class TwoMonitorsGuardedTest : public TwoMonitorsTest {};

// However the program ends while fullscreen, both monitors come back: a
// terminate request through its own shutdown, a kill and a crash through its
// guardian. One server, the program started again for each.
TEST_P(TwoMonitorsGuardedTest, TerminatedKilledOrCrashedBothMonitorsComeBack) {
    LAUNCH_OR_RETURN(LaunchOnTwoMonitors());
    const struct {
        const char *name;
        int signal;
    } ends[] = {{"terminated", SIGTERM}, {"killed", SIGKILL}, {"crashed", SIGSEGV}};
    for (const auto &end : ends) {
        SCOPED_TRACE(end.name);
        if (end.signal != ends[0].signal) {
            ASSERT_TRUE(StartProgram(ProgramCommand(), ProgramExtraEnvironment()));
        }
        ASSERT_NE(GoFullscreen(), 0u);
        const std::vector<pid_t> guardians = ChildrenNamed(program_.Pid(), kGuardian);
        ASSERT_EQ(guardians.size(), 1u);
        program_.Signal(end.signal);
        ASSERT_TRUE(program_.WaitGone(deadline_));
        if (end.signal == SIGTERM) {
            EXPECT_EQ(ExitCode(), 0) << "a terminate request closes the window";
        } else {
            EXPECT_EQ(program_.KilledBy(), end.signal);
        }
        EXPECT_TRUE(WaitDesktopBack())
            << Describe(x_->Monitors()) << ", the desktop had " << Describe(desktop_);
        EXPECT_TRUE(WaitProcessGone(guardians[0])) << "the guardian ends once it has restored";
        EXPECT_EQ(x_->RootSize(), (std::pair<int, int>{2048, 768}));
        EXPECT_TRUE(x_->WaitNoWindow(kMainWindow, deadline_));
    }
}

// The guardian killed while fullscreen, then Escape: the program's own
// give-back alone brings the primary's mode back before the program exits.
TEST_P(TwoMonitorsGuardedTest, TheProgramGivesTheModeBackItselfWithoutItsGuardian) {
    LAUNCH_OR_RETURN(LaunchOnTwoMonitors());
    const XID w = GoFullscreen();
    ASSERT_NE(w, 0u);
    const std::vector<pid_t> guardians = ChildrenNamed(program_.Pid(), kGuardian);
    ASSERT_EQ(guardians.size(), 1u);
    ASSERT_EQ(kill(guardians[0], SIGKILL), 0);
    ASSERT_TRUE(WaitProcessGone(guardians[0]));
    ASSERT_TRUE(WaitFrames(2)) << "the program goes on without its guardian";
    EXPECT_EQ(EndWithEscape(w), 27);
    EXPECT_TRUE(Same(x_->Monitors(), desktop_))
        << "both monitors back when the program has ended: " << Describe(x_->Monitors())
        << ", the desktop had " << Describe(desktop_);
    EXPECT_EQ(x_->RootSize(), (std::pair<int, int>{2048, 768}));
}

// DUMMY1 switched off while the primary is fullscreen: the other monitor
// where the primary is on the left, the switched primary itself where it is
// on the right. The program goes on; at its end the monitor still there is
// back, the one switched off stays off, and nothing is said: no X error, no
// box. The boxes are the zenity stub's, which records every one.
class TwoMonitorsSwitchedOffTest : public TwoMonitorsTest {
protected:
    std::vector<std::string> ProgramExtraEnvironment() override {
        std::vector<std::string> extra = TwoMonitorsTest::ProgramExtraEnvironment();
        for (const std::string &variable : zenity_.Environment()) {
            extra.push_back(variable);
        }
        return extra;
    }
    ZenityStub zenity_;
};

TEST_P(TwoMonitorsSwitchedOffTest, AMonitorSwitchedOffWhileFullscreenIsNoError) {
    ASSERT_TRUE(zenity_.Ok()) << "the zenity stub could not be made";
    zenity_.SetAnswers({"Yes"});
    LAUNCH_OR_RETURN(LaunchOnTwoMonitors());
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitMonitor(TheLayout().primary, 800, 600)) << Describe(x_->Monitors());
    ASSERT_TRUE(server_->Xrandr({"--output", kRightOutput, "--off"})) << server_->Why();
    ASSERT_TRUE(WaitUntil(deadline_, [&] { return x_->Monitors().size() == 1; }))
        << Describe(x_->Monitors());
    EXPECT_TRUE(WaitFrames(2)) << "the program goes on drawing";
    EXPECT_EQ(EndWithEscape(w), 27);
    const Monitor left = Named(desktop_, kLeftOutput);
    EXPECT_TRUE(WaitUntil(deadline_, [&] { return Same(x_->Monitors(), {left}); }))
        << "the left monitor back as it was, the right one off: " << Describe(x_->Monitors());
    EXPECT_EQ(x_->RootSize(), (std::pair<int, int>{1024, 768})) << "no screen where it was";
    EXPECT_EQ(zenity_.Calls().size(), 1u) << "no box after the question";
    // Every line of the program's own begins so; an X error would be one.
    const std::string said = ReadFile(stderrPath_);
    EXPECT_EQ(said.find("pyramid:"), std::string::npos) << "no X error, nothing said: " << said;
}

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsSwitchedOffTest,
                         ::testing::Combine(::testing::Values(kLinux),
                                            ::testing::ValuesIn(kLayouts)),
                         LayoutName);
INSTANTIATE_TEST_SUITE_P(Arm64, TwoMonitorsSwitchedOffTest,
                         ::testing::Combine(::testing::Values(kArm64),
                                            ::testing::ValuesIn(kLayouts)),
                         LayoutName);

// What a user does to the monitors while the program is fullscreen: one
// xrandr command on the other monitor (kOther stands for its name). xrandr
// also moves what is left to the screen's corner: the primary on the right
// goes to +0+0 when the left one is switched off.
constexpr const char *kOther = "OTHER";
struct UserChange {
    const char *name;
    std::vector<std::string> arguments;
};

const UserChange kUserChanges[] = {
    {"OtherSwitchedOff", {"--output", kOther, "--off"}},
    // The screen kept at its size: part of it is then on no monitor.
    {"OtherSwitchedOffScreenKept", {"--fb", "2048x768", "--output", kOther, "--off"}},
    {"OtherMoved", {"--output", kOther, "--pos", "0x768"}},
    {"OtherSetTo800x600", {"--output", kOther, "--mode", "800x600"}},
};

// How the program ends after the change: by Escape, through its own
// give-back, or killed, through its guardian's.
enum class End { Escape, Killed };

// The monitors as the user left them, the primary's mode back where the
// primary stands now, and the screen what they cover, at the desktop's
// millimetres per pixel. Nothing of the screen is left on no monitor.
class TwoMonitorsUserChangeTest
    : public BuildTest,
      public ::testing::WithParamInterface<std::tuple<Build, Layout, UserChange, End>> {
protected:
    const Build &TheBuild() const override { return std::get<0>(GetParam()); }
};

TEST_P(TwoMonitorsUserChangeTest, TheUsersLayoutStaysAndThePrimaryGetsItsModeBack) {
    const Layout &layout = std::get<1>(GetParam());
    const UserChange &change = std::get<2>(GetParam());
    const End end = std::get<3>(GetParam());
    LAUNCH_OR_RETURN(Launch({layout.kind, 1024, 768, 24, false}));
    const std::vector<Monitor> desktop = x_->Monitors();
    ASSERT_EQ(desktop.size(), 2u) << Describe(desktop);
    const std::pair<int, int> desktopSize = x_->RootSize();
    const std::pair<int, int> desktopMM = XClient(server_->Name()).OpeningMillimetres();
    Answer(kQuestion, "Return");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitWhileRunning(&watch_, deadline_, "the primary at 800x600", [&] {
        return Named(x_->Monitors(), layout.primary).width == 800;
    })) << Describe(x_->Monitors());
    const std::vector<pid_t> guardians = ChildrenNamed(program_.Pid(), kGuardian);
    ASSERT_EQ(guardians.size(), 1u);

    const std::vector<Monitor> switched = x_->Monitors();
    std::vector<std::string> arguments = change.arguments;
    std::replace(arguments.begin(), arguments.end(), std::string(kOther),
                 std::string(layout.other));
    ASSERT_TRUE(server_->Xrandr(arguments)) << server_->Why();
    // xrandr has waited for the server's replies: the change is in place.
    const std::vector<Monitor> changed = x_->Monitors();
    ASSERT_FALSE(Same(changed, switched)) << "the change took: " << Describe(changed);
    const std::vector<Monitor> expected = GivenBack(changed, desktop, layout.primary);
    ASSERT_TRUE(WaitFrames(2)) << "the program goes on drawing after the change";

    if (end == End::Escape) {
        EXPECT_EQ(EndWithEscape(w), 27);
    } else {
        program_.Signal(SIGKILL);
        ASSERT_TRUE(program_.WaitGone(deadline_));
    }
    // The program waits for its guardian before it ends; a killed one's
    // guardian acts alone. Once it is gone, nothing more changes.
    ASSERT_TRUE(WaitProcessGone(guardians[0]));
    EXPECT_EQ(Describe(x_->Monitors()), Describe(expected))
        << "the user's layout, the primary at its mode; after the change: " << Describe(changed)
        << "; the desktop had " << Describe(desktop);
    const std::pair<int, int> size = x_->RootSize();
    EXPECT_EQ(size, Extent(expected)) << "the screen is what the lit monitors cover";
    const std::pair<int, int> mm = XClient(server_->Name()).OpeningMillimetres();
    EXPECT_NEAR(mm.first, desktopMM.first * size.first / desktopSize.first, 1)
        << "the desktop's millimetres per pixel";
    EXPECT_NEAR(mm.second, desktopMM.second * size.second / desktopSize.second, 1);
}

std::string UserChangeName(
    const ::testing::TestParamInfo<std::tuple<Build, Layout, UserChange, End>> &info) {
    return std::string(std::get<1>(info.param).name) + "_" + std::get<2>(info.param).name +
           (std::get<3>(info.param) == End::Escape ? "_Escape" : "_Killed");
}

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsUserChangeTest,
                         ::testing::Combine(::testing::Values(kLinux),
                                            ::testing::ValuesIn(kLayouts),
                                            ::testing::ValuesIn(kUserChanges),
                                            ::testing::Values(End::Escape, End::Killed)),
                         UserChangeName);

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsGuardedTest,
                         ::testing::Combine(::testing::Values(kLinux),
                                            ::testing::Values(kLayouts[0], kLayouts[1], kUnmarked)),
                         LayoutName);
INSTANTIATE_TEST_SUITE_P(Arm64, TwoMonitorsGuardedTest,
                         ::testing::Combine(::testing::Values(kArm64),
                                            ::testing::ValuesIn(kLayouts)),
                         LayoutName);

// Two programs fullscreen on the primary, on the right, ended in either
// order: both monitors come back as the desktop had them.
class TwoMonitorsTwoInstancesTest
    : public BuildTest,
      public ::testing::WithParamInterface<std::tuple<Build, bool, bool>> {
protected:
    const Build &TheBuild() const override { return std::get<0>(GetParam()); }
    void TearDown() override {
        second_.Stop();
        BuildTest::TearDown();
    }
    Child second_;
};

TEST_P(TwoMonitorsTwoInstancesTest, BothMonitorsComeBackWhateverTheOrder) {
    const bool firstEndsFirst = std::get<1>(GetParam());
    const bool otherMoved = std::get<2>(GetParam());
    LAUNCH_OR_RETURN(Launch({ServerKind::TwoMonitorsPrimaryRight, 1024, 768, 24, false}));
    std::vector<Monitor> desktop = x_->Monitors();
    ASSERT_EQ(desktop.size(), 2u) << Describe(desktop);
    Answer(kQuestion, "Return");
    const XID first = MainWindow();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(WaitForProgram("the right monitor at 800 wide", [&] {
        return Named(x_->Monitors(), kRightOutput).width == 800;
    })) << Describe(x_->Monitors());

    const std::string secondLog = ArtifactPath(TestName() + ".second.swaplog");
    std::vector<std::string> environment = ProgramEnvironment(secondLog);
    for (const std::string &extra : ProgramExtraEnvironment()) {
        environment.push_back(extra);
    }
    const std::string secondStderr = ArtifactPath(TestName() + ".second.stderr");
    ASSERT_TRUE(second_.Start(ProgramCommand(), environment, secondStderr));
    Answer(kQuestion, "Return");
    const XID second = x_->WaitWindow(kMainWindow, deadline_, first);
    ASSERT_NE(second, 0u) << x_->DescribeWindows();
    ASSERT_TRUE(WaitForProgram(second_, secondStderr, "the second's frames",
                               [&] { return FramesLogged(secondLog) >= 2; }));
    EXPECT_EQ(Describe({Named(x_->Monitors(), kLeftOutput)}),
              Describe({Named(desktop, kLeftOutput)}))
        << "the other monitor is untouched";
    if (otherMoved) {
        // Moved by the user while both are fullscreen: it stays there, and
        // the primary still gets the desktop's mode, not the other
        // instance's 800x600 that the second found.
        ASSERT_TRUE(server_->Xrandr({"--output", kLeftOutput, "--pos", "0x768"})) << server_->Why();
        desktop = GivenBack(x_->Monitors(), desktop, kRightOutput);
    }

    struct Instance {
        Child *program;
        XID window;
    };
    Instance order[2] = {{&program_, first}, {&second_, second}};
    if (!firstEndsFirst) {
        std::swap(order[0], order[1]);
    }
    for (const Instance &instance : order) {
        const std::vector<pid_t> guardians = ChildrenNamed(instance.program->Pid(), kGuardian);
        EXPECT_EQ(guardians.size(), 1u);
        EXPECT_EQ(EndWithEscape(instance.window, *instance.program), 27);
        for (pid_t guardian : guardians) {
            EXPECT_TRUE(WaitProcessGone(guardian));
        }
    }
    EXPECT_TRUE(WaitUntil(deadline_, [&] { return Same(x_->Monitors(), desktop); }))
        << Describe(x_->Monitors()) << ", expected " << Describe(desktop);
    EXPECT_EQ(x_->RootSize(), Extent(desktop));
}

std::string OrderName(const ::testing::TestParamInfo<std::tuple<Build, bool, bool>> &info) {
    return std::string(std::get<1>(info.param) ? "FirstThenSecond" : "SecondThenFirst") +
           (std::get<2>(info.param) ? "_OtherMoved" : "");
}

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsTwoInstancesTest,
                         ::testing::Combine(::testing::Values(kLinux), ::testing::Bool(),
                                            ::testing::Bool()),
                         OrderName);
INSTANTIATE_TEST_SUITE_P(Arm64, TwoMonitorsTwoInstancesTest,
                         ::testing::Combine(::testing::Values(kArm64), ::testing::Bool(),
                                            ::testing::Values(false)),
                         OrderName);

// A primary without 800x600 refuses the mode, whatever the other offers:
// the fallback question, answered Yes, gives the window on the primary.
class TwoMonitorsFallbackTest : public ScenarioTest {};

TEST_P(TwoMonitorsFallbackTest, APrimaryWithoutTheModeGetsTheFallbackQuestion) {
    LAUNCH_OR_RETURN(
        Launch({ServerKind::TwoMonitorsPrimaryRightWithout800x600, 1024, 768, 24, false}));
    const std::vector<Monitor> desktop = x_->Monitors();
    Answer(kQuestion, "Return");
    Answer(kFallback, "Return");  // Yes: use a window instead
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const Geometry g = x_->WindowGeometry(w);
    EXPECT_GE(g.x, kRightOutputX) << "the window is on the primary";
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_TRUE(Same(x_->Monitors(), desktop)) << "no mode changed: " << Describe(x_->Monitors());
    EXPECT_TRUE(ChildrenNamed(program_.Pid(), kGuardian).empty());
    EXPECT_EQ(EndWithEscape(w), 27);
}

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsFallbackTest, ::testing::Values(kLinux), BuildName);
INSTANTIATE_TEST_SUITE_P(Wine, TwoMonitorsFallbackTest, ::testing::Values(kWine), BuildName);
INSTANTIATE_TEST_SUITE_P(Arm64, TwoMonitorsFallbackTest, ::testing::Values(kArm64), BuildName);

// The primary's 800x600 taken away after the program has read its modes and
// before its switch: while its guardian, started, is held back (by the
// preloaded guardian_start_delay.c, until the test opens its gate). The
// switch is refused: ChangeDisplaySettings, which accepted the listed mode,
// cannot take its yes back, so the window opens at 800x600 with no mode
// changed, and no guardian is left.
class TwoMonitorsModeGoneTest : public GatedGuardianTest {};

TEST_P(TwoMonitorsModeGoneTest, AModeGoneBeforeTheSwitchIsRefusedAndLeavesNoGuardian) {
    LAUNCH_OR_RETURN(Launch({ServerKind::TwoMonitorsPrimaryRight, 1024, 768, 24, false}));
    const std::vector<Monitor> desktop = x_->Monitors();
    Answer(kQuestion, "Return");
    ASSERT_TRUE(WaitWhileRunning(&watch_, deadline_, "guardian started", [&] {
        return !ChildrenNamed(program_.Pid(), kGuardian).empty();
    }));
    ASSERT_TRUE(server_->Xrandr({"--delmode", kRightOutput, "800x600"})) << server_->Why();
    OpenGuardianGate();
    // ChangeDisplaySettings has said yes already; the window stays 800x600.
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(Same(x_->Monitors(), desktop)) << "no mode changed: " << Describe(x_->Monitors());
    EXPECT_TRUE(WaitWhileRunning(&watch_, deadline_, "guardian gone", [&] {
        return ChildrenNamed(program_.Pid(), kGuardian).empty();
    })) << "a guardian outlives the refused switch";
    EXPECT_FALSE(x_->RootHasProperty(kModeHolders)) << "a holder of no mode is listed";
    EXPECT_EQ(EndWithEscape(w), 27);
}

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsModeGoneTest, ::testing::Values(kLinux), BuildName);

}  // namespace
}  // namespace e2e
