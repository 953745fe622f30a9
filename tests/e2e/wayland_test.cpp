// wayland_test.cpp: the real program (build/pyramid, SDL backend) on weston,
// driven as a person would:
//   - the question answered through the test's own zenity stub;
//   - the compositor's scene and output looked at;
//   - keys and clicks sent through the X server weston runs on;
//   - how the program ends.
// Also: the choice between Wayland and X11 when both are there, a
// compositor that cannot be used, and no box to be had. Every compositor's
// rows: desktop_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_test.h"
#include "e2e/screensaver_bus.h"
#include "e2e/wayland_harness.h"
#include "e2e/wayland_program_test.h"
#include "e2e/x_harness.h"

namespace {

using e2e::ArtifactPath;
using e2e::Rect;
using e2e::TestName;
using e2e::TopLevel;
using e2e::WestonOptions;

using e2e::kAppId;
using e2e::kDeadline;
using e2e::kMainWindow;
using e2e::kQuestion;

// Room beside weston's window on its X screen: the harness moves the pointer
// out of the window and back in to place it.
constexpr int kXMargin = 256;

class WaylandTest : public e2e::WaylandProgramTest {
protected:
    using e2e::ProgramTest::EndWithEscape;

    // An Xvfb with weston on it (x11 backend: a seat made of the X server's
    // keyboard and pointer) and an output of that size.
    void StartCompositor(int width, int height) {
        StartServer({e2e::ServerKind::Xvfb, width + kXMargin, height + kXMargin, 24, false});
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        StartWeston(server_.get(), {WestonOptions::Backend::X11, width, height});
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(weston_->FocusKeyboard(*x_, kDeadline))
            << "weston's window never had the X focus";
    }

    void StartWeston(const e2e::XServer *server, const WestonOptions &options) {
        weston_ = std::make_unique<e2e::Weston>(server, options);
        UseCompositor(weston_.get());
        if (!weston_->Installed()) {
            GTEST_SKIP() << weston_->Why();
        }
        ASSERT_TRUE(weston_->Ok()) << weston_->Why();
        ASSERT_TRUE(zenity_.Ok()) << "the zenity stub could not be made";
    }

    void TearDown() override {
        e2e::ProgramTest::TearDown();
        // The compositor before its X server.
        weston_.reset();
    }

    // The program on a 1024x768 output, the question answered No: its
    // window, once it has presented frames.
    std::optional<TopLevel> LaunchWindowed() {
        StartCompositor(1024, 768);
        if (IsSkipped() || HasFatalFailure()) {
            return std::nullopt;
        }
        zenity_.SetAnswers({"No"});
        StartOnWayland();
        if (IsSkipped() || HasFatalFailure()) {
            return std::nullopt;
        }
        return MainTopLevel();
    }

    // Checks that `area` of the output shows the pyramid at some angle (a
    // frame the compositor scaled to it, with `scaling`), with the pointer
    // kept out of it unless it covers the output (the pointer is hidden
    // there); the angle.
    int ExpectPyramid(const Rect &area, const std::string &label,
                      const std::optional<FrameScaling> &scaling = std::nullopt) {
        if (!(area == weston_->Output())) {
            EXPECT_TRUE(weston_->ParkPointerAwayFrom(*x_, area))
                << label << ": no room for the pointer";
        }
        return e2e::ExpectPyramidAtAnyAngle(Crop(weston_->Screenshot(), area), label, scaling);
    }

    // Escape held, through the X server, until the program has gone; its
    // exit code.
    std::optional<int> EndWithEscape() { return EndWithEscapeHeld(); }

    // One of the buttons at the right end of the frame's title bar: 0 the
    // close box, 1 maximise, 2 minimise.
    bool ClickTitleBarButton(const TopLevel &window, int fromRight) {
        const std::optional<Rect> bar = weston_->TitleBar(window);
        EXPECT_TRUE(bar) << "the window has no title bar (is libdecor's cairo plugin installed?); "
                         << weston_->DescribeViews();
        return bar && weston_->ClickTitleBarButton(*x_, window, fromRight);
    }

