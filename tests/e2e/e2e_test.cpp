// e2e_test.cpp: the real program (build/pyramid, SDL backend) on real X
// servers, driven as a person would. The scenarios:
//   - the X server going away, a terminate request while fullscreen, and two
//     instances fullscreen;
//   - minimised under a window manager, colour depths, the screen saver;
//   - edges of the process: closed streams, the swap interval, a refused GL
//     context, a window destroyed from outside, no guardian, memcheck.
// The message boxes are in box_test.cpp; the scenarios every build goes
// through, in wine_test.cpp, guardian_test.cpp and monitors_test.cpp; those
// every kind of X server goes through, in x_servers_test.cpp.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_test.h"
#include "e2e/screensaver_bus.h"
#include "e2e/x_harness.h"

namespace e2e {
namespace {

// The scenarios of build/pyramid alone; those it shares with pyramid.exe
// under Wine are in wine_test.cpp.
class EndToEndTest : public ProgramTest {};

// ---- Fullscreen ----------------------------------------------------------------

// Switching the mode and the guardian that gives it back are scenarios of
// every build of our host, in wine_test.cpp.

// The display going away ends the program with exit 1 and one line that
// names it, wherever the program was: in its window (Xlib's line) or in a
// box (ours, what the box's own process wrote on the way left out).
struct ServerGoneCase {
    const char *name;
    bool inTheQuestion;
};

class ServerGoneTest : public EndToEndTest, public ::testing::WithParamInterface<ServerGoneCase> {};

TEST_P(ServerGoneTest, EndsTheProgramNamingTheDisplay) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    if (GetParam().inTheQuestion) {
        ASSERT_NE(x_->WaitWindow(kQuestion, deadline_), 0u) << x_->DescribeWindows();
    } else {
        Answer(kQuestion, "Escape");
        ASSERT_NE(MainWindow(), 0u);
    }
    const std::string name = server_->Name();
    x_.reset();  // our own connection would end the test with the server
    server_->Kill();
    // A hang guard, not a speed check: it must end and not spin on.
    const std::optional<int> code = ExitCode();
    ASSERT_TRUE(code.has_value()) << "still running after its display went away";
    EXPECT_EQ(*code, 1) << "an ended display is a failure";
    const std::string said = ReadFile(stderrPath_);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
    EXPECT_NE(said.find(name), std::string::npos) << "naming " << name << ": " << said;
}

INSTANTIATE_TEST_SUITE_P(Where, ServerGoneTest,
                         ::testing::Values(ServerGoneCase{"InTheWindow", false},
                                           ServerGoneCase{"InTheQuestion", true}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(EndToEndTest, TerminateWhileFullscreenRestoresTheMode) {
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    ASSERT_NE(MainWindow(), 0u);
    ASSERT_TRUE(WaitSwitchedTo(800, 600));
    program_.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(), 0) << "a terminate request closes the window like the close box";
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768}));
}

// ---- Two instances ---------------------------------------------------------------

// Two programs fullscreen on one display, ended in any order, by Escape or a
// kill: the desktop's mode comes back, as the first to switch found it, and
// the record of it on the root window goes with the last.

struct TwoInstancesCase {
    const char *name;
    bool firstEndsFirst;
    bool killFirstToEnd;
};

class TwoInstancesTest : public EndToEndTest,
                         public ::testing::WithParamInterface<TwoInstancesCase> {
protected:
    void TearDown() override {
        second_.Stop();
        EndToEndTest::TearDown();
    }
    Child second_;
};

