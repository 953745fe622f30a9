// e2e_test.cpp: the real program (build/pyramid, SDL backend) on real X
// servers, driven as a person would: it answers the questions with the
// keyboard, looks at the windows and the screen, closes, minimises and
// resizes the window as a desktop does, and checks what is left behind.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "e2e/x_harness.h"
#include "support/png_write.h"

namespace {

using e2e::ServerKind;
using e2e::ServerOptions;

constexpr const char *kQuestion = "Plein ecran";
constexpr const char *kFallback = "Kelu GL";
constexpr const char *kErrorBox = "ERROR";
constexpr const char *kMainWindow = "1er essai d'affichage";
constexpr const char *kGuardian = "pyramid-guard";

// A file in the artifacts folder, which is made if need be.
std::string ArtifactPath(const std::string &name) {
    const std::string folder = e2e::ArtifactsDir();
    setenv("PYRAMID_TEST_ARTIFACTS", folder.c_str(), 0);  // for SaveForInspection
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder + "/" + name;
}

std::string TestName() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

class EndToEndTest : public ::testing::Test {
protected:
    // Starts the server and the program on it; skips the test when this
    // machine cannot run that server.
    void Launch(const ServerOptions &options) {
        server_ = std::make_unique<e2e::XServer>(options);
        if (!server_->Ok()) {
            GTEST_SKIP() << server_->Why();
        }
        x_ = std::make_unique<e2e::XClient>(server_->Name());
        ASSERT_TRUE(x_->Ok()) << "cannot connect to " << server_->Name();
        BeforeProgram();
        stderrPath_ = ArtifactPath(TestName() + ".stderr");
        ASSERT_TRUE(program_.Start({e2e::ProgramPath()},
                                   {"DISPLAY=" + server_->Name(), "WAYLAND_DISPLAY"}, stderrPath_))
            << e2e::ProgramPath();
    }

    virtual void BeforeProgram() {}

    void TearDown() override { program_.Stop(); }

    // Waits for the box or window and presses the key on it as a person
    // would: focus it, then a short press.
    XID Answer(const char *window, const char *key) {
        const XID w = x_->WaitWindow(window, 15.0);
        EXPECT_NE(w, 0u) << "no window \"" << window << "\"; program stderr in " << stderrPath_;
        if (w != 0) {
            x_->Focus(w);
            x_->HoldKey(key, 0.1);
        }
        return w;
    }

    XID MainWindow() {
        const XID w = x_->WaitWindow(kMainWindow, 15.0);
        EXPECT_NE(w, 0u) << "the window did not open; program stderr in " << stderrPath_;
        e2e::Pause(0.5);  // its first frames
        return w;
    }

    // Holds Escape on the window long enough for an idle pass to see it.
    void HoldEscape(XID window) {
        x_->Focus(window);
        x_->HoldKey("Escape", 0.3);
    }

    std::optional<int> ExitCode(double seconds = 10.0) { return program_.Wait(seconds); }

    // Checks the window shows the pyramid at some angle; the angle found.
    int ExpectPyramid(XID window, const std::string &label) {
        const Image shot = x_->Screenshot(window);
        EXPECT_GT(shot.width, 0) << label;
        if (shot.width == 0) {
            return -1;
        }
        const e2e::AngleMatch m = e2e::MatchPyramidAtAnyAngle(shot);
        if (!m.matches) {
            const Image expected = RenderReferencePyramid(shot.width, shot.height, static_cast<float>(m.angle));
            ADD_FAILURE() << label << ": not the pyramid at any angle (" << m.report << "); screenshot "
                          << SaveForInspection(TestName() + "-" + label + "-actual", shot)
                          << ", nearest expected "
                          << SaveForInspection(TestName() + "-" + label + "-expected", expected);
        }
        return m.angle;
    }

    std::unique_ptr<e2e::XServer> server_;
    std::unique_ptr<e2e::XClient> x_;
    e2e::Child program_;
    std::string stderrPath_;
};

// ---- Windowed ------------------------------------------------------------------

TEST_F(EndToEndTest, AnswerNoGivesTheWindowedPyramidThatTurnsAndEscapeEndsIt) {
    Launch({ServerKind::Xvfb, 1024, 768, 24, false});
    Answer(kQuestion, "Escape");  // Escape answers No
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(x_->WindowClass(w), (std::pair<std::string, std::string>{"OpenGL", "OpenGL"}));
    const e2e::Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);

    // Three looks a moment apart: the pyramid each time, and it turns.
    const int a = ExpectPyramid(w, "first");
    e2e::Pause(0.25);
    const int b = ExpectPyramid(w, "second");
    e2e::Pause(0.25);
    const int c = ExpectPyramid(w, "third");
    EXPECT_TRUE(a != b || b != c) << "the same angle three times: " << a;

    x_->MovePointer(g.x + 400, g.y + 300);
    EXPECT_FALSE(x_->PointerHidden()) << "the pointer stays visible over a window";

