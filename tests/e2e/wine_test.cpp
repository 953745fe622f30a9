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

#include "e2e/arm64_runner.h"
#include "e2e/program_test.h"
#include "e2e/x_harness.h"

namespace {

using e2e::kErrorBox;
using e2e::kFallback;
using e2e::kGuardian;
using e2e::kMainWindow;
using e2e::kQuestion;
using e2e::OnPath;
using e2e::ServerKind;

// What runs a build: our host's build directly, pyramid.exe under Wine, the
// arm64 build under the emulator.
enum class Runner { Native, Wine, Emulator };

// One build of the program, and what its own boxes and windows look like
// where the builds differ by design (see docs/windows.md).
struct Build {
    const char *name;
    Runner runner;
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
    // Whether a display guardian of ours watches a switched mode. Wine
    // switches and gives back modes its own way.
    bool guardian;
    // Whether the other monitors keep their places when the primary's mode
    // is switched. Wine (8.0) moves them to keep the monitors side by side:
    // the one right of a primary switched to 800x600 goes from +1024 to
    // +800.
    bool othersKeepTheirPlaces;
};

const Build kLinux = {"Linux", Runner::Native, "Escape", {"OpenGL", "OpenGL"}, true, true, true};
const Build kWine = {"Wine", Runner::Wine, "n",  {"pyramid.exe", "pyramid.exe"},
                     false,  false,        false};
const Build kArm64 = {"Arm64", Runner::Emulator, "Escape", {"OpenGL", "OpenGL"}, true, true, true};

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
        switch (TheBuild().runner) {
        case Runner::Native:
            return;
        case Runner::Wine:
            SetUpWine();
            return;
        case Runner::Emulator:
            SetUpEmulator();
            return;
        }
    }

    void SetUpWine() {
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

    void SetUpEmulator() {
        const std::string missing = e2e::Arm64RunnerMissing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        if (!std::filesystem::exists(e2e::Arm64ProgramPath())) {
            if (!OnPath("aarch64-linux-gnu-g++")) {
                GTEST_SKIP() << "the arm64 cross compiler is not installed (package "
                                "g++-aarch64-linux-gnu), so there is no "
                             << e2e::Arm64ProgramPath();
            }
            FAIL() << e2e::Arm64ProgramPath()
                   << " is not built: cmake --preset arm64 && cmake --build --preset arm64";
        }
        ASSERT_TRUE(std::filesystem::exists(e2e::Arm64SwapCounterPath()))
            << "no arm64 frame counter at " << e2e::Arm64SwapCounterPath()
            << ": cmake --build --preset arm64";
        // Without it the program would run, but not as on arm64: its guardian
        // could not start.
        binfmt_ = std::make_unique<e2e::Arm64Binfmt>();
        if (binfmt_->CannotHere()) {
            GTEST_SKIP() << binfmt_->Why();
        }
        ASSERT_TRUE(binfmt_->Ok()) << binfmt_->Why();
    }

    std::vector<std::string> ProgramCommand() override {
        switch (TheBuild().runner) {
        case Runner::Native:
            break;
        case Runner::Wine:
            return {"wine", WindowsProgramPath()};
        case Runner::Emulator:
            return e2e::EmulatedCommand(e2e::Arm64ProgramPath(), e2e::Arm64SwapCounterPath());
        }
        return ProgramTest::ProgramCommand();
    }

    std::vector<std::string> ProgramExtraEnvironment() override {
        switch (TheBuild().runner) {
        case Runner::Native:
            break;
        case Runner::Wine:
            return WineEnvironment();
        case Runner::Emulator:
            // The machine's frame counter would be preloaded into the
            // emulator; the arm64 one goes to the program (EmulatedCommand).
            return {"LD_PRELOAD"};
        }
        return {};
    }

    void TearDown() override {
        ProgramTest::TearDown();
        if (TheBuild().runner == Runner::Wine && !IsSkipped()) {
            // The prefix's wineserver and the desktop process it started
            // would outlive the scenario and its X server.
            e2e::Child kill;
            const std::string log = e2e::ArtifactPath(e2e::TestName() + ".wineserver");
            if (kill.Start({"wineserver", "-k"}, WineEnvironment(), log)) {
                kill.Wait(deadline_);
            }
        }
        // Once the program, and so its guardian, has gone.
        binfmt_.reset();
    }

    std::vector<std::string> WineEnvironment() const {
        // mscoree and mshtml off: a prefix without Mono and Gecko would offer
        // to install them.
        return {"WINEPREFIX=" + WinePrefix(), "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
    }

    std::unique_ptr<e2e::Arm64Binfmt> binfmt_;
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
            m = e2e::MatchPyramidAtAnyAngle(shot, std::nullopt, e2e::kQuickLook);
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
INSTANTIATE_TEST_SUITE_P(Arm64, ScenarioTest, ::testing::Values(kArm64), BuildName);

// ---- Fullscreen, the mode switched and guarded ---------------------------------

// The switch of the X server's mode (Xorg's dummy driver lists 800x600) and
// the display guardian that gives the desktop's mode back however the
// program ends are our host's: its builds go through them, pyramid.exe under
// Wine, whose mode changes are Wine's own, does not.
class GuardedModeTest : public ScenarioTest {};

TEST_P(GuardedModeTest, AnswerYesSwitchesTheModeCoversTheScreenAndRestoresIt) {
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    ASSERT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768}));
    Answer(kQuestion, "Return");  // Return answers Yes
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(WaitScreenSize(800, 600)) << "the mode was not switched";
    // The guardian is started, and ready, before the mode is switched.
    const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
    EXPECT_EQ(guardians.size(), 1u) << "a guardian watches the switched mode";
    const e2e::Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    x_->MovePointer(400, 300);
    EXPECT_TRUE(e2e::WaitUntil(deadline_, [&] { return x_->PointerHidden(); }))
        << "the pointer is hidden over the fullscreen window";
    ExpectPyramid(w, "fullscreen");
    EXPECT_EQ(EndWithEscape(w), 27);
    // Read the moment the program has gone: its exit waited for the guardian.
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768})) << "the desktop's mode is back";
    for (pid_t guardian : guardians) {
        EXPECT_FALSE(e2e::ProcessAlive(guardian)) << "the program exited before its guardian";
    }
}

