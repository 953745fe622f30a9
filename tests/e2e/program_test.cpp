// program_test.cpp: the end-to-end fixture's steps (see program_test.h).
#include "e2e/program_test.h"

#include <filesystem>

namespace e2e {

// Runs one end-to-end scenario against a private X server: Launch brings the server up, starts the
// program on it and leaves the later steps to the test. Those steps share the test's connection
// (x_), the deadline, the watch on the program and the frame log, so frames, focus and screenshots
// mean something only once both server and program are there. Connect is the gate for Answer and
// MainWindow; the other steps that use x_ expect it to exist already. Failures inside a step are
// mostly non-fatal expectations, so a step also tells its caller through its return value.
const std::vector<BoxKeysCase> kBoxKeysCases = {
    {"EnglishReturnYes", "C.UTF-8", {"Return"}, true},
    {"EnglishEscapeNo", "C.UTF-8", {"Escape"}, false},
    {"EnglishAltYYes", "C.UTF-8", {"Alt_L", "y"}, true},
    {"EnglishAltNNo", "C.UTF-8", {"Alt_L", "n"}, false},
    {"FrenchReturnOui", "fr_FR.UTF-8", {"Return"}, true},
    {"FrenchEscapeNon", "fr_FR.UTF-8", {"Escape"}, false},
    {"FrenchAltOOui", "fr_FR.UTF-8", {"Alt_L", "o"}, true},
    {"FrenchAltNNon", "fr_FR.UTF-8", {"Alt_L", "n"}, false},
};

std::vector<std::string> ZenityInLanguage(const std::string &language, std::string *why) {
    if (!OnPath("zenity")) {
        *why = "zenity is not installed (apt install zenity)";
        return {};
    }
    return LanguageEnvironment(language, why);
}

// GTEST_SKIP and the fatal assertions return only from the function they stand in, so the outcome
// of StartServer has to be asked for here before the program is started.
void ProgramTest::Launch(const ServerOptions &options) {
    StartServer(options);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    BeforeProgram();
    const std::vector<std::string> command = ProgramCommand();
    ASSERT_TRUE(StartProgram(command, ProgramExtraEnvironment())) << command.front();
}

void ProgramTest::StartServer(const ServerOptions &options) {
    server_ = std::make_unique<XServer>(options);
    if (!server_->Ok()) {
        GTEST_SKIP() << server_->Why();
    }
    // Set before Connect, which reads it to decide whether to wait for a client of the program's
    // first.
    resetWhenIdle_ = options.resetWhenIdle;
    if (!resetWhenIdle_) {
        ASSERT_TRUE(Connect()) << "cannot connect to " << server_->Name();
    }
}

// A connection that failed stays in x_, so later calls return false at once without a second try.
// When no client of the program's came, x_ stays empty and the next call waits again.
bool ProgramTest::Connect() {
    if (x_) {
        return x_->Ok();
    }
    if (resetWhenIdle_) {
        if (!WaitWhileRunning(&watch_, deadline_, "client of the program's on the server",
                              [&] { return server_->HasClient(); })) {
            ADD_FAILURE() << "no client of the program's on " << server_->Name()
                          << "; program stderr in " << stderrPath_;
            return false;
        }
    }
    x_ = std::make_unique<XClient>(server_->Name());
    WatchProgram();
    EXPECT_TRUE(x_->Ok()) << "cannot connect to " << server_->Name()
                          << (resetWhenIdle_ ? " (a reset as the program's last connection left "
                                               "drops one being made)"
                                             : "")
                          << "; program stderr in " << stderrPath_;
    return x_->Ok();
}

// Both log paths come from the test's name, so a second start within one test uses the same files
// and counts its frames from an emptied log.
bool ProgramTest::StartProgram(const std::vector<std::string> &argv,
                               const std::vector<std::string> &extra, bool closeOutputs) {
    stderrPath_ = ArtifactPath(TestName() + ".stderr");
    swapLog_ = ArtifactPath(TestName() + ".swaplog");
    std::vector<std::string> environment = ProgramEnvironment(swapLog_);
    environment.insert(environment.end(), extra.begin(), extra.end());
    if (!program_.Start(argv, environment, stderrPath_, closeOutputs)) {
        return false;
    }
    // Only after a successful start, so the watch never points at a program that did not run.
    watch_.Set(&program_, stderrPath_);
    WatchProgram();
    return true;
}

// Called from both Connect and StartProgram, since either may come first: the earlier call finds
// x_ empty and does nothing, the later one ties the two together.
void ProgramTest::WatchProgram() {
    if (x_) {
        x_->WatchProgram(&watch_);
    }
}

std::vector<std::string> ProgramTest::ProgramEnvironment(const std::string &swapLog) {
    std::error_code ignored;
    // The error_code overload does not throw, and a log that is not there yet is no failure. A log
    // left from before would add its frames to Frames().
    std::filesystem::remove(swapLog, ignored);
    // No session bus of the desktop the tests run on: SDL would hold that
    // desktop's screen saver instead of the X server's.
    return {"DISPLAY=" + server_->Name(), "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
            "LD_PRELOAD=" + SwapCounterPath(), "PYRAMID_SWAPLOG=" + swapLog};
}

XID ProgramTest::Answer(const char *window, const std::vector<std::string> &chord) {
    if (!Connect()) {
        return 0;
    }
    const XID w = x_->WaitWindow(window, deadline_);
    EXPECT_NE(w, 0u) << "no window \"" << window << "\"; program stderr in " << stderrPath_ << "; "
                     << x_->DescribeWindows();
    // The expectation above is non-fatal, so without this return the focus and keys would go to
    // window 0.
    if (w == 0) {
        return 0;
    }
    EXPECT_TRUE(x_->Focus(w, deadline_))
        << "\"" << window << "\" never had the focus; " << x_->DescribeWindows();
    x_->PressChord(chord);
    // For the failure message only: {"Alt_L", "n"} reads "Alt_L+n".
    std::string keys;
    for (const std::string &key : chord) {
        keys += (keys.empty() ? "" : "+") + key;
    }
    EXPECT_TRUE(x_->WaitGone(w, window, deadline_))
        << "\"" << window << "\" did not take the answer " << keys << "; program stderr in "
        << stderrPath_ << "; " << x_->DescribeWindows();
    // The next step that calls Connect makes a new connection, after waiting for a client of the
    // program's again.
    if (resetWhenIdle_) {
        x_.reset();
    }
    // The window has normally gone by now; the id still tells the caller that it was shown, where
    // 0 means it never was.
    return w;
}

XID ProgramTest::MainWindow() {
    if (!Connect()) {
        return 0;
    }
    const XID w = x_->WaitWindow(kMainWindow, deadline_);
    EXPECT_NE(w, 0u) << "the window did not open; program stderr in " << stderrPath_;
    if (w != 0) {
        EXPECT_TRUE(WaitFrames(2)) << "no frames presented; program stderr in " << stderrPath_;
    }
    return w;
}

bool ProgramTest::WaitFrames(std::uint64_t count) {
    // Counted from the moment of the call: with 10 frames logged and a count of 2, the wait ends
    // at 12.
    const std::uint64_t target = Frames() + count;
    return WaitForProgram(std::to_string(count) + " more frames",
                          [&] { return Frames() >= target; });
}

std::optional<int> ProgramTest::EndWithEscape(XID window, Child &program) {
    // Uses x_ without calling Connect, so a step that connects, such as MainWindow, must have come
    // before.
    EXPECT_TRUE(x_->Focus(window, deadline_)) << "the window never had the focus";
    x_->KeyDown("Escape");
    const bool gone = program.WaitGone(deadline_);
    // Let go even when the program is still running, so that the key does not stay down on the
    // server.
    x_->KeyUp("Escape");
    EXPECT_TRUE(gone) << "still running with Escape held; program stderr in " << stderrPath_;
    return program.Wait(deadline_);
}

bool ProgramTest::WaitProcessGone(pid_t pid) {
    return WaitUntil(deadline_, [&] { return !ProcessAlive(pid); });
}

bool ProgramTest::WaitScreenSize(int width, int height) {
    return WaitUntil(deadline_, [&] {
        return x_->ScreenSize() == std::pair<int, int>{width, height};
    });
}

bool ProgramTest::WaitSwitchedTo(int width, int height) {
    const std::pair<int, int> size = {width, height};
    return WaitForProgram("the mode " + std::to_string(width) + "x" + std::to_string(height) +
                              " on " + server_->Name(),
                          [&] { return x_->ScreenSize() == size; });
}

void ProgramTest::ExpectFullscreenWindow(XID window, int x, int y, const std::string &label) {
    const Geometry g = x_->WindowGeometry(window);
    EXPECT_EQ(g.x, x) << "the window covers the monitor";
    EXPECT_EQ(g.y, y);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    // The middle of an 800x600 window: at (800, 0) on the root the pointer goes to (1200, 300).
    x_->MovePointer(x + 400, y + 300);
    EXPECT_TRUE(WaitForProgram("the pointer hidden", [&] { return x_->PointerHidden(); }))
        << "the pointer is hidden over the fullscreen window";
    ExpectPyramid(window, label);
}

int ProgramTest::ExpectPyramid(XID window, const std::string &label) {
    return ExpectPyramidAtAnyAngle(x_->Screenshot(window), label);
}

int ProgramTest::ExpectPyramidOfOneFrame(XID window, const std::string &label) {
    AngleMatch match;
    // The result of the wait is not needed: match keeps the last look, and its matches field
    // decides below.
    WaitForProgram("a picture of one frame", [&] {
        match = MatchPyramidAtAnyAngle(x_->Screenshot(window), std::nullopt, kQuickLook);
        return match.matches;
    });
    // The qualified name bypasses virtual dispatch, so an override of ExpectPyramid may call this
    // function without recursing into itself.
    return match.matches ? match.angle : ProgramTest::ExpectPyramid(window, label);
}

void ProgramTest::ExpectPyramidTurning(XID window) {
    // The unqualified call is virtual, so a fixture that overrides ExpectPyramid has its own check
    // used for all three looks.
    ExpectPyramidTurning([&](const std::string &label) { return ExpectPyramid(window, label); });
}

void ProgramTest::ExpectPyramidTurning(const std::function<int(const std::string &label)> &look) {
    const int a = look("first");
    ASSERT_TRUE(WaitFrames(2));
    const int b = look("second");
    ASSERT_TRUE(WaitFrames(2));
    const int c = look("third");
    // Fails only when all three are equal: 10, 10, 12 passes, as two looks may find the same angle
    // while the pyramid turns.
    EXPECT_TRUE(a != b || b != c) << "the same angle three times: " << a;
}

}  // namespace e2e
