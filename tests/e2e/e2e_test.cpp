// e2e_test.cpp: the real program (build/pyramid, SDL backend) on real X
// servers, driven as a person would: it answers the questions with the
// keyboard, looks at the windows and the screen, closes, minimises and
// resizes the window as a desktop does, and checks what is left behind.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "e2e/x_harness.h"
#include "support/png_write.h"

namespace {

using e2e::ArtifactPath;
using e2e::ReadFile;
using e2e::ServerKind;
using e2e::TestName;
using e2e::ServerOptions;

constexpr const char *kQuestion = "Plein ecran";
constexpr const char *kFallback = "Kelu GL";
constexpr const char *kErrorBox = "ERROR";
constexpr const char *kMainWindow = "1er essai d'affichage";
constexpr const char *kGuardian = "pyramid-guard";

// How long a step may take before the test gives up: a failure bound, not a
// pace. A step goes on as soon as the state it waits for is reached.
constexpr double kDeadline = 60.0;
// Under memcheck every frame costs many times more, and a cold start more
// still (llvmpipe compiles its shaders under valgrind).
constexpr double kMemcheckDeadline = 300.0;

// Runs a start-up step of the fixture (Launch, StartServer) and ends the test
// at once when that step skipped it (no such server here) or failed.
#define LAUNCH_OR_RETURN(...)                    \
    do {                                         \
        __VA_ARGS__;                             \
        if (IsSkipped() || HasFatalFailure()) { \
            return;                              \
        }                                        \
    } while (0)

class EndToEndTest : public ::testing::Test {
protected:
    // Starts the server and the program on it, with the frame counter
    // preloaded; skips the test when this machine cannot run that server.
    void Launch(const ServerOptions &options) {
        StartServer(options);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        BeforeProgram();
        ASSERT_TRUE(StartProgram({e2e::ProgramPath()})) << e2e::ProgramPath();
    }

    void StartServer(const ServerOptions &options) {
        server_ = std::make_unique<e2e::XServer>(options);
        if (!server_->Ok()) {
            GTEST_SKIP() << server_->Why();
        }
        x_ = std::make_unique<e2e::XClient>(server_->Name());
        ASSERT_TRUE(x_->Ok()) << "cannot connect to " << server_->Name();
    }

    // Starts argv (the program, or a tool that runs it) on the server, with
    // `extra` added to its environment.
    bool StartProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extra = {},
                      bool closeOutputs = false) {
        stderrPath_ = ArtifactPath(TestName() + ".stderr");
        swapLog_ = ArtifactPath(TestName() + ".swaplog");
        std::vector<std::string> environment = ProgramEnvironment(swapLog_);
        environment.insert(environment.end(), extra.begin(), extra.end());
        return program_.Start(argv, environment, stderrPath_, closeOutputs);
    }

    // What a program started on the server has in its environment: the
    // server as its display, and the frame counter writing to swapLog (made
    // empty here).
    std::vector<std::string> ProgramEnvironment(const std::string &swapLog) {
        std::error_code ignored;
        std::filesystem::remove(swapLog, ignored);
        return {"DISPLAY=" + server_->Name(), "WAYLAND_DISPLAY", "LD_PRELOAD=" + e2e::SwapCounterPath(),
                "PYRAMID_SWAPLOG=" + swapLog};
    }

    virtual void BeforeProgram() {}

    void TearDown() override { program_.Stop(); }

    // Waits for the box or window to be shown, gives it the focus and
    // presses the key on it as a person would, then waits for the box to go.
    XID Answer(const char *window, const char *key) {
        const XID w = x_->WaitWindow(window, deadline_);
        EXPECT_NE(w, 0u) << "no window \"" << window << "\"; program stderr in " << stderrPath_ << "; "
                         << x_->DescribeWindows();
        if (w == 0) {
            return 0;
        }
        EXPECT_TRUE(x_->Focus(w, deadline_)) << "\"" << window << "\" never had the focus; "
                                             << x_->DescribeWindows();
        x_->PressKey(key);
        EXPECT_TRUE(x_->WaitGone(w, window, deadline_))
            << "\"" << window << "\" did not take the answer " << key << "; program stderr in " << stderrPath_
            << "; " << x_->DescribeWindows();
        return w;
    }