INSTANTIATE_TEST_SUITE_P(Linux, GuardedModeTest, ::testing::Values(kLinux), BuildName);
INSTANTIATE_TEST_SUITE_P(Arm64, GuardedModeTest, ::testing::Values(kArm64), BuildName);

// The program dies where nothing of its own can run; its guardian gives the
// desktop's mode back.
struct DeathCase {
    const char *name;
    int signal;
};

const DeathCase kDeathCases[] = {{"Kill", SIGKILL}, {"Segfault", SIGSEGV}, {"Abort", SIGABRT}};

class AbnormalEndTest : public BuildTest,
                        public ::testing::WithParamInterface<std::tuple<Build, DeathCase>> {
protected:
    const Build &TheBuild() const override { return std::get<0>(GetParam()); }
};

TEST_P(AbnormalEndTest, DesktopModeComesBackWithoutTheProgram) {
    const DeathCase &c = std::get<1>(GetParam());
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    ASSERT_NE(MainWindow(), 0u);
    ASSERT_TRUE(WaitScreenSize(800, 600));
    const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
    ASSERT_EQ(guardians.size(), 1u);
    program_.Signal(c.signal);
    ASSERT_TRUE(program_.WaitGone(deadline_));
    EXPECT_EQ(program_.KilledBy(), c.signal) << "it was killed, it did not exit";
    EXPECT_TRUE(WaitScreenSize(1024, 768)) << "the desktop's mode did not come back";
    EXPECT_TRUE(WaitProcessGone(guardians[0])) << "the guardian ends once it has restored";
}

std::string DeathName(const ::testing::TestParamInfo<std::tuple<Build, DeathCase>> &info) {
    return std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Linux, AbnormalEndTest,
                         ::testing::Combine(::testing::Values(kLinux),
                                            ::testing::ValuesIn(kDeathCases)),
                         DeathName);
INSTANTIATE_TEST_SUITE_P(Arm64, AbnormalEndTest,
                         ::testing::Combine(::testing::Values(kArm64),
                                            ::testing::ValuesIn(kDeathCases)),
                         DeathName);

// The guardian is a process of its own: a signal to the program's process
// group (Ctrl+C or a closed terminal reach the whole group; `kill -- -PGID`)
// does not end it before it has given the desktop's mode back.
struct GroupSignalCase {
    const char *name;
    int signal;
    bool killed;  // the program cannot handle it
};

const GroupSignalCase kGroupSignalCases[] = {
    {"Interrupt", SIGINT, false}, {"HangUp", SIGHUP, false}, {"Kill", SIGKILL, true}};

