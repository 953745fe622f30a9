// desktop_test.cpp: the scenarios every Wayland compositor goes through, one
// row per compositor kind (weston, sway, each also on a HiDPI output of scale
// 2, and cage, a kiosk), with the same fixture, zenity stub and reference
// picture: the question asked and answered No and Yes; the window's title,
// app_id and the size the compositor gave it, with the picture at that size
// three times and turning; Escape held, ending it with 27; the compositor's
// close request, 0, where it has one; Yes covering the output with the
// scaled 800x600 frame, or, without wp_viewporter, the fallback question
// answered Yes and the window; and the compositor killed, exit 1 and the
// line that says so. A compositor that is not installed or does not start
// here skips, saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

enum class Kind { Weston, Sway, Cage };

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
};

constexpr DesktopCase kDesktops[] = {
    {"Weston", Kind::Weston, Sizing::Own, 1, true},
    {"Sway", Kind::Sway, Sizing::Tile, 1, true},
    {"WestonScale2", Kind::Weston, Sizing::Own, 2, true},
    {"SwayScale2", Kind::Sway, Sizing::Tile, 2, true},
    {"Cage", Kind::Cage, Sizing::Maximised, 1, false},
};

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
        if (GetParam().kind != Kind::Sway) {
            // weston's and cage's seat is the keyboard and pointer of the X
            // server they are a window of, which has the output's pixels.
            StartServer({e2e::ServerKind::Xvfb, kWidth * scale + kXMargin,
                         kHeight * scale + kXMargin, 24, false});
            if (IsSkipped() || HasFatalFailure()) {
                return;
            }
        }
        if (GetParam().kind == Kind::Weston) {
            compositor_owned_ = std::make_unique<e2e::Weston>(
                server_.get(),
                e2e::WestonOptions{e2e::WestonOptions::Backend::X11, kWidth, kHeight, scale});
        } else if (GetParam().kind == Kind::Cage) {
            compositor_owned_ = std::make_unique<e2e::Cage>(server_.get());
        } else {
            compositor_owned_ =
                std::make_unique<e2e::Sway>(e2e::SwayOptions{kWidth, kHeight, scale});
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
        if (!(area == compositor_->Output())) {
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
    const Rect output = compositor_->Output();
    EXPECT_TRUE(w->rect.Inside(output)) << e2e::Describe(w->rect);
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
        EXPECT_EQ(w->rect, output) << e2e::Describe(w->rect);
        break;
    }

    // The reference drawn at the window's size, whatever it is.
    const int a = ExpectPyramid(w->rect, "first");
    ASSERT_TRUE(WaitFrames(2));
    const int b = ExpectPyramid(w->rect, "second");
    ASSERT_TRUE(WaitFrames(2));
    const int c = ExpectPyramid(w->rect, "third");
    EXPECT_TRUE(a != b || b != c) << "the same angle three times: " << a;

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
        ExpectPyramid(w->rect, "fallback-window");
        EXPECT_EQ(EndWithEscapeHeld(), 27);
        return;
    }
    const Rect output = compositor_->Output();
    const std::optional<TopLevel> w = compositor_->WaitTopLevelWhere(
        kMainWindow, deadline_, [&](const TopLevel &t) { return t.rect == output; });
    ASSERT_TRUE(w) << "no top-level window" << Where();
    ASSERT_EQ(w->rect, output) << e2e::Describe(w->rect) << " does not cover the output "
                               << e2e::Describe(output) << "; " << compositor_->DescribeWindows();
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_EQ(zenity_.Calls().size(), 1u) << "800x600 is offered: no second question";
    ExpectPyramid(output, "fullscreen", FrameScaling{800, 600, compositor_->Filter()});
    EXPECT_EQ(EndWithEscapeHeld(), 27);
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

}  // namespace