    // The main window once it is shown and has presented its first frames.
    XID MainWindow() {
        const XID w = x_->WaitWindow(kMainWindow, deadline_);
        EXPECT_NE(w, 0u) << "the window did not open; program stderr in " << stderrPath_;
        if (w != 0) {
            EXPECT_TRUE(WaitFrames(2)) << "no frames presented; program stderr in " << stderrPath_;
        }
        return w;
    }

    // Frames presented so far, by the preloaded counter.
    std::uint64_t Frames() const { return e2e::FramesLogged(swapLog_); }

    // Waits until `count` more frames have been presented; false when the
    // program ends or the deadline passes first.
    bool WaitFrames(std::uint64_t count) {
        const std::uint64_t target = Frames() + count;
        e2e::WaitUntil(deadline_, [&] { return Frames() >= target || !program_.Running(); });
        return Frames() >= target;
    }

    // Ends the program as a person would: the focus on its window and Escape
    // held down until the program has gone, however many frames the key
    // takes to be seen; then the key is let go. The exit code.
    std::optional<int> EndWithEscape(XID window) { return EndWithEscape(window, program_); }
    std::optional<int> EndWithEscape(XID window, e2e::Child &program) {
        EXPECT_TRUE(x_->Focus(window, deadline_)) << "the window never had the focus";
        x_->KeyDown("Escape");
        const bool gone = program.WaitGone(deadline_);
        x_->KeyUp("Escape");
        EXPECT_TRUE(gone) << "still running with Escape held; program stderr in " << stderrPath_;
        return program.Wait(deadline_);
    }

    // The exit code once the program has ended (within the deadline), or
    // nullopt when it still runs or was killed.
    std::optional<int> ExitCode() { return program_.Wait(deadline_); }

    // Waits until the process (a guardian, a box's) has gone.
    bool WaitProcessGone(pid_t pid) {
        return e2e::WaitUntil(deadline_, [&] { return !e2e::ProcessAlive(pid); });
    }

    // Waits until the screen's mode is width x height.
    bool WaitScreenSize(int width, int height) {
        return e2e::WaitUntil(deadline_, [&] { return x_->ScreenSize() == std::pair<int, int>{width, height}; });
    }

    // Checks the window shows the pyramid at some angle; the angle found.
    int ExpectPyramid(XID window, const std::string &label) {
        return e2e::ExpectPyramidAtAnyAngle(x_->Screenshot(window), label);
    }

    double deadline_ = kDeadline;
    std::unique_ptr<e2e::XServer> server_;
    std::unique_ptr<e2e::XClient> x_;
    e2e::Child program_;
    std::string stderrPath_;
    std::string swapLog_;
};

// ---- Windowed ------------------------------------------------------------------

TEST_F(EndToEndTest, AnswerNoGivesTheWindowedPyramidThatTurnsAndEscapeEndsIt) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, "Escape");  // Escape answers No
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(x_->WindowClass(w), (std::pair<std::string, std::string>{"OpenGL", "OpenGL"}));
    const e2e::Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);

    // Three looks with frames presented between them: the pyramid each
    // time, and it turns.
    const int a = ExpectPyramid(w, "first");
    ASSERT_TRUE(WaitFrames(2));
    const int b = ExpectPyramid(w, "second");
    ASSERT_TRUE(WaitFrames(2));
    const int c = ExpectPyramid(w, "third");
    EXPECT_TRUE(a != b || b != c) << "the same angle three times: " << a;

    x_->MovePointer(g.x + 400, g.y + 300);
    EXPECT_FALSE(x_->PointerHidden()) << "the pointer stays visible over a window";

    EXPECT_EQ(EndWithEscape(w), 27) << "after Escape: the Escape character, the last message taken";
}