TEST_P(TwoInstancesTest, TheDesktopsModeComesBackWhateverTheOrder) {
    const TwoInstancesCase &c = GetParam();
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    const XID first = MainWindow();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(WaitSwitchedTo(800, 600));

    const std::string secondLog = ArtifactPath(TestName() + ".second.swaplog");
    const std::string secondStderr = ArtifactPath(TestName() + ".second.stderr");
    ASSERT_TRUE(second_.Start({ProgramPath()}, ProgramEnvironment(secondLog), secondStderr));
    Answer(kQuestion, "Return");
    const XID second = x_->WaitWindow(kMainWindow, deadline_, first);
    ASSERT_NE(second, 0u) << x_->DescribeWindows();
    ASSERT_TRUE(WaitUntil(deadline_, [&] { return FramesLogged(secondLog) >= 2; }));
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{800, 600}));
    EXPECT_TRUE(x_->RootHasProperty(kDesktopRecord));

    struct Instance {
        Child *program;
        XID window;
    };
    Instance order[2] = {{&program_, first}, {&second_, second}};
    if (!c.firstEndsFirst) {
        std::swap(order[0], order[1]);
    }
    for (int i = 0; i < 2; ++i) {
        const Instance &instance = order[i];
        const std::vector<pid_t> guardians = ChildrenNamed(instance.program->Pid(), kGuardian);
        EXPECT_EQ(guardians.size(), 1u);
        if (i == 0 && c.killFirstToEnd) {
            instance.program->Signal(SIGKILL);
            EXPECT_TRUE(instance.program->WaitGone(deadline_));
        } else {
            EXPECT_EQ(EndWithEscape(instance.window, *instance.program), 27);
        }
        for (pid_t guardian : guardians) {
            EXPECT_TRUE(WaitProcessGone(guardian));
        }
    }
    EXPECT_TRUE(WaitScreenSize(1024, 768)) << "the desktop's mode did not come back";
    EXPECT_FALSE(x_->RootHasProperty(kDesktopRecord)) << "the last restore takes the record away";
    EXPECT_FALSE(x_->RootHasProperty(kModeHolders));
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoInstancesTest,
                         ::testing::Values(TwoInstancesCase{"FirstThenSecond", true, false},
                                           TwoInstancesCase{"SecondThenFirst", false, false},
                                           TwoInstancesCase{"KillFirst", true, true},
                                           TwoInstancesCase{"KillSecond", false, true}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Under a window manager --------------------------------------------------------

TEST_F(EndToEndTest, MinimisedItKeepsDrawingAndAfterRestoreEscapeWorks) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, true}));
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const Geometry shown = x_->WindowGeometry(w);
    x_->Iconify(w);
    ASSERT_TRUE(WaitUntil(deadline_, [&] { return x_->WmState(w) == 3; })) << "never iconic";
    EXPECT_TRUE(WaitFrames(30)) << "it goes on drawing while minimised";
    // Escape now reaches no window of ours: frames go on after it.
    x_->KeyDown("Escape");
    EXPECT_TRUE(WaitFrames(10));
    x_->KeyUp("Escape");
    EXPECT_TRUE(WaitFrames(10)) << "Escape while minimised ended the program";
    EXPECT_TRUE(program_.Running());

    x_->WmActivate(w);
    ASSERT_TRUE(WaitUntil(deadline_, [&] { return x_->WmState(w) == 1; })) << "never normal again";
    // The window manager animates the restore: wait until the window is back
    // where it was, wholly on the screen.
    EXPECT_TRUE(WaitUntil(deadline_, [&] {
        const Geometry now = x_->WindowGeometry(w);
        return now.viewable && now.x == shown.x && now.y == shown.y && now.width == shown.width &&
               now.height == shown.height;
    })) << "not back in place";
    ASSERT_TRUE(WaitFrames(2));
    ExpectPyramid(w, "restored");
    EXPECT_EQ(EndWithEscape(w), 27);
}

// ---- Colour depths ----------------------------------------------------------------

// The pixel format is a best match for what the display can draw: a desktop
// of any TrueColor depth gets a window (a 30-bit one a 10/10/10 visual); only
// an 8-bit PseudoColor one has no format for OpenGL, and the program says so.
struct DepthCase {
    const char *name;
    int depth;
    bool drawable;
    bool comparePicture;  // 16 bits quantise colours beyond the picture tolerance
};

class ColourDepthTest : public EndToEndTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(ColourDepthTest, AWindowWhereverTheDisplayCanDraw) {
    const DepthCase &c = GetParam();
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, c.depth, false}));
    Answer(kQuestion, "Escape");
    if (!c.drawable) {
        EXPECT_NE(Answer(kErrorBox, "Return"), 0u) << "\"Can't Find A Suitable PixelFormat.\"";
        EXPECT_EQ(ExitCode(), 0);
        EXPECT_EQ(x_->FindWindow(kMainWindow), 0u);
        return;
    }
    const XID w = MainWindow();
    ASSERT_NE(w, 0u) << x_->DescribeWindows();
    if (c.comparePicture) {
        ExpectPyramid(w, std::to_string(c.depth) + "-bit");
    }
    EXPECT_EQ(EndWithEscape(w), 27);
}