class GroupSignalTest : public BuildTest,
                        public ::testing::WithParamInterface<std::tuple<Build, GroupSignalCase>> {
protected:
    const Build &TheBuild() const override { return std::get<0>(GetParam()); }
};

TEST_P(GroupSignalTest, TheDesktopModeComesBackWhenTheProgramsGroupIsSignalled) {
    const GroupSignalCase &c = std::get<1>(GetParam());
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    ASSERT_NE(MainWindow(), 0u);
    ASSERT_TRUE(WaitScreenSize(800, 600));
    const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
    ASSERT_EQ(guardians.size(), 1u);
    // The program leads its own group (Child::Start), as a shell's job does.
    ASSERT_EQ(kill(-program_.Pid(), c.signal), 0);
    ASSERT_TRUE(program_.WaitGone(deadline_));
    if (c.killed) {
        EXPECT_EQ(program_.KilledBy(), c.signal);
    } else {
        EXPECT_EQ(program_.Wait(0), std::optional<int>(0)) << "it closes as the close box does";
    }
    EXPECT_TRUE(WaitScreenSize(1024, 768)) << "the desktop's mode did not come back";
    EXPECT_TRUE(WaitProcessGone(guardians[0])) << "the guardian ends once it has restored";
}

std::string GroupSignalName(
    const ::testing::TestParamInfo<std::tuple<Build, GroupSignalCase>> &info) {
    return std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Linux, GroupSignalTest,
                         ::testing::Combine(::testing::Values(kLinux),
                                            ::testing::ValuesIn(kGroupSignalCases)),
                         GroupSignalName);
INSTANTIATE_TEST_SUITE_P(Arm64, GroupSignalTest,
                         ::testing::Combine(::testing::Values(kArm64),
                                            ::testing::ValuesIn(kGroupSignalCases)),
                         GroupSignalName);

// The guardian forked from the program takes none of its signal handling:
// no signal blocked (the program's parent blocked one here), and SIGTERM
// neither caught nor ignored, so that it ends as a spawned guardian ends.
// Our build alone: under the emulator /proc shows qemu's own signals.
class GuardianSignalsTest : public ScenarioTest {};

// The bit of `sig` in a /proc/PID/status mask line ("SigBlk:"), read as hex.
bool MaskHas(const std::string &status, const std::string &field, int sig) {
    const std::size_t at = status.find("\n" + field + ":");
    if (at == std::string::npos) {
        return false;
    }
    const unsigned long long mask =
        std::stoull(status.substr(at + field.size() + 2, 32), nullptr, 16);
    return (mask >> (sig - 1)) & 1ULL;
}

TEST_P(GuardianSignalsTest, TheGuardianHasNoneOfTheProgramsSignalHandling) {
    program_.SetBlockedSignals({SIGUSR2});
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitScreenSize(800, 600));
    const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
    ASSERT_EQ(guardians.size(), 1u);
    const std::string status = e2e::ReadFile("/proc/" + std::to_string(guardians[0]) + "/status");
    ASSERT_FALSE(status.empty());
    EXPECT_TRUE(MaskHas(e2e::ReadFile("/proc/" + std::to_string(program_.Pid()) + "/status"),
                        "SigBlk", SIGUSR2))
        << "the program was not started with SIGUSR2 blocked";
    for (const int sig : {SIGUSR2, SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_FALSE(MaskHas(status, "SigBlk", sig)) << "the guardian blocks signal " << sig;
    }
    EXPECT_FALSE(MaskHas(status, "SigCgt", SIGTERM)) << "the guardian catches SIGTERM";
    EXPECT_FALSE(MaskHas(status, "SigIgn", SIGTERM)) << "the guardian ignores SIGTERM";
    EXPECT_EQ(EndWithEscape(w), 27);
    EXPECT_TRUE(WaitProcessGone(guardians[0]));
}

INSTANTIATE_TEST_SUITE_P(Linux, GuardianSignalsTest, ::testing::Values(kLinux), BuildName);

// A guardian slowed down (a loaded machine; here SIGSTOP) is waited for: the
// program's exit waits on it, and once it goes on it gives the mode back.
// The program counts as waiting once its window has gone and it sleeps in
// poll, which is where it waits for its guardian.
class SlowGuardianTest : public ScenarioTest {};