TEST_F(EndToEndTest, ResizedWindowDrawsThePictureAtItsNewAspect) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const struct {
        int width, height;
    } sizes[] = {{400, 300}, {900, 400}, {300, 600}};
    for (const auto &size : sizes) {
        const std::string label = std::to_string(size.width) + "x" + std::to_string(size.height);
        x_->Resize(w, size.width, size.height);
        ASSERT_TRUE(e2e::WaitUntil(deadline_, [&] {
            const e2e::Geometry g = x_->WindowGeometry(w);
            return g.width == size.width && g.height == size.height;
        })) << label << ": the window kept its size";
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

// ---- Fullscreen ----------------------------------------------------------------

TEST_F(EndToEndTest, AnswerYesSwitchesTheModeCoversTheScreenAndRestoresIt) {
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
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768})) << "the desktop's mode is back";
    for (pid_t guardian : guardians) {
        EXPECT_TRUE(WaitProcessGone(guardian))
            << "a clean exit leaves no guardian behind";
    }
}

// The program dies where nothing of its own can run; its guardian gives the
// desktop's mode back.
struct DeathCase {
    const char *name;
    int signal;
};

class AbnormalEndTest : public EndToEndTest, public ::testing::WithParamInterface<DeathCase> {};

TEST_P(AbnormalEndTest, DesktopModeComesBackWithoutTheProgram) {
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    ASSERT_NE(MainWindow(), 0u);
    ASSERT_TRUE(WaitScreenSize(800, 600));
    const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
    ASSERT_EQ(guardians.size(), 1u);
    program_.Signal(GetParam().signal);
    ASSERT_TRUE(program_.WaitGone(deadline_));
    EXPECT_EQ(program_.KilledBy(), GetParam().signal) << "it was killed, it did not exit";
    EXPECT_TRUE(WaitScreenSize(1024, 768)) << "the desktop's mode did not come back";
    EXPECT_TRUE(WaitProcessGone(guardians[0]))
        << "the guardian ends once it has restored";
}

INSTANTIATE_TEST_SUITE_P(Signals, AbnormalEndTest,
                         ::testing::Values(DeathCase{"Kill", SIGKILL}, DeathCase{"Segfault", SIGSEGV},
                                           DeathCase{"Abort", SIGABRT}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(EndToEndTest, ServerGoingAwayEndsTheProgram) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, "Escape");
    ASSERT_NE(MainWindow(), 0u);
    x_.reset();  // our own connection would end the test with the server
    server_->Kill();
    // A hang guard, not a speed check: it must end and not spin on.
    const std::optional<int> code = ExitCode();
    ASSERT_TRUE(code.has_value()) << "still running after its display went away";
    EXPECT_NE(*code, 0) << "an ended display is a failure";
}

TEST_F(EndToEndTest, AnswerYesOnADisplayOfExactlyThatModeGoesFullscreenWithoutAsking) {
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
    EXPECT_EQ(EndWithEscape(w), 27);
}

TEST_F(EndToEndTest, TerminateWhileFullscreenRestoresTheMode) {
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    ASSERT_NE(MainWindow(), 0u);
    ASSERT_TRUE(WaitScreenSize(800, 600));
    program_.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(), 0) << "a terminate request closes the window like the close box";
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768}));
}

// ---- Two instances ---------------------------------------------------------------

// Two programs fullscreen on one display, ended in any order, by Escape or a
// kill: the desktop's mode comes back, as the first to switch found it, and
// the record of it on the root window goes with the last.
constexpr const char *kDesktopRecord = "_PYRAMID_DESKTOP_MODE";
constexpr const char *kModeHolders = "_PYRAMID_MODE_HOLDERS";

struct TwoInstancesCase {
    const char *name;
    bool firstEndsFirst;
    bool killFirstToEnd;
};