INSTANTIATE_TEST_SUITE_P(Depths, ColourDepthTest,
                         ::testing::Values(DepthCase{"PseudoColour8", 8, false, false},
                                           DepthCase{"HighColour16", 16, true, false},
                                           DepthCase{"TrueColour24", 24, true, true},
                                           DepthCase{"DeepColour30", 30, true, true}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- The screen saver -----------------------------------------------------------

class ScreenSaverTest : public EndToEndTest {
protected:
    void BeforeProgram() override { x_->SetScreenSaverTimeout(1); }
};

TEST_F(ScreenSaverTest, HeldOffWhileItRunsAndFreeAfterItExits) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    // Three times the timeout with no input, by the server's own clock.
    ASSERT_TRUE(WaitUntil(deadline_, [&] { return x_->IdleMilliseconds() >= 3000; }));
    EXPECT_TRUE(program_.Running());
    EXPECT_FALSE(x_->SaverRunning()) << "the screen saver started while the program ran";
    ASSERT_EQ(EndWithEscape(w), 27);
    EXPECT_TRUE(WaitUntil(deadline_, [&] { return x_->SaverRunning(); }))
        << "the screen saver did not start after the program ended";
}

// The hold a desktop lists, on a session bus of the test's own: named for
// the program, taken while it runs, over however it ends.
class ScreenSaverBusTest : public EndToEndTest, public ::testing::WithParamInterface<HoldEnd> {
protected:
    std::vector<std::string> ProgramExtraEnvironment() override {
        return {bus_.ClientEnvironment()};
    }
    ScreenSaverBus bus_;
};

TEST_P(ScreenSaverBusTest, TheHoldNamesTheProgramAndEndsWithIt) {
    if (!bus_.Installed()) {
        GTEST_SKIP() << bus_.Why();
    }
    ASSERT_TRUE(bus_.Ok()) << bus_.Why();
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    bus_.ExpectHeldByTheProgram(deadline_);
    bus_.EndThenExpectOver(GetParam(), program_, deadline_, [&] { return EndWithEscape(w); });
}

INSTANTIATE_TEST_SUITE_P(Ends, ScreenSaverBusTest, ::testing::ValuesIn(kHoldEnds),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Edges of the process -----------------------------------------------------------

// Started with standard output and error closed, the program's first
// descriptors would be its X connections, and whatever it (or Mesa, asked to
// be verbose) writes to stderr would go into the X protocol stream.
TEST_F(EndToEndTest, ClosedStandardStreamsNeitherCorruptNorHangIt) {
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    ASSERT_TRUE(StartProgram({ProgramPath()}, {"LIBGL_DEBUG=verbose"}, true));
    Answer(kQuestion, "Escape");
    // Each of the three is /dev/null, none of them an X connection: looked
    // at once the program has asked its question, before a window whose
    // connection might be fd 2 is waited for.
    for (const int fd : {0, 1, 2}) {
        std::error_code error;
        const std::filesystem::path opened = std::filesystem::read_symlink(
            "/proc/" + std::to_string(program_.Pid()) + "/fd/" + std::to_string(fd), error);
        ASSERT_EQ(opened.string(), "/dev/null") << "descriptor " << fd << ": " << error.message();
    }
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ExpectPyramid(w, "streams-closed");
    EXPECT_EQ(EndWithEscape(w), 27);
}

// No frame limiter: the program asks for swap interval 0 for its context.
// The test servers ignore the interval (their frames are not tied to a
// refresh), so the request itself is what is checked.
TEST_F(EndToEndTest, ItAsksForNoSwapInterval) {
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    const std::string intervals = ArtifactPath(TestName() + ".intervals");
    std::remove(intervals.c_str());
    ASSERT_TRUE(StartProgram({ProgramPath()},
                             // The probe first: the counter's dlsym would resolve the
                             // probe's own lookup of SDL's function to the probe.
                             {"LD_PRELOAD=" + SwapIntervalProbePath() + " " + SwapCounterPath(),
                              "PYRAMID_SWAP_INTERVAL_LOG=" + intervals}));
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(ReadFile(intervals), "0\n") << "the swap intervals asked for, one a line";
    EXPECT_EQ(EndWithEscape(w), 27);
}

// The GL driver is loaded while the question is up, not after the answer:
// the program maps Mesa's driver before anyone answers. The window then
// comes as without it, and Escape ends it.
TEST_F(EndToEndTest, TheGlDriverLoadsWhileTheQuestionIsUp) {
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    ASSERT_TRUE(StartProgram({ProgramPath()}));
    ASSERT_NE(x_->WaitWindow(kQuestion, deadline_), 0u) << "no question";
    const std::string maps = "/proc/" + std::to_string(program_.Pid()) + "/maps";
    EXPECT_TRUE(WaitForProgram("Mesa's driver mapped",
                               [&] { return ReadFile(maps).find("_dri.so") != std::string::npos; }))
        << "the question is up and the driver is not loaded";
    ASSERT_NE(x_->FindWindow(kQuestion), 0u) << "the question went unanswered";
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ExpectPyramid(w, "driver-loaded-early");
    EXPECT_EQ(EndWithEscape(w), 27);
}

// No X error ends the program. Short of address space, Mesa's driver cannot
// load and GLX refuses the context with BadValue: wglCreateContext fails and
// the program says so in its box, exit 0.
constexpr const char *kLittleAddressSpace = "--as=200000000";

TEST_F(EndToEndTest, ARefusedGlContextIsReportedNotFatal) {
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    ASSERT_TRUE(StartProgram({"prlimit", kLittleAddressSpace, ProgramPath()}));
    Answer(kQuestion, "Escape");
    EXPECT_NE(Answer(kErrorBox, "Return"), 0u) << "\"Can't Create A GL Rendering Context.\"";
    EXPECT_EQ(ExitCode(), 0) << "stderr in " << stderrPath_;
    const std::string err = ReadFile(stderrPath_);
    EXPECT_NE(err.find("the X server refused a request"), std::string::npos) << "stderr: " << err;
}

// Indirect GLX asked for (LIBGL_ALWAYS_INDIRECT) on a server that offers
// none, as Xvfb and Xorg do by default: the same box, and one line that
// names the cause and the cure in place of the X error's.
TEST_F(EndToEndTest, IndirectGlxRefusedIsNamedInOneLine) {
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    ASSERT_TRUE(StartProgram({ProgramPath()}, {"LIBGL_ALWAYS_INDIRECT=1"}));
    Answer(kQuestion, "Escape");
    EXPECT_NE(Answer(kErrorBox, "Return"), 0u) << "\"Can't Create A GL Rendering Context.\"";
    EXPECT_EQ(ExitCode(), 0) << "stderr in " << stderrPath_;
    const std::string err = ReadFile(stderrPath_);
    EXPECT_NE(err.find("unset LIBGL_ALWAYS_INDIRECT"), std::string::npos) << "stderr: " << err;
    EXPECT_EQ(err.find("the X server refused a request"), std::string::npos)
        << "the X error is the cause's, said once: " << err;
}

// A window that another client destroys is closed through the program's own
// shutdown: exit 0, and a switched mode given back.
struct DestroyCase {
    const char *name;
    ServerKind server;
    const char *answer;
};

class DestroyedWindowTest : public EndToEndTest,
                            public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(DestroyedWindowTest, ClosesThroughTheProgramsShutdown) {
    const DestroyCase &c = GetParam();
    LAUNCH_OR_RETURN(Launch({c.server, 1024, 768, 24, false}));
    Answer(kQuestion, c.answer);
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    x_->Destroy(w);
    EXPECT_EQ(ExitCode(), 0) << "stderr in " << stderrPath_;
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768}));
}

