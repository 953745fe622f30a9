// desktop_test.cpp: the scenarios every Wayland compositor goes through, one
// row per compositor kind (weston, sway, kwin), with the same fixture, zenity stub
// and reference picture: the question asked and answered No and Yes; the
// window's title, app_id and the size the compositor gave it, with the
// picture at that size three times and turning; Escape held, ending it with
// 27; the compositor's close request, 0; Yes covering the output with the
// scaled 800x600 frame; and the compositor killed, exit 1 and the line that
// says so. A compositor that is not installed or does not start here skips,
// saying why; a step it cannot take here (pictures) is passed over, saying
// why, and the others are taken.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "e2e/program_test.h"
#include "e2e/wayland_harness.h"
#include "e2e/wayland_program_test.h"
#include "e2e/x_harness.h"

namespace {

using e2e::Rect;
using e2e::TopLevel;

using e2e::kAppId;
using e2e::kMainWindow;

enum class Kind { Weston, Sway, KWin };

struct DesktopCase {
    const char *name;
    Kind kind;
    // The compositor sizes a window itself (a tiling one): the program then
    // draws at that size, not at its own 800x600.
    bool tiles;
};

constexpr DesktopCase kDesktops[] = {
    {"Weston", Kind::Weston, false},
    {"Sway", Kind::Sway, true},
    {"KWin", Kind::KWin, false},
};

// Room beside weston's window on its X screen (see wayland_test.cpp).
constexpr int kXMargin = 256;

class DesktopTest : public e2e::WaylandProgramTest,
                    public ::testing::WithParamInterface<DesktopCase> {
protected:
    // The row's compositor with a 1024x768 output, and input it can type
    // with; skips when it is not installed or does not start here.
    void StartCompositor() {
        constexpr int kWidth = 1024, kHeight = 768;
        if (GetParam().kind == Kind::Weston) {
            // weston's seat is the keyboard and pointer of the X server it is
            // a window of.
            StartServer({e2e::ServerKind::Xvfb, kWidth + kXMargin, kHeight + kXMargin, 24, false});
            if (IsSkipped() || HasFatalFailure()) {
                return;
            }
            compositor_owned_ = std::make_unique<e2e::Weston>(
                server_.get(),
                e2e::WestonOptions{e2e::WestonOptions::Backend::X11, kWidth, kHeight});
        } else if (GetParam().kind == Kind::Sway) {
            compositor_owned_ = std::make_unique<e2e::Sway>(e2e::SwayOptions{kWidth, kHeight});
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

    // The program with the question answered `answer`.
    void LaunchAnswering(const char *answer) {
        StartCompositor();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        zenity_.SetAnswers({answer});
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
        const bool tiles = GetParam().tiles;
        const std::optional<TopLevel> w =
            compositor_->WaitTopLevelWhere(kMainWindow, deadline_, [&](const TopLevel &t) {
                const bool ownSize = t.rect.width == 800 && t.rect.height == 600;
                return t.rect.width > 0 && ownSize != tiles;
            });
        EXPECT_TRUE(w) << "never shown at the size it is given; " << compositor_->DescribeWindows();
        EXPECT_TRUE(WaitFrames(1) && WaitFrames(2)) << "no frames at that size" << Where();
        return w;
    }

    // Checks that `area` of the output shows the pyramid at some angle (a
    // frame the compositor scaled to it, with `scaling`), with the pointer
    // kept out of it unless it covers the output (the pointer is hidden
    // there); the angle, or -1 where the compositor takes no pictures here
    // (the step is passed over, saying why).
    int ExpectPyramid(const Rect &area, const std::string &label,
                      const std::optional<FrameScaling> &scaling = std::nullopt) {
        const std::string noPictures = compositor_->PicturesUnavailable();
        if (!noPictures.empty()) {
            std::cout << "[ STEP NOT TAKEN ] the picture \"" << label << "\": " << noPictures
                      << "\n";
            return -1;
        }
        if (!(area == compositor_->Output())) {
            EXPECT_TRUE(compositor_->ParkPointerAwayFrom(area))
                << label << ": no room for the pointer";
        }
        return e2e::ExpectPyramidAtAnyAngle(Crop(compositor_->Screenshot(), area), label, scaling);
    }

    void TearDown() override {
        e2e::ProgramTest::TearDown();
        // The compositor before the X server weston runs on.
        compositor_owned_.reset();
    }

    std::unique_ptr<e2e::Compositor> compositor_owned_;
};

TEST_P(DesktopTest, AnswerNoGivesTheWindowAtTheCompositorsSizeTurningAndEscapeEndsIt) {
    LAUNCH_OR_RETURN(LaunchAnswering("No"));
    ExpectQuestionAsked();
    const std::optional<TopLevel> w = WindowAtItsSize();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->appId, kAppId) << "the desktop entry is found by this app_id";
    const Rect output = compositor_->Output();
    EXPECT_TRUE(w->rect.Inside(output)) << e2e::Describe(w->rect);
    if (GetParam().tiles) {
        // The one tile: all of the output but the title bar and borders the
        // compositor draws round it.
        EXPECT_GT(w->rect.width, output.width * 9 / 10) << e2e::Describe(w->rect);
        EXPECT_GT(w->rect.height, output.height * 9 / 10) << e2e::Describe(w->rect);
        EXPECT_FALSE(w->rect == output) << "windowed, not fullscreen";
    } else {
        EXPECT_EQ(w->rect.width, 800);
        EXPECT_EQ(w->rect.height, 600);
    }

    // The reference drawn at the window's size, whatever it is.
    const int a = ExpectPyramid(w->rect, "first");
    ASSERT_TRUE(WaitFrames(2));
    const int b = ExpectPyramid(w->rect, "second");
    ASSERT_TRUE(WaitFrames(2));
    const int c = ExpectPyramid(w->rect, "third");
    EXPECT_TRUE(a != b || b != c || a < 0) << "the same angle three times: " << a;

    EXPECT_EQ(EndWithEscapeHeld(), 27)
        << "after Escape: the Escape character, the last message taken";
    EXPECT_TRUE(compositor_->WaitNoTopLevel(kMainWindow, deadline_))
        << "the window is gone with the program";
}

TEST_P(DesktopTest, TheCloseRequestEndsItWithZero) {
    LAUNCH_OR_RETURN(LaunchAnswering("No"));
    const std::optional<TopLevel> w = MainTopLevel();
    ASSERT_TRUE(w);
    ASSERT_TRUE(compositor_->RequestClose(*w)) << compositor_->DescribeWindows();
    EXPECT_EQ(program_.Wait(deadline_), std::optional<int>(0))
        << "a close ends it with 0" << Where();
}

// The output's mode never changes on Wayland: the 800x600 frame, scaled by
// the compositor, covers it.
TEST_P(DesktopTest, AnswerYesCoversTheOutputWithThePyramid) {
    LAUNCH_OR_RETURN(LaunchAnswering("Yes"));
    ExpectQuestionAsked();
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
    LAUNCH_OR_RETURN(LaunchAnswering("No"));
    ASSERT_TRUE(MainTopLevel());
    const std::string socket = compositor_->SocketPath();
    compositor_->Kill();
    ExpectEndedByTheLostCompositor(socket,
                                   "pyramid: lost the connection to the Wayland compositor");
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest, ::testing::ValuesIn(kDesktops),
                         [](const auto &p) { return std::string(p.param.name); });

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