class TwoInstancesTest : public EndToEndTest, public ::testing::WithParamInterface<TwoInstancesCase> {
protected:
    void TearDown() override {
        second_.Stop();
        EndToEndTest::TearDown();
    }
    e2e::Child second_;
};

TEST_P(TwoInstancesTest, TheDesktopsModeComesBackWhateverTheOrder) {
    const TwoInstancesCase &c = GetParam();
    LAUNCH_OR_RETURN(Launch({ServerKind::XorgDummy, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    const XID first = MainWindow();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(WaitScreenSize(800, 600));

    const std::string secondLog = ArtifactPath(TestName() + ".second.swaplog");
    ASSERT_TRUE(second_.Start({e2e::ProgramPath()}, ProgramEnvironment(secondLog),
                              ArtifactPath(TestName() + ".second.stderr")));
    Answer(kQuestion, "Return");
    const XID second = x_->WaitWindow(kMainWindow, deadline_, first);
    ASSERT_NE(second, 0u) << x_->DescribeWindows();
    ASSERT_TRUE(e2e::WaitUntil(deadline_, [&] { return e2e::FramesLogged(secondLog) >= 2; }));
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{800, 600}));
    EXPECT_TRUE(x_->RootHasProperty(kDesktopRecord));

    struct Instance {
        e2e::Child *program;
        XID window;
    };
    Instance order[2] = {{&program_, first}, {&second_, second}};
    if (!c.firstEndsFirst) {
        std::swap(order[0], order[1]);
    }
    for (int i = 0; i < 2; ++i) {
        const Instance &instance = order[i];
        const std::vector<pid_t> guardians = e2e::ChildrenNamed(instance.program->Pid(), kGuardian);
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

// ---- Signals while a box waits -----------------------------------------------------

// A box never outlives the program. A terminate request while the question
// is up dismisses it as Escape would (No: a window), and the request then
// closes that window: exit 0. A kill takes the box with the program.
struct BoxSignalCase {
    const char *name;
    int signal;
    bool killed;
};

class BoxSignalTest : public EndToEndTest, public ::testing::WithParamInterface<BoxSignalCase> {};

// Live processes descended from `root`, itself not included.
std::vector<pid_t> Descendants(pid_t root) {
    std::vector<pid_t> all, front = {root};
    while (!front.empty()) {
        const pid_t parent = front.back();
        front.pop_back();
        for (pid_t child : e2e::ChildrenNamed(parent, "pyramid")) {
            all.push_back(child);
            front.push_back(child);
        }
    }
    return all;
}

TEST_P(BoxSignalTest, TheBoxGoesWithTheRequest) {
    const BoxSignalCase &c = GetParam();
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    const XID box = x_->WaitWindow(kQuestion, deadline_);
    ASSERT_NE(box, 0u);
    const std::vector<pid_t> helpers = Descendants(program_.Pid());
    ASSERT_FALSE(helpers.empty()) << "the box is shown by a process of the program's";
    program_.Signal(c.signal);
    EXPECT_TRUE(x_->WaitGone(box, kQuestion, deadline_)) << "the box stayed on screen";
    ASSERT_TRUE(program_.WaitGone(deadline_));
    if (c.killed) {
        EXPECT_EQ(program_.KilledBy(), c.signal);
    } else {
        EXPECT_EQ(ExitCode(), 0) << "closed through its own shutdown; stderr in " << stderrPath_;
        EXPECT_TRUE(x_->WaitNoWindow(kMainWindow, deadline_));
    }
    for (pid_t helper : helpers) {
        EXPECT_TRUE(WaitProcessGone(helper))
            << "the box's process " << helper << " outlived the program";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, BoxSignalTest,
                         ::testing::Values(BoxSignalCase{"Terminate", SIGTERM, false},
                                           BoxSignalCase{"Interrupt", SIGINT, false},
                                           BoxSignalCase{"HangUp", SIGHUP, false},
                                           BoxSignalCase{"Kill", SIGKILL, true}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- The fallback question -----------------------------------------------------

TEST_F(EndToEndTest, RefusedModeAnsweredYesGivesTheWindow) {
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

TEST_F(EndToEndTest, RefusedModeAnsweredNoShowsTheErrorAndEndsWithZero) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, false}));
    Answer(kQuestion, "Return");
    Answer(kFallback, "Escape");  // No
    ASSERT_NE(x_->WaitWindow(kErrorBox, deadline_), 0u) << "no \"ERROR\" box";
    EXPECT_EQ(x_->FindWindow(kMainWindow), 0u);
    Answer(kErrorBox, "Return");
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_EQ(x_->FindWindow(kMainWindow), 0u) << "no main window was ever shown";
}

// ---- Closing -------------------------------------------------------------------

enum class CloseBy { DeleteWindow, WindowManager, AltF4 };

struct CloseCase {
    const char *name;
    bool windowManager;
    CloseBy how;
};

class CloseTest : public EndToEndTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ClosingEndsWithZero) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, GetParam().windowManager}));
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    switch (GetParam().how) {
    case CloseBy::DeleteWindow:
        x_->SendDeleteWindow(w);
        break;
    case CloseBy::WindowManager:
        x_->WmClose(w);
        break;
    case CloseBy::AltF4:
        // The window manager's own close, for the window it has made
        // active; asked again while the program runs, as a person would.
        x_->WmActivate(w);
        ASSERT_TRUE(x_->Focus(w, deadline_));
        e2e::WaitUntil(deadline_, [&] {
            x_->PressChord({"Alt_L", "F4"});
            return program_.WaitGone(1.0);
        });
        break;
    }
    EXPECT_EQ(ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseCase{"DeleteWindowMessage", false, CloseBy::DeleteWindow},
                                           CloseCase{"WindowManagerClose", true, CloseBy::WindowManager},
                                           CloseCase{"AltF4", true, CloseBy::AltF4}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Under a window manager --------------------------------------------------------

TEST_F(EndToEndTest, MinimisedItKeepsDrawingAndAfterRestoreEscapeWorks) {
    LAUNCH_OR_RETURN(Launch({ServerKind::Xvfb, 1024, 768, 24, true}));
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const e2e::Geometry shown = x_->WindowGeometry(w);
    x_->Iconify(w);
    ASSERT_TRUE(e2e::WaitUntil(deadline_, [&] { return x_->WmState(w) == 3; })) << "never iconic";
    EXPECT_TRUE(WaitFrames(30)) << "it goes on drawing while minimised";
    // Escape now reaches no window of ours: frames go on after it.
    x_->KeyDown("Escape");
    EXPECT_TRUE(WaitFrames(10));
    x_->KeyUp("Escape");
    EXPECT_TRUE(WaitFrames(10)) << "Escape while minimised ended the program";
    EXPECT_TRUE(program_.Running());

    x_->WmActivate(w);
    ASSERT_TRUE(e2e::WaitUntil(deadline_, [&] { return x_->WmState(w) == 1; })) << "never normal again";
    // The window manager animates the restore: wait until the window is back
    // where it was, wholly on the screen.
    EXPECT_TRUE(e2e::WaitUntil(deadline_, [&] {
        const e2e::Geometry now = x_->WindowGeometry(w);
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
    ASSERT_TRUE(e2e::WaitUntil(deadline_, [&] { return x_->IdleMilliseconds() >= 3000; }));
    EXPECT_TRUE(program_.Running());
    EXPECT_FALSE(x_->SaverRunning()) << "the screen saver started while the program ran";
    ASSERT_EQ(EndWithEscape(w), 27);
    EXPECT_TRUE(e2e::WaitUntil(deadline_, [&] { return x_->SaverRunning(); }))
        << "the screen saver did not start after the program ended";
}

// ---- Edges of the process -----------------------------------------------------------

// Started with standard output and error closed, the program's first
// descriptors would be its X connections, and whatever it (or Mesa, asked to
// be verbose) writes to stderr would go into the X protocol stream.
TEST_F(EndToEndTest, ClosedStandardStreamsNeitherCorruptNorHangIt) {
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    ASSERT_TRUE(StartProgram({e2e::ProgramPath()}, {"LIBGL_DEBUG=verbose"}, true));
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ExpectPyramid(w, "streams-closed");
    EXPECT_EQ(EndWithEscape(w), 27);
}

// No X error ends the program. Short of address space, Mesa's driver cannot
// load and GLX refuses the context with BadValue: wglCreateContext fails and
// the program says so in its box, exit 0.
constexpr const char *kLittleAddressSpace = "--as=200000000";

TEST_F(EndToEndTest, ARefusedGlContextIsReportedNotFatal) {
    LAUNCH_OR_RETURN(StartServer({ServerKind::Xvfb, 1024, 768, 24, false}));
    ASSERT_TRUE(StartProgram({"prlimit", kLittleAddressSpace, e2e::ProgramPath()}));
    Answer(kQuestion, "Escape");
    EXPECT_NE(Answer(kErrorBox, "Return"), 0u) << "\"Can't Create A GL Rendering Context.\"";
    EXPECT_EQ(ExitCode(), 0) << "stderr in " << stderrPath_;
    const std::string err = ReadFile(stderrPath_);
    EXPECT_NE(err.find("the X server refused a request"), std::string::npos) << "stderr: " << err;
}

// A window that another client destroys is closed through the program's own
// shutdown: exit 0, and a switched mode given back.
struct DestroyCase {
    const char *name;
    ServerKind server;
    const char *answer;
};

class DestroyedWindowTest : public EndToEndTest, public ::testing::WithParamInterface<DestroyCase> {};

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
                                           DestroyCase{"Fullscreen", ServerKind::XorgDummy, "Return"}),
                         [](const auto &p) { return std::string(p.param.name); });

// Where the guardian cannot start (here no descriptor is left for its
// socket), the switch goes ahead, and the program says the desktop's mode is
// then unguarded.
constexpr int kFewDescriptors = 8;

TEST_F(EndToEndTest, AGuardianThatCannotStartIsReported) {
    LAUNCH_OR_RETURN(StartServer({ServerKind::XorgDummy, 1024, 768, 24, false}));
    ASSERT_TRUE(StartProgram({"prlimit", "--nofile=" + std::to_string(kFewDescriptors), e2e::ProgramPath()}));
    Answer(kQuestion, "Return");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(WaitScreenSize(800, 600)) << "the switch goes ahead";
    EXPECT_TRUE(e2e::ChildrenNamed(program_.Pid(), kGuardian).empty());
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
            fn.find("realloc") != std::string::npos || fn.find("operator new") != std::string::npos ||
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
    const std::string sourceDir = e2e::SourceDir();
    LAUNCH_OR_RETURN(StartServer(ServerOptions{ServerKind::Xvfb, 1024, 768, 24, false}));
    // --keep-debuginfo: a stack through a library unloaded before the end
    // (Mesa's driver, say) is still named in the report.
    ASSERT_TRUE(StartProgram({"valgrind", "--tool=memcheck", "--leak-check=full", "--keep-debuginfo=yes",
                              "--child-silent-after-fork=yes", "--xml=yes", "--xml-file=" + xml,
                              "--suppressions=" + sourceDir + "tests/e2e/memcheck.supp",
                              e2e::ProgramPath()}));
    const XID question = x_->WaitWindow(kQuestion, deadline_);
    if (question == 0 && program_.Wait(0.0) == 127) {
        GTEST_SKIP() << "valgrind is not installed (package valgrind)";
    }
    ASSERT_NE(question, 0u) << "valgrind's output in " << stderrPath_;
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitFrames(100)) << "a hundred frames, whatever memcheck's pace; stderr in " << stderrPath_;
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