INSTANTIATE_TEST_SUITE_P(Ways, DestroyedWindowTest,
                         ::testing::Values(DestroyCase{"Windowed", ServerKind::Xvfb, "Escape"},
                                           DestroyCase{"Fullscreen", ServerKind::XorgDummy,
                                                       "Return"}),
                         [](const auto &p) { return std::string(p.param.name); });

// Where the guardian cannot start (here no descriptor is left for its
// socket), the switch goes ahead, and the program says the desktop's mode is
// then unguarded.
constexpr int kFewDescriptors = 8;

TEST_F(EndToEndTest, AGuardianThatCannotStartIsReported) {
    LAUNCH_OR_RETURN(StartServer({ServerKind::XorgDummy, 1024, 768, 24, false}));
    ASSERT_TRUE(
        StartProgram({"prlimit", "--nofile=" + std::to_string(kFewDescriptors), ProgramPath()}));
    Answer(kQuestion, "Return");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(WaitSwitchedTo(800, 600)) << "the switch goes ahead";
    EXPECT_TRUE(ChildrenNamed(program_.Pid(), kGuardian).empty());
    EXPECT_EQ(EndWithEscape(w), 27);
    const std::string err = ReadFile(stderrPath_);
    EXPECT_NE(err.find("no display guardian"), std::string::npos) << "stderr: " << err;
}

// ---- Under valgrind's memcheck -------------------------------------------------------

// One error of valgrind's XML report: its kind and its stack, innermost first.
struct MemcheckError {
    std::string kind;
    std::vector<std::string> functions;
    std::vector<std::string> dirs;
};

