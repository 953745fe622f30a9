// guardian_test.cpp: the display guardian of our host, in its builds (ours,
// and the arm64 one under qemu-aarch64); pyramid.exe under Wine switches
// modes its own way. The scenarios:
//   - Yes switches the mode, covers the screen and gives it back;
//   - the program killed, crashed or aborted: the desktop's mode back;
//   - the program's process group signalled: the guardian is not in it;
//   - the guardian takes none of the program's signal handling;
//   - a stopped guardian is waited for, and then restores;
//   - a guardian slow to start is waited for before the switch, and one
//     past the deadline given up on;
//   - a test process killed while the program is fullscreen leaves neither
//     the program nor its guardian (nor its server) running.
// The fixture is build_test.h's.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/build_test.h"

namespace e2e {
namespace {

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
    const std::vector<pid_t> guardians = ChildrenNamed(program_.Pid(), kGuardian);
    EXPECT_EQ(guardians.size(), 1u) << "a guardian watches the switched mode";
    ExpectFullscreenWindow(w, 0, 0, "fullscreen");
    EXPECT_EQ(EndWithEscape(w), 27);
    // Read the moment the program has gone: its exit waited for the guardian.
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768})) << "the desktop's mode is back";
    for (pid_t guardian : guardians) {
        EXPECT_FALSE(ProcessAlive(guardian)) << "the program exited before its guardian";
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
    XID w = 0;
    pid_t guardian = -1;
    LAUNCH_OR_RETURN(LaunchFullscreenGuarded(&w, &guardian));
    program_.Signal(c.signal);
    ASSERT_TRUE(program_.WaitGone(deadline_));
    EXPECT_EQ(program_.KilledBy(), c.signal) << "it was killed, it did not exit";
    EXPECT_TRUE(WaitScreenSize(1024, 768)) << "the desktop's mode did not come back";
    EXPECT_TRUE(WaitProcessGone(guardian)) << "the guardian ends once it has restored";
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
    XID w = 0;
    pid_t guardian = -1;
    LAUNCH_OR_RETURN(LaunchFullscreenGuarded(&w, &guardian));
    // The program leads its own group (Child::Start), as a shell's job does.
    ASSERT_EQ(kill(-program_.Pid(), c.signal), 0);
    ASSERT_TRUE(program_.WaitGone(deadline_));
    if (c.killed) {
        EXPECT_EQ(program_.KilledBy(), c.signal);
    } else {
        EXPECT_EQ(program_.Wait(0), std::optional<int>(0)) << "it closes as the close box does";
    }
    EXPECT_TRUE(WaitScreenSize(1024, 768)) << "the desktop's mode did not come back";
    EXPECT_TRUE(WaitProcessGone(guardian)) << "the guardian ends once it has restored";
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
    XID w = 0;
    pid_t guardian = -1;
    LAUNCH_OR_RETURN(LaunchFullscreenGuarded(&w, &guardian));
    const std::string status = ReadFile("/proc/" + std::to_string(guardian) + "/status");
    ASSERT_FALSE(status.empty());
    EXPECT_TRUE(
        MaskHas(ReadFile("/proc/" + std::to_string(program_.Pid()) + "/status"), "SigBlk", SIGUSR2))
        << "the program was not started with SIGUSR2 blocked";
    for (const int sig : {SIGUSR2, SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_FALSE(MaskHas(status, "SigBlk", sig)) << "the guardian blocks signal " << sig;
    }
    EXPECT_FALSE(MaskHas(status, "SigCgt", SIGTERM)) << "the guardian catches SIGTERM";
    EXPECT_FALSE(MaskHas(status, "SigIgn", SIGTERM)) << "the guardian ignores SIGTERM";
    EXPECT_EQ(EndWithEscape(w), 27);
    EXPECT_TRUE(WaitProcessGone(guardian));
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
    const std::string call = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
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
    XID w = 0;
    pid_t guardian = -1;
    LAUNCH_OR_RETURN(LaunchFullscreenGuarded(&w, &guardian));
    ASSERT_EQ(kill(guardian, SIGSTOP), 0);
    ASSERT_TRUE(x_->Focus(w, deadline_));
    x_->KeyDown("Escape");
    const bool waiting = WaitUntil(deadline_, [&] {
        return !program_.Running() ||
               (x_->FindWindow(kMainWindow) == 0 && SleepsInPoll(program_.Pid()));
    });
    x_->KeyUp("Escape");
    EXPECT_TRUE(waiting) << "the program neither ended nor waited";
    EXPECT_TRUE(program_.Running())
        << "the program " << program_.Ending() << " without waiting for its stopped guardian";
    kill(guardian, SIGCONT);
    EXPECT_EQ(program_.Wait(deadline_), std::optional<int>(27));
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768})) << "the desktop's mode is back";
    EXPECT_FALSE(ProcessAlive(guardian)) << "the program exited before its guardian";
    // Given up on, the guardian would have been killed, its record left behind.
    EXPECT_FALSE(x_->RootHasProperty(kDesktopRecord)) << "the guardian did not leave";
}

INSTANTIATE_TEST_SUITE_P(Linux, SlowGuardianTest, ::testing::Values(kLinux), BuildName);

// A guardian slow to start (a loaded machine; here held back before it
// connects, by a preloaded library) is waited for: the mode is switched only
// once it has recorded the desktop's, so that a kill right after the switch
// still gets the desktop's mode back.
class SlowGuardianStartTest : public ScenarioTest {
protected:
    std::vector<std::string> ProgramExtraEnvironment() override {
        return {"LD_PRELOAD=" + SwapCounterPath() + " " + GuardianStartDelayPath(),
                "PYRAMID_GUARDIAN_START_DELAY_MS=500"};
    }
};

