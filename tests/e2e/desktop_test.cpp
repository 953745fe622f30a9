// desktop_test.cpp: the scenarios every Wayland compositor goes through.
// One row per compositor kind (kDesktops): weston and sway, each also at
// output scale 2 and with two outputs; sway whose seat has no keyboard in
// use (one typed on and gone), so that the focus comes with no keymap; cage
// with libdecor's frame and without; mutter; kwin.
// Each row runs, with the same fixture, zenity stub and reference picture:
//   - the question, answered No and Yes;
//   - the window: title, app_id, the size the compositor gave it, the
//     picture three times at that size, and that it turns;
//   - Escape held -> 27; the compositor's close request -> 0, where it has one;
//   - Yes: the output covered by the scaled 800x600 frame, or, without
//     wp_viewporter, the fallback question answered Yes; with two outputs,
//     the one the compositor gives it, the other left as it was;
//   - the program killed: its window goes with it;
//   - the compositor killed: exit 1 and the one line that says so.
// A compositor missing here skips, saying why. One that takes no pictures
// here (mutter without gnome-shell, kwin without OpenGL) has its picture
// steps passed over, saying why, and the frames presented counted instead.
// Beside the rows: reading a protocol log, mutter's Xwayland on the display
// it names, and kwin managing its Xwayland's windows.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/program_test.h"
#include "e2e/wayland_harness.h"
#include "e2e/wayland_program_test.h"
#include "e2e/x_harness.h"