// Whether the process sleeps in poll(2) or ppoll(2), by /proc/PID/syscall.
bool SleepsInPoll(pid_t pid) {
#if defined(__x86_64__)
    const std::string call = e2e::ReadFile("/proc/" + std::to_string(pid) + "/syscall");
    return call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0;
#else
    (void)pid;
    return false;
#endif
}

TEST_P(SlowGuardianTest, TheProgramWaitsForAStoppedGuardianThatThenRestores) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "reads x86_64 system call numbers from /proc";
#endif
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitScreenSize(800, 600));
    const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
    ASSERT_EQ(guardians.size(), 1u);
    ASSERT_EQ(kill(guardians[0], SIGSTOP), 0);
    ASSERT_TRUE(x_->Focus(w, deadline_));
    x_->KeyDown("Escape");
    const bool waiting = e2e::WaitUntil(deadline_, [&] {
        return !program_.Running() ||
               (x_->FindWindow(kMainWindow) == 0 && SleepsInPoll(program_.Pid()));
    });
    x_->KeyUp("Escape");
    EXPECT_TRUE(waiting) << "the program neither ended nor waited";
    EXPECT_TRUE(program_.Running())
        << "the program " << program_.Ending() << " without waiting for its stopped guardian";
    kill(guardians[0], SIGCONT);
    EXPECT_EQ(program_.Wait(deadline_), std::optional<int>(27));
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768})) << "the desktop's mode is back";
    EXPECT_FALSE(e2e::ProcessAlive(guardians[0])) << "the program exited before its guardian";
    // Given up on, the guardian would have been killed, its record left behind.
    EXPECT_FALSE(x_->RootHasProperty(e2e::kDesktopRecord)) << "the guardian did not leave";
}

INSTANTIATE_TEST_SUITE_P(Linux, SlowGuardianTest, ::testing::Values(kLinux), BuildName);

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
};

const Layout kLayouts[] = {
    {"PrimaryLeft", ServerKind::TwoMonitorsPrimaryLeft, e2e::kLeftOutput, e2e::kRightOutput},
    {"PrimaryRight", ServerKind::TwoMonitorsPrimaryRight, e2e::kRightOutput, e2e::kLeftOutput},
};

std::string Describe(const std::vector<e2e::Monitor> &monitors) {
    std::string text;
    for (const e2e::Monitor &m : monitors) {
        text += std::string(text.empty() ? "" : ", ") + m.name + " " + std::to_string(m.width) +
                "x" + std::to_string(m.height) + "+" + std::to_string(m.x) + "+" +
                std::to_string(m.y) + (m.primary ? " primary" : "");
    }
    return text.empty() ? "no monitor lit" : text;
}

bool Same(const std::vector<e2e::Monitor> &a, const std::vector<e2e::Monitor> &b) {
    return Describe(a) == Describe(b);
}

// The monitor of that output as it is in `monitors`; a 0x0 one named so
// where it is not lit.
e2e::Monitor Named(const std::vector<e2e::Monitor> &monitors, const std::string &name) {
    for (const e2e::Monitor &m : monitors) {
        if (m.name == name) {
            return m;
        }
    }
    return {name, 0, 0, 0, 0, false};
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
        ASSERT_TRUE(Named(desktop_, TheLayout().primary).primary) << Describe(desktop_);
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
        return e2e::WaitUntil(deadline_, [&] {
            const e2e::Monitor m = Named(x_->Monitors(), name);
            return m.width == width && m.height == height;
        });
    }

    // Waits for the monitors to be as the desktop had them.
    bool WaitDesktopBack() {
        return e2e::WaitUntil(deadline_, [&] { return Same(x_->Monitors(), desktop_); });
    }

    std::vector<e2e::Monitor> desktop_;
};