std::string Between(const std::string &text, const std::string &open, const std::string &close,
                    std::size_t *from) {
    const std::size_t a = text.find(open, *from);
    if (a == std::string::npos) {
        *from = std::string::npos;
        return {};
    }
    const std::size_t b = text.find(close, a + open.size());
    if (b == std::string::npos) {
        *from = std::string::npos;
        return {};
    }
    *from = b + close.size();
    return text.substr(a + open.size(), b - a - open.size());
}

std::vector<MemcheckError> ReadMemcheckXml(const std::string &path) {
    const std::string xml = ReadFile(path);
    std::vector<MemcheckError> errors;
    std::size_t at = 0;
    while (at != std::string::npos) {
        const std::string block = Between(xml, "<error>", "</error>", &at);
        if (at == std::string::npos) {
            break;
        }
        MemcheckError e;
        std::size_t k = 0;
        e.kind = Between(block, "<kind>", "</kind>", &k);
        // The first stack is the error's own (the allocation, for a leak).
        std::size_t s = 0;
        const std::string stack = Between(block, "<stack>", "</stack>", &s);
        std::size_t f = 0;
        while (f != std::string::npos) {
            const std::string frame = Between(stack, "<frame>", "</frame>", &f);
            if (f == std::string::npos) {
                break;
            }
            std::size_t i = 0;
            e.functions.push_back(Between(frame, "<fn>", "</fn>", &i));
            i = 0;
            e.dirs.push_back(Between(frame, "<dir>", "</dir>", &i));
        }
        errors.push_back(e);
    }
    return errors;
}

// True when the innermost frame past the allocator is in our sources.
bool AllocatedByUs(const MemcheckError &e, const std::string &sourceDir) {
    for (std::size_t i = 0; i < e.functions.size(); ++i) {
        const std::string &fn = e.functions[i];
        if (fn.find("malloc") != std::string::npos || fn.find("calloc") != std::string::npos ||
            fn.find("realloc") != std::string::npos ||
            fn.find("operator new") != std::string::npos ||
            fn.find("strdup") != std::string::npos) {
            continue;
        }
        return !sourceDir.empty() && e.dirs[i].rfind(sourceDir, 0) == 0;
    }
    return false;
}

TEST_F(EndToEndTest, UnderMemcheckNoInvalidAccessAndNoLeakOfOurs) {
    deadline_ = kMemcheckDeadline;
    const std::string xml = ArtifactPath(TestName() + ".memcheck.xml");
    const std::string sourceDir = SourceDir();
    LAUNCH_OR_RETURN(StartServer(ServerOptions{ServerKind::Xvfb, 1024, 768, 24, false}));
    // --keep-debuginfo: a stack through a library unloaded before the end
    // (Mesa's driver, say) is still named in the report.
    ASSERT_TRUE(
        StartProgram({"valgrind", "--tool=memcheck", "--leak-check=full", "--keep-debuginfo=yes",
                      "--child-silent-after-fork=yes", "--xml=yes", "--xml-file=" + xml,
                      "--suppressions=" + sourceDir + "tests/e2e/memcheck.supp", ProgramPath()}));
    const XID question = x_->WaitWindow(kQuestion, deadline_);
    if (question == 0 && program_.Wait(0.0) == 127) {
        GTEST_SKIP() << "valgrind is not installed (package valgrind)";
    }
    ASSERT_NE(question, 0u) << "valgrind's output in " << stderrPath_;
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitFrames(100)) << "a hundred frames, whatever memcheck's pace; stderr in "
                                 << stderrPath_;
    ASSERT_EQ(EndWithEscape(w), 27) << "program stderr in " << stderrPath_;

    int invalid = 0, ourLeaks = 0, ours = 0;
    for (const MemcheckError &e : ReadMemcheckXml(xml)) {
        const bool leak = e.kind.rfind("Leak_", 0) == 0;
        if (e.kind.rfind("Invalid", 0) == 0) {
            ++invalid;
        } else if (e.kind == "Leak_DefinitelyLost" && AllocatedByUs(e, sourceDir)) {
            ++ourLeaks;
        } else if (!leak && AllocatedByUs(e, sourceDir)) {
            ++ours;  // an uninitialised value used in our code, say
        }
    }
    EXPECT_EQ(invalid, 0) << "invalid accesses; report " << xml;
    EXPECT_EQ(ourLeaks, 0) << "definitely-lost blocks allocated by our code; report " << xml;
    EXPECT_EQ(ours, 0) << "other errors in our code; report " << xml;
}

}  // namespace
}  // namespace e2e