TEST_P(SlowGuardianStartTest, TheSwitchWaitsForAGuardianSlowToStart) {
    XID w = 0;
    pid_t guardian = -1;
    LAUNCH_OR_RETURN(LaunchFullscreenGuarded(&w, &guardian));
    EXPECT_EQ(ReadFile(stderrPath_).find("no display guardian"), std::string::npos)
        << "the switch went on without its guardian: " << ReadFile(stderrPath_);
    program_.Signal(SIGKILL);
    ASSERT_TRUE(program_.WaitGone(deadline_));
    EXPECT_TRUE(WaitScreenSize(1024, 768)) << "the desktop's mode did not come back";
    EXPECT_TRUE(WaitProcessGone(guardian)) << "the guardian ends once it has restored";
}

INSTANTIATE_TEST_SUITE_P(Linux, SlowGuardianStartTest, ::testing::Values(kLinux), BuildName);

// A guardian that is not ready by the program's deadline (held back here
// until the test opens its gate) is given up on: the switch goes on without
// it, and the program says so once. Escape still gives the mode back, by the
// program's own give-back.
class LateGuardianTest : public GatedGuardianTest {};

TEST_P(LateGuardianTest, AGuardianPastItsDeadlineIsGivenUpOnAndTheSwitchGoesOn) {
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    EXPECT_TRUE(WaitSwitchedTo(800, 600)) << "the switch waits for its guardian for good";
    const std::string said = ReadFile(stderrPath_);
    EXPECT_NE(said.find("pyramid: no display guardian (it did not get ready"), std::string::npos)
        << said;
    OpenGuardianGate();
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(EndWithEscape(w), 27);
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768})) << "the desktop's mode is back";
}

INSTANTIATE_TEST_SUITE_P(Linux, LateGuardianTest, ::testing::Values(kLinux), BuildName);

// ---- A killed test ------------------------------------------------------------------

// The test process killed (SIGKILL: no destructor runs) while the program is
// fullscreen and its guardian, in a session of its own, is held up (here
// stopped, as in SlowGuardianTest): the program, the guardian and the server
// go with the test process (process.h's reaper). The killed process is this
// executable run again with the variable set: it runs the disabled helper
// test below, which lists "PID NAME" for each and then "ready" in the file
// the variable names, and waits to be killed.
constexpr const char *kKilledListVariable = "PYRAMID_KILLED_TEST_LIST";

class KilledTestTest : public ScenarioTest {};

TEST_P(KilledTestTest, DISABLED_FullscreenGuardedUntilKilled) {
    const char *list = std::getenv(kKilledListVariable);
    if (list == nullptr || *list == '\0') {
        GTEST_SKIP() << "run by NothingOfTheTestOutlivesIt alone";
    }
    XID w = 0;
    pid_t guardian = -1;
    LAUNCH_OR_RETURN(LaunchFullscreenGuarded(&w, &guardian));
    ASSERT_EQ(kill(guardian, SIGSTOP), 0);
    std::ostringstream lines;
    lines << program_.Pid() << " " << ProcessName(program_.Pid()) << "\n"
          << guardian << " " << kGuardian << "\n";
    for (const pid_t server : ChildrenNamed(getpid(), "Xorg")) {
        lines << server << " Xorg\n";
    }
    lines << "ready\n";
    std::ofstream(list) << lines.str();
    for (;;) {
        pause();
    }
}

TEST_P(KilledTestTest, NothingOfTheTestOutlivesIt) {
    const std::string list = ArtifactPath(TestName() + ".processes");
    const std::string output = ArtifactPath(TestName() + ".stdout");
    const std::string errors = ArtifactPath(TestName() + ".stderr");
    std::remove(list.c_str());
    Child test;
    test.SetOutput(output);
    ASSERT_TRUE(
        test.Start({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                    "--gtest_filter=*KilledTestTest.DISABLED_FullscreenGuardedUntilKilled*"},
                   {std::string(kKilledListVariable) + "=" + list}, errors));
    // /proc/self/exe is the child's own, so it names this executable.
    const bool ready = WaitForProgram(test, errors, "the test run again ready", [&] {
        return ReadFile(list).find("ready\n") != std::string::npos;
    });
    if (!test.Running()) {
        const std::string said = ReadFile(output);
        if (said.find("[  SKIPPED ]") != std::string::npos) {
            GTEST_SKIP() << "the test run again skipped: " << said;
        }
        FAIL() << "the test run again " << test.Ending() << ": " << said;
    }
    ASSERT_TRUE(ready);
    const std::vector<std::pair<pid_t, std::string>> started = ParseProcessList(ReadFile(list));
    ASSERT_EQ(started.size(), 3u) << "not the program, its guardian and Xorg: " << ReadFile(list);
    test.Signal(SIGKILL);
    ASSERT_TRUE(test.WaitGone(deadline_));
    for (const auto &[pid, name] : started) {
        EXPECT_TRUE(WaitGoneOrReused(pid, name, deadline_))
            << name << " (pid " << pid << ") outlived the test process that started it";
    }
}

INSTANTIATE_TEST_SUITE_P(Linux, KilledTestTest, ::testing::Values(kLinux), BuildName);

}  // namespace
}  // namespace e2e