    // The program on X11: the question in SDL's own box on the X server,
    // answered No by Escape; the window there and not on the compositor;
    // Escape held ends it with 27.
    // The question goes to zenity (the stub, which answers it) on the X
    // server, the compositor hidden from it; the window opens there.
    void RunsOnTheXServer() {
        ASSERT_TRUE(zenity_.WaitCalls(1, kDeadline)) << "zenity was never asked" << Where();
        const std::map<std::string, std::string> &seen = zenity_.Calls().front().environment;
        EXPECT_EQ(seen.count("WAYLAND_DISPLAY"), 0u) << "the box could go to the compositor";
        EXPECT_EQ(seen.count("DISPLAY") ? seen.at("DISPLAY") : "", server_->Name());
        EXPECT_EQ(seen.count("GDK_BACKEND") ? seen.at("GDK_BACKEND") : "", "x11");
        const XID w = x_->WaitWindow(kMainWindow, kDeadline);
        ASSERT_NE(w, 0u) << "no window on the X server" << Where() << "; " << x_->DescribeWindows();
        EXPECT_FALSE(weston_->FindTopLevel(kMainWindow)) << "a window on the compositor too";
        EXPECT_EQ(EndWithEscape(w), 27);
    }

    std::unique_ptr<e2e::Weston> weston_;
};

#define RETURN_IF_NOT_STARTED()                 \
    do {                                        \
        if (IsSkipped() || HasFatalFailure()) { \
            return;                             \
        }                                       \
    } while (0)

// ---- Windowed --------------------------------------------------------------------

TEST_F(WaylandTest, AnswerNoGivesTheWindowedPyramidThatTurnsAndEscapeEndsIt) {
    const std::optional<TopLevel> w = LaunchWindowed();
    RETURN_IF_NOT_STARTED();
    ExpectQuestionAsked();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->appId, kAppId) << "the desktop entry is found by this app_id";
    EXPECT_EQ(w->rect.width, 800);
    EXPECT_EQ(w->rect.height, 600);
    EXPECT_TRUE(weston_->TitleBar(*w))
        << "a frame is drawn round the window; " << weston_->DescribeViews();

    ASSERT_NO_FATAL_FAILURE(ExpectPyramidTurning(
        [&](const std::string &label) { return ExpectPyramid(w->rect, label); }));

    ASSERT_TRUE(weston_->PointerTo(*x_, w->rect.x + 400, w->rect.y + 300));
    EXPECT_TRUE(WaitForProgram("the pointer shown", [&] { return weston_->PointerShown(); }))
        << "the pointer stays visible over a window; " << weston_->DescribeViews();

    EXPECT_EQ(EndWithEscape(), 27) << "after Escape: the Escape character, the last message taken";
    EXPECT_TRUE(weston_->WaitNoTopLevel(kMainWindow, kDeadline))
        << "the window is gone with the program";
}

TEST_F(WaylandTest, TheCloseBoxEndsItWithZero) {
    const std::optional<TopLevel> w = LaunchWindowed();
    RETURN_IF_NOT_STARTED();
    ASSERT_TRUE(w);
    ASSERT_TRUE(ClickTitleBarButton(*w, 0));
    EXPECT_EQ(program_.Wait(kDeadline), std::optional<int>(0))
        << "a close ends it with 0" << Where();
}

TEST_F(WaylandTest, MinimisedItDrawsOnAndComesBackWhenRestored) {
    const std::optional<TopLevel> w = LaunchWindowed();
    RETURN_IF_NOT_STARTED();
    ASSERT_TRUE(w);
    ASSERT_TRUE(ClickTitleBarButton(*w, 2));
    ASSERT_TRUE(weston_->WaitNoTopLevel(kMainWindow, kDeadline))
        << "the minimise button hid nothing; " << weston_->DescribeViews();
    EXPECT_TRUE(WaitFrames(10)) << "drawing goes on while minimised" << Where();
    EXPECT_TRUE(program_.Running());

    // weston's window switcher brings it back: Super held, Tab, Super let go.
    ASSERT_TRUE(weston_->FocusKeyboard(*x_, kDeadline));
    x_->PressChord({"Super_L", "Tab"});
    const std::optional<TopLevel> back = weston_->WaitTopLevel(kMainWindow, kDeadline);
    ASSERT_TRUE(back) << "Super+Tab did not restore it; " << weston_->DescribeViews();
    ASSERT_TRUE(WaitFrames(2));
    ExpectPyramid(back->rect, "restored");
    EXPECT_EQ(EndWithEscape(), 27);
}