TEST_P(TwoMonitorsTest, AnswerYesSwitchesAndCoversThePrimaryAlone) {
    LAUNCH_OR_RETURN(LaunchOnTwoMonitors());
    const XID w = GoFullscreen();
    ASSERT_NE(w, 0u);
    const std::vector<e2e::Monitor> now = x_->Monitors();
    const e2e::Monitor primary = Named(now, TheLayout().primary);
    const e2e::Monitor desktopPrimary = Named(desktop_, TheLayout().primary);
    EXPECT_EQ(primary.x, desktopPrimary.x) << "the primary stays where it was";
    EXPECT_EQ(primary.y, desktopPrimary.y);
    const e2e::Monitor other = Named(now, TheLayout().other);
    const e2e::Monitor desktopOther = Named(desktop_, TheLayout().other);
    if (TheBuild().othersKeepTheirPlaces) {
        EXPECT_EQ(Describe({other}), Describe({desktopOther})) << "the other monitor is untouched";
    } else {
        EXPECT_EQ(other.width, desktopOther.width) << "the other monitor keeps its mode";
        EXPECT_EQ(other.height, desktopOther.height) << "the other monitor keeps its mode";
    }
    const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
    EXPECT_EQ(guardians.size(), TheBuild().guardian ? 1u : 0u)
        << "a guardian of ours watches the switched mode";
    const e2e::Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.x, primary.x) << "the window covers the primary";
    EXPECT_EQ(g.y, primary.y);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_TRUE(x_->HasNetWmState(w, "_NET_WM_STATE_FULLSCREEN"));
    x_->MovePointer(primary.x + 400, primary.y + 300);
    EXPECT_TRUE(e2e::WaitUntil(deadline_, [&] { return x_->PointerHidden(); }))
        << "the pointer is hidden over the fullscreen window";
    ExpectPyramid(w, "primary-fullscreen");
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
    const e2e::Monitor primary = Named(desktop_, TheLayout().primary);
    const e2e::Geometry g = x_->WindowGeometry(w);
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
                                            ::testing::ValuesIn(kLayouts)),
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
        const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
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
    e2e::ZenityStub zenity_;
};

TEST_P(TwoMonitorsSwitchedOffTest, AMonitorSwitchedOffWhileFullscreenIsNoError) {
    ASSERT_TRUE(zenity_.Ok()) << "the zenity stub could not be made";
    zenity_.SetAnswers({"Yes"});
    LAUNCH_OR_RETURN(LaunchOnTwoMonitors());
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitMonitor(TheLayout().primary, 800, 600)) << Describe(x_->Monitors());
    ASSERT_TRUE(server_->Xrandr({"--output", e2e::kRightOutput, "--off"})) << server_->Why();
    ASSERT_TRUE(e2e::WaitUntil(deadline_, [&] { return x_->Monitors().size() == 1; }))
        << Describe(x_->Monitors());
    EXPECT_TRUE(WaitFrames(2)) << "the program goes on drawing";
    EXPECT_EQ(EndWithEscape(w), 27);
    const e2e::Monitor left = Named(desktop_, e2e::kLeftOutput);
    EXPECT_TRUE(e2e::WaitUntil(deadline_, [&] { return Same(x_->Monitors(), {left}); }))
        << "the left monitor back as it was, the right one off: " << Describe(x_->Monitors());
    EXPECT_EQ(x_->RootSize(), (std::pair<int, int>{1024, 768})) << "no screen where it was";
    EXPECT_EQ(zenity_.Calls().size(), 1u) << "no box after the question";
    // Every line of the program's own begins so; an X error would be one.
    const std::string said = e2e::ReadFile(stderrPath_);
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

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsGuardedTest,
                         ::testing::Combine(::testing::Values(kLinux),
                                            ::testing::ValuesIn(kLayouts)),
                         LayoutName);
INSTANTIATE_TEST_SUITE_P(Arm64, TwoMonitorsGuardedTest,
                         ::testing::Combine(::testing::Values(kArm64),
                                            ::testing::ValuesIn(kLayouts)),
                         LayoutName);

// Two programs fullscreen on the primary, on the right, ended in either
// order: both monitors come back as the desktop had them.
class TwoMonitorsTwoInstancesTest : public BuildTest,
                                    public ::testing::WithParamInterface<std::tuple<Build, bool>> {
protected:
    const Build &TheBuild() const override { return std::get<0>(GetParam()); }
    void TearDown() override {
        second_.Stop();
        BuildTest::TearDown();
    }
    e2e::Child second_;
};