namespace {

using e2e::Rect;
using e2e::TopLevel;

using e2e::kAppId;
using e2e::kMainWindow;

enum class Kind { Weston, Sway, Cage, Mutter, KWin };

// The size the compositor gives a window: the program's own 800x600, or one
// it chooses, where the program then draws at that size: a tile (all of the
// output but the compositor's title bar and borders) or the whole output
// (a kiosk maximising every window).
enum class Sizing { Own, Tile, Maximised };

struct DesktopCase {
    const char *name;
    Kind kind;
    Sizing sizing;
    // The output's scale: 2 a HiDPI screen, with a mode of 2048x1536 pixels
    // for the same 1024x768 of logical coordinates.
    int scale;
    // It offers wp_viewporter, and so SDL lists 800x600 among the modes of
    // a larger output; without, only the output's own, and Yes is refused.
    bool viewporter;
    // Clients are asked to draw no frame (cage -d), where the compositor
    // draws none either.
    bool undecorated = false;
    // Outputs side by side, each 1024x768 at the row's scale.
    int outputs = 1;
    // The output the compositor gives the fullscreen window, by its index
    // in Compositor::Outputs(): SDL asks for the one at the window's place,
    // and where the compositor puts it is its own choice.
    int fullscreenOutput = 0;
    // sway: a second keyboard typed a key and went before the program came
    // (SwayOptions::keyboardUsedAndGone), so its window is focused before it
    // has a keymap.
    bool keyboardUsedAndGone = false;
};

constexpr DesktopCase kDesktops[] = {
    {"Weston", Kind::Weston, Sizing::Own, 1, true},
    {"Sway", Kind::Sway, Sizing::Tile, 1, true},
    {"WestonScale2", Kind::Weston, Sizing::Own, 2, true},
    {"SwayScale2", Kind::Sway, Sizing::Tile, 2, true},
    {"Cage", Kind::Cage, Sizing::Maximised, 1, false},
    {"CageUndecorated", Kind::Cage, Sizing::Maximised, 1, false, true},
    {"Mutter", Kind::Mutter, Sizing::Own, 1, true},
    {"KWin", Kind::KWin, Sizing::Own, 1, true},
    {"WestonTwoOutputs", Kind::Weston, Sizing::Own, 1, true, false, 2, 0},
    {"SwayTwoOutputs", Kind::Sway, Sizing::Tile, 1, true, false, 2, 0},
    {"SwayKeyboardGone", Kind::Sway, Sizing::Tile, 1, true, false, 1, 0, true},
};

// The index of the output whose rectangle is `rect`, or of the one that
// holds it wholly; -1 for none.
int OutputOf(const std::vector<Rect> &outputs, const Rect &rect, bool whole) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (whole ? rect == outputs[i] : rect.Inside(outputs[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The fallback question's text, as the stub records it.
constexpr const char *kFallbackText =
    "The Requested Fullscreen Mode Is Not Supported By\nYour Video Card. Use Windowed Mode "
    "Instead?";

// Room beside weston's window on its X screen (see wayland_test.cpp).
constexpr int kXMargin = 256;

class DesktopTest : public e2e::WaylandProgramTest,
                    public ::testing::WithParamInterface<DesktopCase> {
protected:
    // The row's compositor with a 1024x768 output at the row's scale, and
    // input it can type with; skips when it is not installed or does not
    // start here.
    void StartCompositor() {
        constexpr int kWidth = 1024, kHeight = 768;
        const int scale = GetParam().scale;
        const int outputs = GetParam().outputs;
        if (GetParam().kind == Kind::Weston || GetParam().kind == Kind::Cage) {
            // weston's and cage's seat is the keyboard and pointer of the X
            // server they are a window of, which has the outputs' pixels.
            StartServer({e2e::ServerKind::Xvfb, kWidth * scale * outputs + kXMargin,
                         kHeight * scale + kXMargin, 24, false});
            if (IsSkipped() || HasFatalFailure()) {
                return;
            }
        }
        if (GetParam().kind == Kind::Weston) {
            compositor_owned_ = std::make_unique<e2e::Weston>(
                server_.get(), e2e::WestonOptions{e2e::WestonOptions::Backend::X11, kWidth, kHeight,
                                                  scale, outputs});
        } else if (GetParam().kind == Kind::Cage) {
            compositor_owned_ = std::make_unique<e2e::Cage>(
                server_.get(), e2e::CageOptions{GetParam().undecorated});
        } else if (GetParam().kind == Kind::Sway) {
            compositor_owned_ = std::make_unique<e2e::Sway>(e2e::SwayOptions{
                kWidth, kHeight, scale, false, outputs, GetParam().keyboardUsedAndGone});
        } else if (GetParam().kind == Kind::Mutter) {
            compositor_owned_ =
                std::make_unique<e2e::Mutter>(e2e::MutterOptions{kWidth, kHeight, false});
        } else {
            compositor_owned_ = std::make_unique<e2e::KWin>(e2e::KWinOptions{kWidth, kHeight});
        }
        UseCompositor(compositor_owned_.get());
        if (!compositor_->Installed()) {
            GTEST_SKIP() << compositor_->Why();
        }
        if (!compositor_->Ok()) {
            GTEST_SKIP() << GetParam().name << " does not start here: " << compositor_->Why();
        }
        ASSERT_TRUE(zenity_.Ok()) << "the zenity stub could not be made";
    }

    // The program with the boxes answered `answers`, in order.
    void LaunchAnswering(const std::vector<std::string> &answers) {
        StartCompositor();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        zenity_.SetAnswers(answers);
        StartOnWayland();
    }

    // The windowed program's window once the compositor has given it its
    // size (a tile, where the compositor tiles) and the program has drawn
    // at that size. sway has sent the size (xdg_toplevel.configure) before
    // it answers with it, and the program reads it before it draws its next
    // frame; the frame counter's log may lag, so the frames are counted from
    // one it has logged after the size was seen.
    std::optional<TopLevel> WindowAtItsSize() {
        if (!MainTopLevel()) {
            return std::nullopt;
        }
        const bool own = GetParam().sizing == Sizing::Own;
        const std::optional<TopLevel> w =
            compositor_->WaitTopLevelWhere(kMainWindow, deadline_, [&](const TopLevel &t) {
                const bool ownSize = t.rect.width == 800 && t.rect.height == 600;
                return t.rect.width > 0 && ownSize == own;
            });
        EXPECT_TRUE(w) << "never shown at the size it is given; " << compositor_->DescribeWindows();
        EXPECT_TRUE(WaitFrames(1) && WaitFrames(2)) << "no frames at that size" << Where();
        return w;
    }

    // Checks that `area` of the output shows the pyramid at some angle (a
    // frame the compositor scaled to it, with `scaling`), with the pointer
    // kept out of it unless it covers the output (the pointer is hidden
    // there); the angle. On a scaled output the area has scale times its
    // size in pixels, and a frame drawn at the area's size (SDL 2.26 sets no
    // buffer scale) is shown scaled up to them: where the compositor takes
    // the nearest pixel, each of the frame's pixels is a block of one colour.
    int ExpectPyramid(const Rect &area, const std::string &label,
                      std::optional<FrameScaling> scaling = std::nullopt) {
        if (OutputOf(compositor_->Outputs(), area, true) < 0) {
            EXPECT_TRUE(compositor_->ParkPointerAwayFrom(area))
                << label << ": no room for the pointer";
        }
        const int scale = compositor_->Scale();
        const Rect pixels = {area.x * scale, area.y * scale, area.width * scale,
                             area.height * scale};
        Image picture = Crop(compositor_->Screenshot(), pixels);
        if (!scaling && scale != 1) {
            scaling = FrameScaling{area.width, area.height, compositor_->Filter()};
            if (scaling->filter == ScaleFilter::Nearest) {
                const int mixed = BlocksOfMoreThanOneColour(picture, scale);
                EXPECT_EQ(mixed, 0) << label << ": not a frame of " << area.width << "x"
                                    << area.height << " pixels shown " << scale << " times larger";
                if (mixed == 0) {
                    // The frame itself, checked as drawn (as the scaled check
                    // with a nearest filter would, at a fraction of its cost).
                    picture = OnePixelOfEachBlock(picture, scale);
                    scaling.reset();
                }
            }
        }
        return e2e::ExpectPyramidAtAnyAngle(picture, label, scaling);
    }

    // The scale x scale blocks of the picture, from its top left corner,
    // whose pixels are not all of one colour.
    static int BlocksOfMoreThanOneColour(const Image &picture, int scale) {
        int mixed = 0;
        for (int y = 0; y + scale <= picture.height; y += scale) {
            for (int x = 0; x + scale <= picture.width; x += scale) {
                const std::uint8_t *first = picture.At(x, y);
                bool one = true;
                for (int dy = 0; dy < scale && one; ++dy) {
                    for (int dx = 0; dx < scale && one; ++dx) {
                        one = std::equal(first, first + 3, picture.At(x + dx, y + dy));
                    }
                }
                mixed += one ? 0 : 1;
            }
        }
        return mixed;
    }

    static Image OnePixelOfEachBlock(const Image &picture, int scale) {
        Image frame;
        frame.width = picture.width / scale;
        frame.height = picture.height / scale;
        frame.rgba.resize(static_cast<std::size_t>(frame.width) *
                          static_cast<std::size_t>(frame.height) * 4);
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                std::copy_n(picture.At(x * scale, y * scale), 4, frame.At(x, y));
            }
        }
        return frame;
    }

    // True where the compositor takes pictures. Elsewhere the picture steps
    // named are passed over, saying why on the console (in words ctest does
    // not take for a skipped test: the other steps are taken), and the
    // program is seen to draw on by the frames it presents.
    bool TakesPictures(const std::string &steps) {
        const std::string why = compositor_->NoPicturesWhy();
        if (why.empty()) {
            return true;
        }
        std::cout << "[ STEP NOT TAKEN ] " << GetParam().name << ": " << steps << ": " << why
                  << "; frames presented counted instead" << std::endl;
        EXPECT_TRUE(WaitFrames(3)) << "no frames presented" << Where();
        return false;
    }

    // Every output but `covered` shows in `with` what it shows now, pixel
    // for pixel: a fullscreen window in `with` left the others as they are
    // without it.
    void ExpectOtherOutputsAsNow(const Image &with, const Rect &covered) {
        const int scale = compositor_->Scale();
        const Image now = compositor_->Screenshot();
        for (const Rect &output : compositor_->Outputs()) {
            if (output == covered) {
                continue;
            }
            const Rect pixels = {output.x * scale, output.y * scale, output.width * scale,
                                 output.height * scale};
            const Image was = Crop(with, pixels);
            const Image is = Crop(now, pixels);
            ASSERT_GT(was.width, 0) << "no picture of " << e2e::Describe(output);
            ASSERT_EQ(is.width, was.width) << "no picture of " << e2e::Describe(output) << " now";
            EXPECT_TRUE(is.rgba == was.rgba)
                << e2e::Describe(output) << " showed something of the fullscreen window";
        }
    }

    void TearDown() override {
        e2e::ProgramTest::TearDown();
        // The compositor before the X server weston runs on.
        compositor_owned_.reset();
    }

    std::unique_ptr<e2e::Compositor> compositor_owned_;
};

TEST_P(DesktopTest, AnswerNoGivesTheWindowAtTheCompositorsSizeTurningAndEscapeEndsIt) {
    LAUNCH_OR_RETURN(LaunchAnswering({"No"}));
    ExpectQuestionAsked();
    const std::optional<TopLevel> w = WindowAtItsSize();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->appId, kAppId) << "the desktop entry is found by this app_id";
    // On the output the compositor chose, wholly.
    const std::vector<Rect> outputs = compositor_->Outputs();
    const int on = OutputOf(outputs, w->rect, false);
    ASSERT_GE(on, 0) << e2e::Describe(w->rect) << " is not on one output";
    const Rect output = outputs[on];
    switch (GetParam().sizing) {
    case Sizing::Own:
        EXPECT_EQ(w->rect.width, 800);
        EXPECT_EQ(w->rect.height, 600);
        break;
    case Sizing::Tile:
        // The one tile: all of the output but the title bar and borders the
        // compositor draws round it.
        EXPECT_GT(w->rect.width, output.width * 9 / 10) << e2e::Describe(w->rect);
        EXPECT_GT(w->rect.height, output.height * 9 / 10) << e2e::Describe(w->rect);
        EXPECT_FALSE(w->rect == output) << "windowed, not fullscreen";
        break;
    case Sizing::Maximised:
        // The whole output, less the title bar of a frame the program draws
        // itself where it is asked to (libdecor's; cage puts it above the
        // output, and leaves as many rows free at the bottom).
        if (GetParam().undecorated) {
            EXPECT_EQ(w->rect, output) << e2e::Describe(w->rect);
        } else {
            EXPECT_EQ(w->rect.x, 0) << e2e::Describe(w->rect);
            EXPECT_EQ(w->rect.y, 0) << e2e::Describe(w->rect);
            EXPECT_EQ(w->rect.width, output.width) << e2e::Describe(w->rect);
            EXPECT_LT(w->rect.height, output.height) << "no title bar: " << e2e::Describe(w->rect);
            EXPECT_GT(w->rect.height, output.height * 9 / 10) << e2e::Describe(w->rect);
        }
        break;
    }

    // The reference drawn at the window's size, whatever it is.
    if (TakesPictures("the window's three pictures and its turning")) {
        ASSERT_NO_FATAL_FAILURE(ExpectPyramidTurning(
            [&](const std::string &label) { return ExpectPyramid(w->rect, label); }));
    }

    EXPECT_EQ(EndWithEscapeHeld(), 27)
        << "after Escape: the Escape character, the last message taken";
    EXPECT_TRUE(compositor_->WaitNoTopLevel(kMainWindow, deadline_))
        << "the window is gone with the program";
}

TEST_P(DesktopTest, TheCloseRequestEndsItWithZero) {
    LAUNCH_OR_RETURN(LaunchAnswering({"No"}));
    if (!compositor_->NoCloseRequest().empty()) {
        GTEST_SKIP() << compositor_->NoCloseRequest();
    }
    const std::optional<TopLevel> w = MainTopLevel();
    ASSERT_TRUE(w);
    ASSERT_TRUE(compositor_->RequestClose(*w)) << compositor_->DescribeWindows();
    EXPECT_EQ(program_.Wait(deadline_), std::optional<int>(0))
        << "a close ends it with 0" << Where();
}

// The output's mode never changes on Wayland: the 800x600 frame, scaled by
// the compositor, covers it (at scale 2 its 2048x1536 pixels). Without
// wp_viewporter 800x600 is not offered: the fallback question, answered Yes,
// gives the window.
TEST_P(DesktopTest, AnswerYesCoversTheOutputWithThePyramid) {
    LAUNCH_OR_RETURN(LaunchAnswering({"Yes", "Yes"}));
    ExpectQuestionAsked();
    if (!GetParam().viewporter) {
        ASSERT_TRUE(zenity_.WaitCalls(2, deadline_)) << "no fallback question" << Where();
        const e2e::ZenityStub::Call fallback = zenity_.Calls()[1];
        EXPECT_EQ(fallback.Value("--title"), std::optional<std::string>(e2e::kFallback));
        EXPECT_EQ(fallback.Value("--text"), std::optional<std::string>(kFallbackText));
        const std::optional<TopLevel> w = WindowAtItsSize();
        ASSERT_TRUE(w);
        if (TakesPictures("the fallback window's picture")) {
            ExpectPyramid(w->rect, "fallback-window");
        }
        EXPECT_EQ(EndWithEscapeHeld(), 27);
        return;
    }
    const std::vector<Rect> outputs = compositor_->Outputs();
    const std::optional<TopLevel> w = compositor_->WaitTopLevelWhere(
        kMainWindow, deadline_,
        [&](const TopLevel &t) { return OutputOf(outputs, t.rect, true) >= 0; });
    ASSERT_TRUE(w) << "no top-level window" << Where();
    const int on = OutputOf(outputs, w->rect, true);
    ASSERT_GE(on, 0) << e2e::Describe(w->rect) << " covers no output; "
                     << compositor_->DescribeWindows();
    EXPECT_EQ(on, GetParam().fullscreenOutput)
        << "the compositor gave it another output: " << e2e::Describe(w->rect);
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_EQ(zenity_.Calls().size(), 1u) << "800x600 is offered: no second question";
    const bool pictures = TakesPictures("the picture of the output");
    Image fullscreen;
    if (pictures) {
        ExpectPyramid(outputs[on], "fullscreen", FrameScaling{800, 600, compositor_->Filter()});
        fullscreen = compositor_->Screenshot();
    }
    EXPECT_EQ(EndWithEscapeHeld(), 27);
    if (pictures && outputs.size() > 1) {
        ASSERT_TRUE(compositor_->WaitNoTopLevel(kMainWindow, deadline_));
        ExpectOtherOutputsAsNow(fullscreen, outputs[on]);
    }
}

// A program that dies says nothing more to the compositor: its window goes
// with its connection.
TEST_P(DesktopTest, TheProgramKilledTakesItsWindowWithIt) {
    LAUNCH_OR_RETURN(LaunchAnswering({"No"}));
    ASSERT_TRUE(MainTopLevel());
    program_.Signal(SIGKILL);
    ASSERT_TRUE(program_.WaitGone(deadline_));
    EXPECT_TRUE(compositor_->WaitNoTopLevel(kMainWindow, deadline_))
        << compositor_->DescribeWindows();
}

TEST_P(DesktopTest, TheCompositorKilledEndsItWithOneLineAndExitOne) {
    LAUNCH_OR_RETURN(LaunchAnswering({"No"}));
    ASSERT_TRUE(MainTopLevel());
    const std::string socket = compositor_->SocketPath();
    compositor_->Kill();
    ExpectEndedByTheLostCompositor(socket,
                                   "pyramid: lost the connection to the Wayland compositor");
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest, ::testing::ValuesIn(kDesktops),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Protocol logs (mutter's, and the program's own under cage) ---------------------

// Lines as mutter 43 logs them with WAYLAND_DEBUG=server, for the program's
// window: made, titled, first left to size itself, then configured with
// libdecor's 24-pixel title bar above the main surface.
constexpr const char *kMadeAndFramed =
    R"([ 1.000] xdg_wm_base@28.get_xdg_surface(new id xdg_surface@41, wl_surface@30)
[ 1.001] xdg_surface@41.get_toplevel(new id xdg_toplevel@42)
[ 1.002] xdg_toplevel@42.set_app_id("pyramid")
[ 1.003]  -> xdg_toplevel@42.configure(0, 0, array[0])
[ 1.004] xdg_toplevel@42.set_title("1er essai d'affichage")
[ 1.005] xdg_surface@41.set_window_geometry(0, -24, 800, 624)
libmutter-Message: 04:52:01.207: a line of mutter's own
[ 1.006]  -> xdg_toplevel@42.configure(800, 624, array[4])
[ 1.007] xdg_surface@41.set_window_geometry(0, -24, 800, 624)
)";

struct ProtocolCase {
    const char *name;
    std::string log;
    // title, app_id, and place and size of the main surface of each window
    // listed, the window at (0, 0)
    std::vector<std::tuple<std::string, std::string, int, int, int, int>> listed;
};

class XdgShellLogTest : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(XdgShellLogTest, ListsWhatTheCompositorAskedOfTheClient) {
    e2e::XdgShellLog log;
    // Fed as it grows: a line at a time.
    std::istringstream lines(GetParam().log);
    for (std::string line; std::getline(lines, line);) {
        log.Feed(line + "\n");
    }
    std::vector<std::tuple<std::string, std::string, int, int, int, int>> listed;
    for (const TopLevel &t : log.TopLevels()) {
        listed.emplace_back(t.title, t.appId, t.rect.x, t.rect.y, t.rect.width, t.rect.height);
    }
    EXPECT_EQ(listed, GetParam().listed);
}

const ProtocolCase kProtocolCases[] = {
    {"FramedByTheClient", kMadeAndFramed, {{"1er essai d'affichage", "pyramid", 0, 24, 800, 600}}},
    {"LeftToSizeItselfIsNotSized",
     "[ 1.0] xdg_wm_base@3.get_xdg_surface(new id xdg_surface@5, wl_surface@4)\n"
     "[ 1.1] xdg_surface@5.get_toplevel(new id xdg_toplevel@6)\n"
     "[ 1.2] xdg_toplevel@6.set_title(\"t\")\n"
     "[ 1.3]  -> xdg_toplevel@6.configure(0, 0, array[0])\n"
     "[ 1.4] xdg_surface@5.set_window_geometry(0, -24, 640, 504)\n",
     {{"t", "", 0, 24, 0, 0}}},
    {"Fullscreen",
     std::string(kMadeAndFramed) + "[ 2.0] xdg_toplevel@42.set_fullscreen(wl_output@6)\n"
                                   "[ 2.1] xdg_surface@41.set_window_geometry(0, 0, 1024, 768)\n"
                                   "[ 2.2]  -> xdg_toplevel@42.configure(1024, 768, array[8])\n",
     {{"1er essai d'affichage", "pyramid", 0, 0, 1024, 768}}},
    {"UntitledIsNotListed",
     "[ 1.0] xdg_wm_base@3.get_xdg_surface(new id xdg_surface@5, wl_surface@4)\n"
     "[ 1.1] xdg_surface@5.get_toplevel(new id xdg_toplevel@6)\n"
     "[ 1.2]  -> xdg_toplevel@6.configure(300, 200, array[4])\n",
     {}},
    {"GoneWithItsWlSurface", std::string(kMadeAndFramed) + "[ 2.0] wl_surface@30.destroy()\n", {}},
    {"GoneWithItsToplevel", std::string(kMadeAndFramed) + "[ 2.0] xdg_toplevel@42.destroy()\n", {}},
    {"AnotherSurfaceGoing",
     std::string(kMadeAndFramed) + "[ 2.0] wl_surface@31.destroy()\n"
                                   "[ 2.1] xdg_surface@40.destroy()\n",
     {{"1er essai d'affichage", "pyramid", 0, 24, 800, 600}}},
    // As the program logs it itself (WAYLAND_DEBUG=client): its requests
    // marked, the compositor's events not; maximised by cage 0.1.4.
    {"TheClientsOwnLog",
     "[ 1.0]  -> xdg_wm_base@22.get_xdg_surface(new id xdg_surface@37, wl_surface@30)\n"
     "[ 1.1]  -> xdg_surface@37.get_toplevel(new id xdg_toplevel@38)\n"
     "[ 1.2]  -> xdg_toplevel@38.set_app_id(\"pyramid\")\n"
     "[ 1.3]  -> xdg_toplevel@38.set_title(\"1er essai d'affichage\")\n"
     "[ 1.4] xdg_toplevel@38.configure(0, 0, array[0])\n"
     "[ 1.5]  -> xdg_surface@37.set_window_geometry(0, -24, 800, 624)\n"
     "[ 1.6] xdg_toplevel@38.configure(1024, 768, array[8])\n"
     "[ 1.7]  -> xdg_surface@37.set_window_geometry(0, -24, 1024, 768)\n",
     {{"1er essai d'affichage", "pyramid", 0, 24, 1024, 744}}},
    {"IdMadeAgain",
     std::string(kMadeAndFramed) + "[ 2.0] xdg_surface@41.get_toplevel(new id xdg_toplevel@42)\n"
                                   "[ 2.1] xdg_toplevel@42.set_title(\"again\")\n",
     {{"again", "", 0, 0, 0, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Logs, XdgShellLogTest, ::testing::ValuesIn(kProtocolCases),
                         [](const auto &p) { return std::string(p.param.name); });

// A client that goes may leave its last requests unread: its windows go
// with it, and not with another client.
TEST(XdgShellLogClients, AWindowGoesWhenNoClientThatCouldHaveMadeItIsLeft) {
    e2e::XdgShellLog log;
    log.Feed(kMadeAndFramed);
    log.ClientsNow({7, 8});
    ASSERT_EQ(log.TopLevels().size(), 1u) << "made by 7 or 8";
    log.ClientsNow({8, 9});
    EXPECT_EQ(log.TopLevels().size(), 1u) << "8 may have made it";
    log.Feed(
        "[ 3.0] xdg_wm_base@3.get_xdg_surface(new id xdg_surface@5, wl_surface@4)\n"
        "[ 3.1] xdg_surface@5.get_toplevel(new id xdg_toplevel@6)\n"
        "[ 3.2] xdg_toplevel@6.set_title(\"later\")\n");
    log.ClientsNow({9});
    const std::vector<TopLevel> left = log.TopLevels();
    ASSERT_EQ(left.size(), 1u) << "the first one's clients are gone";
    EXPECT_EQ(left[0].title, "later");
    log.ClientsNow({});
    EXPECT_TRUE(log.TopLevels().empty()) << "no client is left";
}

// ---- mutter's Xwayland -------------------------------------------------------------

// The display mutter names for its Xwayland is one an X client of ours
// reaches with DISPLAY alone, and it is this mutter's Xwayland (its one
// RandR output is Xwayland's, of the virtual monitor's size); without
// Xwayland it names none.
TEST(MutterXwayland, AnswersOnTheDisplayItNames) {
    e2e::Mutter plain(e2e::MutterOptions{1024, 768, false});
    if (!plain.Installed() || !plain.Ok()) {
        GTEST_SKIP() << "mutter does not start here: " << plain.Why();
    }
    EXPECT_EQ(plain.XDisplay(), "") << "started with --no-x11";

    e2e::Mutter withX(e2e::MutterOptions{1024, 768, true});
    if (!withX.Installed()) {
        GTEST_SKIP() << withX.Why();
    }
    if (!e2e::OnPath("xrandr")) {
        GTEST_SKIP() << "xrandr is not installed here (package x11-xserver-utils)";
    }
    ASSERT_TRUE(withX.Ok()) << withX.Why();
    ASSERT_NE(withX.XDisplay(), "");
    e2e::XClient x(withX.XDisplay());
    EXPECT_TRUE(x.Ok()) << withX.XDisplay() << " lets no client in";
    // With no cookie of mutter's: let in as our user.
    const std::string command = "env -u XAUTHORITY xrandr --display " + withX.XDisplay() + " 2>&1";
    std::string said;
    if (FILE *out = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) {
            said.append(buffer, n);
        }
        pclose(out);
    }
    EXPECT_NE(said.find("XWAYLAND0 connected primary 1024x768+0+0"), std::string::npos) << said;
}

// kwin's Xwayland, which the scenarios of X clients under kwin start from: the
// display the harness names answers, and kwin manages the windows of its
// clients (lists them and closes them) as it does its Wayland ones.
TEST(KWinXwaylandTest, ItsDisplayAnswersAndKWinManagesItsClientsWindows) {
    constexpr const char *kTitle = "pyramid: kwin's Xwayland";
    e2e::KWin kwin(e2e::KWinOptions{1024, 768, true});
    if (!kwin.Installed()) {
        GTEST_SKIP() << kwin.Why();
    }
    if (!kwin.Ok()) {
        GTEST_SKIP() << "kwin with its Xwayland does not start here: " << kwin.Why();
    }
    if (!e2e::OnPath("xmessage")) {
        GTEST_SKIP() << "xmessage, the X client shown, is not installed (package x11-utils)";
    }
    ASSERT_FALSE(kwin.XDisplay().empty()) << "no DISPLAY named for kwin's Xwayland";
    ASSERT_TRUE(e2e::XClient(kwin.XDisplay()).Ok()) << kwin.XDisplay() << " does not answer";

    e2e::Child client;
    ASSERT_TRUE(client.Start({"xmessage", "-title", kTitle, "on kwin's Xwayland"},
                             {"DISPLAY=" + kwin.XDisplay(), "WAYLAND_DISPLAY", "WAYLAND_SOCKET"},
                             ""));
    const std::optional<TopLevel> w = kwin.WaitTopLevel(kTitle, e2e::kDeadline);
    ASSERT_TRUE(w) << "kwin never listed the X client's window; " << kwin.DescribeWindows();
    EXPECT_EQ(w->appId, "xmessage") << "WM_CLASS's class, as kwin keeps it";
    EXPECT_GT(w->rect.width, 0);
    ASSERT_TRUE(kwin.RequestClose(*w)) << kwin.DescribeWindows();
    EXPECT_TRUE(client.WaitGone(e2e::kDeadline)) << "xmessage still runs after kwin closed it";
    EXPECT_TRUE(kwin.WaitNoTopLevel(kTitle, e2e::kDeadline)) << kwin.DescribeWindows();
}

}  // namespace