    HoldEscape(w);
    EXPECT_EQ(ExitCode(), 27) << "after Escape: the Escape character, the last message taken";
}

TEST_F(EndToEndTest, ResizedWindowDrawsThePictureAtItsNewAspect) {
    Launch({ServerKind::Xvfb, 1024, 768, 24, false});
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const struct {
        int width, height;
    } sizes[] = {{400, 300}, {900, 400}, {300, 600}};
    for (const auto &size : sizes) {
        x_->Resize(w, size.width, size.height);
        e2e::Pause(0.5);
        const e2e::Geometry g = x_->WindowGeometry(w);
        ASSERT_EQ(g.width, size.width);
        ASSERT_EQ(g.height, size.height);
        ExpectPyramid(w, std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    HoldEscape(w);
    EXPECT_EQ(ExitCode(), 27);
}

// ---- Fullscreen ----------------------------------------------------------------

TEST_F(EndToEndTest, AnswerYesSwitchesTheModeCoversTheScreenAndRestoresIt) {
    Launch({ServerKind::XorgDummy, 1024, 768, 24, false});
    ASSERT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768}));
    Answer(kQuestion, "Return");  // Return answers Yes
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    e2e::Pause(0.5);
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{800, 600}));
    const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
    EXPECT_EQ(guardians.size(), 1u) << "a guardian watches the switched mode";
    const e2e::Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    x_->MovePointer(400, 300);
    EXPECT_TRUE(x_->PointerHidden()) << "the pointer is hidden over the fullscreen window";
    ExpectPyramid(w, "fullscreen");
    HoldEscape(w);
    EXPECT_EQ(ExitCode(), 27);
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768})) << "the desktop's mode is back";
    for (pid_t guardian : guardians) {
        EXPECT_FALSE(e2e::ProcessAlive(guardian)) << "a clean exit leaves no guardian behind";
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
    Launch({ServerKind::XorgDummy, 1024, 768, 24, false});
    Answer(kQuestion, "Return");
    ASSERT_NE(MainWindow(), 0u);
    e2e::Pause(0.5);
    ASSERT_EQ(x_->ScreenSize(), (std::pair<int, int>{800, 600}));
    const std::vector<pid_t> guardians = e2e::ChildrenNamed(program_.Pid(), kGuardian);
    ASSERT_EQ(guardians.size(), 1u);
    program_.Signal(GetParam().signal);
    EXPECT_FALSE(ExitCode(5.0).has_value()) << "it was killed, it did not exit";
    // Bounded wait, a hang guard: the guardian restores within moments.
    std::pair<int, int> size;
    for (int i = 0; i < 50 && (size = x_->ScreenSize()) != std::pair<int, int>{1024, 768}; ++i) {
        e2e::Pause(0.1);
    }
    EXPECT_EQ(size, (std::pair<int, int>{1024, 768}));
    for (int i = 0; i < 50 && e2e::ProcessAlive(guardians[0]); ++i) {
        e2e::Pause(0.1);
    }
    EXPECT_FALSE(e2e::ProcessAlive(guardians[0])) << "the guardian ends once it has restored";
}

INSTANTIATE_TEST_SUITE_P(Signals, AbnormalEndTest,
                         ::testing::Values(DeathCase{"Kill", SIGKILL}, DeathCase{"Segfault", SIGSEGV},
                                           DeathCase{"Abort", SIGABRT}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(EndToEndTest, ServerGoingAwayEndsTheProgram) {
    Launch({ServerKind::Xvfb, 1024, 768, 24, false});
    Answer(kQuestion, "Escape");
    ASSERT_NE(MainWindow(), 0u);
    x_.reset();  // our own connection would end the test with the server
    server_->Kill();
    // A hang guard, not a speed check: it must end and not spin on.
    const std::optional<int> code = ExitCode(10.0);
    ASSERT_TRUE(code.has_value()) << "still running after its display went away";
    EXPECT_NE(*code, 0) << "an ended display is a failure";
}

TEST_F(EndToEndTest, AnswerYesOnADisplayOfExactlyThatModeGoesFullscreenWithoutAsking) {
    Launch({ServerKind::Xvfb, 800, 600, 16, false});
    Answer(kQuestion, "Return");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(x_->FindWindow(kFallback), 0u) << "the mode exists: no fallback question";
    const e2e::Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    HoldEscape(w);
    EXPECT_EQ(ExitCode(), 27);
}

TEST_F(EndToEndTest, TerminateWhileFullscreenRestoresTheMode) {
    Launch({ServerKind::XorgDummy, 1024, 768, 24, false});
    Answer(kQuestion, "Return");
    ASSERT_NE(MainWindow(), 0u);
    e2e::Pause(0.5);
    ASSERT_EQ(x_->ScreenSize(), (std::pair<int, int>{800, 600}));
    program_.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(), 0) << "a terminate request closes the window like the close box";
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768}));
}

// ---- The fallback question -----------------------------------------------------