TEST_P(TwoMonitorsTwoInstancesTest, BothMonitorsComeBackWhateverTheOrder) {
    const bool firstEndsFirst = std::get<1>(GetParam());
    LAUNCH_OR_RETURN(Launch({ServerKind::TwoMonitorsPrimaryRight, 1024, 768, 24, false}));
    const std::vector<e2e::Monitor> desktop = x_->Monitors();
    ASSERT_EQ(desktop.size(), 2u) << Describe(desktop);
    Answer(kQuestion, "Return");
    const XID first = MainWindow();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(e2e::WaitUntil(deadline_, [&] {
        return Named(x_->Monitors(), e2e::kRightOutput).width == 800;
    })) << Describe(x_->Monitors());

    const std::string secondLog = e2e::ArtifactPath(e2e::TestName() + ".second.swaplog");
    std::vector<std::string> environment = ProgramEnvironment(secondLog);
    for (const std::string &extra : ProgramExtraEnvironment()) {
        environment.push_back(extra);
    }
    ASSERT_TRUE(second_.Start(ProgramCommand(), environment,
                              e2e::ArtifactPath(e2e::TestName() + ".second.stderr")));
    Answer(kQuestion, "Return");
    const XID second = x_->WaitWindow(kMainWindow, deadline_, first);
    ASSERT_NE(second, 0u) << x_->DescribeWindows();
    ASSERT_TRUE(e2e::WaitUntil(deadline_, [&] { return e2e::FramesLogged(secondLog) >= 2; }));
    EXPECT_EQ(Describe({Named(x_->Monitors(), e2e::kLeftOutput)}),
              Describe({Named(desktop, e2e::kLeftOutput)}))
        << "the other monitor is untouched";

    struct Instance {
        e2e::Child *program;
        XID window;
    };
    Instance order[2] = {{&program_, first}, {&second_, second}};
    if (!firstEndsFirst) {
        std::swap(order[0], order[1]);
    }
    for (const Instance &instance : order) {
        const std::vector<pid_t> guardians = e2e::ChildrenNamed(instance.program->Pid(), kGuardian);
        EXPECT_EQ(guardians.size(), 1u);
        EXPECT_EQ(EndWithEscape(instance.window, *instance.program), 27);
        for (pid_t guardian : guardians) {
            EXPECT_TRUE(WaitProcessGone(guardian));
        }
    }
    EXPECT_TRUE(e2e::WaitUntil(deadline_, [&] { return Same(x_->Monitors(), desktop); }))
        << Describe(x_->Monitors()) << ", the desktop had " << Describe(desktop);
    EXPECT_EQ(x_->RootSize(), (std::pair<int, int>{2048, 768}));
}

std::string OrderName(const ::testing::TestParamInfo<std::tuple<Build, bool>> &info) {
    return std::get<1>(info.param) ? "FirstThenSecond" : "SecondThenFirst";
}

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsTwoInstancesTest,
                         ::testing::Combine(::testing::Values(kLinux), ::testing::Bool()),
                         OrderName);
INSTANTIATE_TEST_SUITE_P(Arm64, TwoMonitorsTwoInstancesTest,
                         ::testing::Combine(::testing::Values(kArm64), ::testing::Bool()),
                         OrderName);

// A primary without 800x600 refuses the mode, whatever the other offers:
// the fallback question, answered Yes, gives the window on the primary.
class TwoMonitorsFallbackTest : public ScenarioTest {};

TEST_P(TwoMonitorsFallbackTest, APrimaryWithoutTheModeGetsTheFallbackQuestion) {
    LAUNCH_OR_RETURN(
        Launch({ServerKind::TwoMonitorsPrimaryRightWithout800x600, 1024, 768, 24, false}));
    const std::vector<e2e::Monitor> desktop = x_->Monitors();
    Answer(kQuestion, "Return");
    Answer(kFallback, "Return");  // Yes: use a window instead
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const e2e::Geometry g = x_->WindowGeometry(w);
    EXPECT_GE(g.x, e2e::kRightOutputX) << "the window is on the primary";
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_TRUE(Same(x_->Monitors(), desktop)) << "no mode changed: " << Describe(x_->Monitors());
    EXPECT_TRUE(e2e::ChildrenNamed(program_.Pid(), kGuardian).empty());
    EXPECT_EQ(EndWithEscape(w), 27);
}

INSTANTIATE_TEST_SUITE_P(Linux, TwoMonitorsFallbackTest, ::testing::Values(kLinux), BuildName);
INSTANTIATE_TEST_SUITE_P(Wine, TwoMonitorsFallbackTest, ::testing::Values(kWine), BuildName);
INSTANTIATE_TEST_SUITE_P(Arm64, TwoMonitorsFallbackTest, ::testing::Values(kArm64), BuildName);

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
INSTANTIATE_TEST_SUITE_P(Arm64, CloseTest,
                         ::testing::Combine(::testing::Values(kArm64),
                                            ::testing::ValuesIn(kCloseCases)),
                         CloseName);

}  // namespace