// ---- The screen saver -------------------------------------------------------------

// The hold on the session bus, as on X11: on GNOME under Wayland it is the
// only one, mutter having no idle-inhibit protocol.
class WaylandScreenSaverBusTest : public WaylandTest,
                                  public ::testing::WithParamInterface<e2e::HoldEnd> {
protected:
    std::vector<std::string> ProgramEnvironment(const std::string &swapLog) override {
        std::vector<std::string> environment = WaylandTest::ProgramEnvironment(swapLog);
        environment.push_back(bus_.ClientEnvironment());
        return environment;
    }
    e2e::ScreenSaverBus bus_;
};

TEST_P(WaylandScreenSaverBusTest, TheHoldNamesTheProgramAndEndsWithIt) {
    if (!bus_.Installed()) {
        GTEST_SKIP() << bus_.Why();
    }
    ASSERT_TRUE(bus_.Ok()) << bus_.Why();
    const std::optional<TopLevel> w = LaunchWindowed();
    RETURN_IF_NOT_STARTED();
    ASSERT_TRUE(w);
    bus_.ExpectHeldByTheProgram(kDeadline);
    bus_.EndThenExpectOver(GetParam(), program_, kDeadline, [&] { return EndWithEscape(); });
}

INSTANTIATE_TEST_SUITE_P(Ends, WaylandScreenSaverBusTest, ::testing::ValuesIn(e2e::kHoldEnds),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Fullscreen ------------------------------------------------------------------

struct FullscreenCase {
    const char *name;
    int width, height;  // of the output
};

class WaylandFullscreenTest : public WaylandTest,
                              public ::testing::WithParamInterface<FullscreenCase> {};

// The output's mode never changes on Wayland: an 800x600 frame, scaled by
// the compositor where the output is larger, covers it.
TEST_P(WaylandFullscreenTest, AnswerYesCoversTheOutputWithThePyramid) {
    const FullscreenCase &c = GetParam();
    StartCompositor(c.width, c.height);
    RETURN_IF_NOT_STARTED();
    zenity_.SetAnswers({"Yes"});
    StartOnWayland();
    RETURN_IF_NOT_STARTED();
    ExpectQuestionAsked();
    const Rect output = weston_->Output();
    const std::optional<TopLevel> w = weston_->WaitTopLevelWhere(
        kMainWindow, kDeadline, [&](const TopLevel &t) { return t.rect == output; });
    ASSERT_TRUE(w) << "no top-level window" << Where();
    EXPECT_EQ(w->rect, output) << e2e::Describe(w->rect) << " does not cover the output "
                               << e2e::Describe(output) << "; " << weston_->DescribeViews();
    EXPECT_FALSE(weston_->TitleBar(*w)) << "no frame round a fullscreen window";
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_EQ(zenity_.Calls().size(), 1u) << "800x600 is offered: no second question";
    ASSERT_TRUE(weston_->PointerTo(*x_, output.width / 2, output.height / 2));
    EXPECT_TRUE(WaitForProgram("the pointer hidden", [&] { return !weston_->PointerShown(); }))
        << "the pointer is hidden over the fullscreen window; " << weston_->DescribeViews();
    ExpectPyramid(output, "fullscreen", FrameScaling{800, 600, e2e::Weston::kScaleFilter});
    EXPECT_EQ(EndWithEscape(), 27);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandFullscreenTest,
                         ::testing::Values(FullscreenCase{"Output800x600", 800, 600},
                                           FullscreenCase{"Output1024x768", 1024, 768}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- The desktop's own box -------------------------------------------------------

// The question in the real zenity, a client of the compositor, answered as
// a person answers it (kBoxKeysCases): after Yes the picture covers the
// output.
class WaylandRealBoxTest : public WaylandTest,
                           public ::testing::WithParamInterface<e2e::BoxKeysCase> {};

TEST_P(WaylandRealBoxTest, TheQuestionIsZenitysOnTheCompositor) {
    const e2e::BoxKeysCase &c = GetParam();
    std::string why;
    std::vector<std::string> extra = e2e::ZenityInLanguage(c.language, &why);
    if (extra.empty()) {
        GTEST_SKIP() << why;
    }
    StartCompositor(1024, 768);
    RETURN_IF_NOT_STARTED();
    // The system's zenity in place of the stub; an X server named too, which
    // the box must not go to.
    const char *path = std::getenv("PATH");
    extra.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    extra.push_back("DISPLAY=" + server_->Name());
    StartOnWayland(extra);
    RETURN_IF_NOT_STARTED();
    const std::optional<TopLevel> box = weston_->WaitTopLevel(kQuestion, kDeadline);
    ASSERT_TRUE(box) << "no question on the compositor" << Where() << "; "
                     << weston_->DescribeWindows();
    EXPECT_EQ(box->appId, "zenity");
    EXPECT_EQ(x_->FindWindow(kQuestion), 0u)
        << "the box on the X server; " << x_->DescribeWindows();
    x_->PressChord(c.keys);
    const Rect output = weston_->Output();
    const std::optional<TopLevel> w = weston_->WaitTopLevelWhere(
        kMainWindow, kDeadline, [&](const TopLevel &t) { return (t.rect == output) == c.yes; });
    ASSERT_TRUE(w) << "no window " << (c.yes ? "covering" : "inside") << " the output" << Where()
                   << "; " << weston_->DescribeWindows();
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_EQ(EndWithEscape(), 27);
}

INSTANTIATE_TEST_SUITE_P(Keys, WaylandRealBoxTest, ::testing::ValuesIn(e2e::kBoxKeysCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Which display -------------------------------------------------------------

// With both a compositor and an X server named, Wayland is chosen unless
// SDL_VIDEODRIVER says x11.
struct ChoiceCase {
    const char *name;
    const char *driver;  // SDL_VIDEODRIVER, or null for none
    bool onWayland;
};

class WaylandChoiceTest : public WaylandTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(WaylandChoiceTest, TheWindowIsWhereTheChoiceSays) {
    const ChoiceCase &c = GetParam();
    StartCompositor(1024, 768);
    RETURN_IF_NOT_STARTED();
    zenity_.SetAnswers({"No"});
    std::vector<std::string> extra = {"DISPLAY=" + server_->Name()};
    if (c.driver) {
        extra.push_back(std::string("SDL_VIDEODRIVER=") + c.driver);
    }
    StartOnWayland(extra);
    RETURN_IF_NOT_STARTED();
    if (c.onWayland) {
        ExpectQuestionAsked();
        ASSERT_TRUE(MainTopLevel());
        EXPECT_EQ(x_->FindWindow(kMainWindow), 0u)
            << "a window on the X server too; " << x_->DescribeWindows();
        EXPECT_EQ(EndWithEscape(), 27);
        return;
    }
    RunsOnTheXServer();
}

INSTANTIATE_TEST_SUITE_P(Drivers, WaylandChoiceTest,
                         ::testing::Values(ChoiceCase{"Unset", nullptr, true},
                                           ChoiceCase{"Wayland", "wayland", true},
                                           ChoiceCase{"X11", "x11", false}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- A compositor that cannot be used --------------------------------------------

TEST_F(WaylandTest, ACompositorWithoutASeatIsReportedAndNotCrashedOn) {
    StartWeston(nullptr, {WestonOptions::Backend::Headless, 1024, 768});
    RETURN_IF_NOT_STARTED();
    StartOnWayland();
    RETURN_IF_NOT_STARTED();
    ASSERT_TRUE(program_.WaitGone(kDeadline)) << "still running" << Where();
    EXPECT_EQ(program_.KilledBy(), 0) << "killed by a signal" << Where();
    EXPECT_EQ(program_.Wait(kDeadline), std::optional<int>(0))
        << "no display is not a failure of ours";
    const std::string err = Stderr();
    EXPECT_NE(err.find("the Wayland compositor at " + weston_->RuntimeDir() + "/" +
                       weston_->Socket() + " offers no input seat (no keyboard)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(std::string(kQuestion) + ": "), std::string::npos)
        << "the question on stderr: " << err;
    EXPECT_TRUE(zenity_.Calls().empty()) << "zenity asked with no display";
}

TEST_F(WaylandTest, ACompositorWithoutASeatIsPassedOverForTheXServer) {
    StartServer({e2e::ServerKind::Xvfb, 1024, 768, 24, false});
    RETURN_IF_NOT_STARTED();
    StartWeston(nullptr, {WestonOptions::Backend::Headless, 1024, 768});
    RETURN_IF_NOT_STARTED();
    StartOnWayland({"DISPLAY=" + server_->Name()});
    RETURN_IF_NOT_STARTED();
    RunsOnTheXServer();
    EXPECT_NE(Stderr().find("; using the X server at DISPLAY=" + server_->Name()),
              std::string::npos)
        << "the fallback is said: " << Stderr();
}

// On Wayland without zenity, SDL's box needs an X server. With neither, one
// line says why no box shows; no note before it promises SDL's box. The
// question goes to stderr, and the program goes on as with no box: not No,
// so fullscreen.
TEST_F(WaylandTest, WithoutZenityOrAnXServerOneLineSaysWhyNoBoxShows) {
    StartCompositor(1024, 768);
    RETURN_IF_NOT_STARTED();
    const std::string programDir = e2e::ProgramPath().substr(0, e2e::ProgramPath().rfind('/'));
    StartOnWayland({"PATH=" + programDir, "DISPLAY", "XDG_CURRENT_DESKTOP=GNOME"});
    RETURN_IF_NOT_STARTED();
    ASSERT_TRUE(MainTopLevel());
    const std::string err = Stderr();
    std::vector<std::string> said;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pyramid: ", 0) == 0) {
            said.push_back(line);
        }
    }
    EXPECT_EQ(said,
              std::vector<std::string>{
                  "pyramid: no dialog can be shown (on Wayland SDL's message box needs "
                  "zenity or an X server: zenity is not installed, and DISPLAY is not set "
                  "(apt install zenity)); messages follow here"})
        << "one account; stderr: " << err;
    EXPECT_NE(err.find(std::string("\n") + kQuestion + ": "), std::string::npos)
        << "the question on stderr: " << err;
    EXPECT_EQ(EndWithEscape(), 27);
}

// As on X11 (ServerGoneTest): exit 1 and one line naming the compositor,
// in the window or in a box, what zenity wrote on its way out left out.
class CompositorGoneTest : public WaylandTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CompositorGoneTest, EndsTheProgramNamingTheCompositor) {
    const bool inTheQuestion = GetParam();
    if (inTheQuestion) {
        StartCompositor(1024, 768);
        RETURN_IF_NOT_STARTED();
        zenity_.SetAnswers({"hold"});
        StartOnWayland();
        RETURN_IF_NOT_STARTED();
        ASSERT_TRUE(zenity_.WaitCalls(1, kDeadline)) << "zenity was never asked" << Where();
    } else {
        const std::optional<TopLevel> w = LaunchWindowed();
        RETURN_IF_NOT_STARTED();
        ASSERT_TRUE(w);
    }
    const std::string socket = weston_->SocketPath();
    weston_.reset();
    zenity_.Release();
    ExpectEndedByTheLostCompositor(
        socket, inTheQuestion ? "pyramid: lost the display while a message box was up"
                              : "pyramid: lost the connection to the Wayland compositor");
}

INSTANTIATE_TEST_SUITE_P(Where, CompositorGoneTest, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "InTheQuestion" : "InTheWindow"; });

}  // namespace