TEST_F(EndToEndTest, RefusedModeAnsweredYesGivesTheWindow) {
    Launch({ServerKind::Xvfb, 1024, 768, 24, false});
    Answer(kQuestion, "Return");
    Answer(kFallback, "Return");  // Yes: use a window instead
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    const e2e::Geometry g = x_->WindowGeometry(w);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_EQ(x_->ScreenSize(), (std::pair<int, int>{1024, 768}));
    ExpectPyramid(w, "fallback-window");
    HoldEscape(w);
    EXPECT_EQ(ExitCode(), 27);
}

TEST_F(EndToEndTest, RefusedModeAnsweredNoShowsTheErrorAndEndsWithZero) {
    Launch({ServerKind::Xvfb, 1024, 768, 24, false});
    Answer(kQuestion, "Return");
    Answer(kFallback, "Escape");  // No
    const XID box = x_->WaitWindow(kErrorBox, 15.0);
    ASSERT_NE(box, 0u) << "no \"ERROR\" box";
    EXPECT_EQ(x_->FindWindow(kMainWindow), 0u);
    x_->Focus(box);
    x_->HoldKey("Return", 0.1);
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
    Launch({ServerKind::Xvfb, 1024, 768, 24, GetParam().windowManager});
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
        x_->WmActivate(w);
        e2e::Pause(0.2);
        x_->PressChord({"Alt_L", "F4"});  // the window manager's own close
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
    Launch({ServerKind::Xvfb, 1024, 768, 24, true});
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    x_->Iconify(w);
    e2e::Pause(0.5);
    ASSERT_EQ(x_->WmState(w), 3) << "iconic";
    const double before = program_.CpuSeconds();
    e2e::Pause(1.0);
    const double after = program_.CpuSeconds();
    EXPECT_TRUE(program_.Running());
    EXPECT_GT(after - before, 0.3) << "it goes on drawing while minimised";
    // Escape now reaches no window of ours; the program goes on.
    x_->HoldKey("Escape", 0.3);
    EXPECT_FALSE(ExitCode(0.5).has_value());

    x_->WmActivate(w);
    e2e::Pause(0.5);
    ASSERT_EQ(x_->WmState(w), 1) << "normal again";
    ExpectPyramid(w, "restored");
    HoldEscape(w);
    EXPECT_EQ(ExitCode(), 27);
}

// ---- The screen saver -----------------------------------------------------------

class ScreenSaverTest : public EndToEndTest {
protected:
    void BeforeProgram() override { x_->SetScreenSaverTimeout(1); }
};

TEST_F(ScreenSaverTest, HeldOffWhileItRunsAndFreeAfterItExits) {
    Launch({ServerKind::Xvfb, 1024, 768, 24, false});
    Answer(kQuestion, "Escape");
    const XID w = MainWindow();
    ASSERT_NE(w, 0u);
    e2e::Pause(3.0);  // three times the timeout, with no input
    EXPECT_FALSE(x_->SaverRunning()) << "the screen saver started while the program ran";
    HoldEscape(w);
    ASSERT_EQ(ExitCode(), 27);
    e2e::Pause(3.0);
    EXPECT_TRUE(x_->SaverRunning()) << "the screen saver did not start after the program ended";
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
    std::ifstream in(path);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    const std::string xml = ArtifactPath(TestName() + ".memcheck.xml");
    const std::string sourceDir = e2e::SourceDir();
    server_ = std::make_unique<e2e::XServer>(ServerOptions{ServerKind::Xvfb, 1024, 768, 24, false});
    if (!server_->Ok()) {
        GTEST_SKIP() << server_->Why();
    }
    x_ = std::make_unique<e2e::XClient>(server_->Name());
    stderrPath_ = ArtifactPath(TestName() + ".stderr");
    ASSERT_TRUE(program_.Start({"valgrind", "--tool=memcheck", "--leak-check=full",
                                "--child-silent-after-fork=yes", "--xml=yes", "--xml-file=" + xml,
                                "--suppressions=" + sourceDir + "tests/e2e/memcheck.supp",
                                e2e::ProgramPath()},
                               {"DISPLAY=" + server_->Name(), "WAYLAND_DISPLAY"}, stderrPath_));
    const XID question = x_->WaitWindow(kQuestion, 90.0);
    if (question == 0 && program_.Wait(0.0) == 127) {
        GTEST_SKIP() << "valgrind is not installed (package valgrind)";
    }
    ASSERT_NE(question, 0u) << "valgrind's output in " << stderrPath_;
    x_->Focus(question);
    x_->HoldKey("Escape", 0.3);
    const XID w = x_->WaitWindow(kMainWindow, 90.0);
    ASSERT_NE(w, 0u);
    e2e::Pause(8.0);  // a few hundred frames, at memcheck's pace
    x_->Focus(w);
    x_->HoldKey("Escape", 2.0);
    ASSERT_EQ(program_.Wait(90.0), 27) << "program stderr in " << stderrPath_;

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
