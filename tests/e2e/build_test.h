// build_test.h: the fixture of the scenarios every build of the program goes
// through: which build runs (Build: ours, pyramid.exe under Wine, the arm64
// build under qemu-aarch64), how each is started, and where the builds differ
// by design (docs/windows.md says why).
//   - BuildTest: a scenario of the build TheBuild() names;
//   - ScenarioTest: the same, the build its parameter;
//   - GatedGuardianTest: a scenario whose guardian waits for the test's word;
//   - kLinux, kWine, kArm64: the builds, for INSTANTIATE_TEST_SUITE_P.
// Each test program that includes it is compiled with the paths of the
// Windows program, its Wine prefix and the arm64 build (tests/CMakeLists.txt).
// A row whose build is not there skips, naming the command that builds it,
// unless PYRAMID_REQUIRE_WINDOWS_BUILD or PYRAMID_REQUIRE_ARM64_BUILD is 1.
// The scenarios are in wine_test.cpp, guardian_test.cpp, monitors_test.cpp
// and x_servers_test.cpp.
#ifndef PYRAMID_TESTS_E2E_BUILD_TEST_H
#define PYRAMID_TESTS_E2E_BUILD_TEST_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/arm64_runner.h"
#include "e2e/program_test.h"
#include "e2e/x_harness.h"

namespace e2e {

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

inline const Build kLinux = {"Linux", Runner::Native, "Escape", {"OpenGL", "OpenGL"},
                             true,    true,           true};
inline const Build kWine = {"Wine", Runner::Wine, "n",  {"pyramid.exe", "pyramid.exe"},
                            false,  false,        false};
inline const Build kArm64 = {"Arm64", Runner::Emulator, "Escape", {"OpenGL", "OpenGL"}, true, true,
                             true};

inline std::string WindowsProgramPath() {
    return e2e::Setting("PYRAMID_WINDOWS_PROGRAM", PYRAMID_DEFAULT_WINDOWS_PROGRAM);
}
inline std::string WinePrefix() {
    return e2e::Setting("PYRAMID_WINEPREFIX", PYRAMID_DEFAULT_WINEPREFIX);
}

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

    // Starts the program on a server of that kind at 1024x768 offering
    // 800x600 (by default Xorg's dummy driver) and answers Yes; then waits
    // until the window is shown, the mode is 800x600 and one guardian
    // watches it. Run it under LAUNCH_OR_RETURN: a missing step fails the
    // test (fatally), and a server this machine cannot run skips it.
    void LaunchFullscreenGuarded(XID *window, pid_t *guardian,
                                 ServerKind kind = ServerKind::XorgDummy) {
        Launch({kind, 1024, 768, 24, false});
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Answer(kQuestion, "Return");
        *window = MainWindow();
        ASSERT_NE(*window, 0u);
        ASSERT_TRUE(WaitSwitchedTo(800, 600));
        const std::vector<pid_t> guardians = ChildrenNamed(program_.Pid(), kGuardian);
        ASSERT_EQ(guardians.size(), 1u);
        *guardian = guardians[0];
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
            MissingBuild(WindowsProgramPath(), "PYRAMID_REQUIRE_WINDOWS_BUILD",
                         "cmake --preset windows && cmake --build --preset windows");
            return;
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
            MissingBuild(e2e::Arm64ProgramPath(), "PYRAMID_REQUIRE_ARM64_BUILD",
                         "cmake --preset arm64 && cmake --build --preset arm64");
            return;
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

    // A build that is not there: the row skips, naming the command that
    // builds it; where `required` is set to 1 (scripts/test sets it for the
    // builds it has made), it fails instead.
    static void MissingBuild(const std::string &program, const char *required,
                             const char *command) {
        if (e2e::Setting(required, "") == "1") {
            FAIL() << program << " is not built, and " << required
                   << "=1 says it must be (scripts/test built it): " << command;
        }
        GTEST_SKIP() << program << " is not built: " << command;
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

// A scenario whose program's display guardian, once started, is held back
// before it connects until the test calls OpenGuardianGate (by the
// preloaded guardian_start_delay.c): the test may then change the server
// between the program's look at its modes and its switch, or keep the
// guardian past the program's deadline. Our build alone.
class GatedGuardianTest : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        std::remove(gate_.c_str());
    }
    std::vector<std::string> ProgramExtraEnvironment() override {
        return {"LD_PRELOAD=" + SwapCounterPath() + " " + GuardianStartDelayPath(),
                "PYRAMID_GUARDIAN_START_GATE=" + gate_};
    }
    void OpenGuardianGate() { std::ofstream(gate_) << "open\n"; }

    std::string gate_ = ArtifactPath(TestName() + ".gate");
};

inline std::string BuildName(const ::testing::TestParamInfo<Build> &info) {
    return info.param.name;
}

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_BUILD_TEST_H
