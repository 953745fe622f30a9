// sway.h: a sway 1.7 of the test's own (Sway), with no display:
//   - wlroots' headless backend and pixman renderer, one output or two side
//     by side;
//   - run as an unprivileged user when the tests run as root (wlroots.h);
//   - its windows read through swaymsg, keys typed with wtype;
//   - optionally with an Xwayland our user may use.
// grim takes its pictures (wlroots.h); what every compositor gives the
// scenarios is compositor.h's.
#ifndef PYRAMID_TESTS_E2E_SWAY_H
#define PYRAMID_TESTS_E2E_SWAY_H

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/wlroots.h"
#include "support/scaled_compare.h"

namespace e2e {

struct SwayOptions {
    int width = 1024, height = 768;  // of the output, in logical coordinates
    int scale = 1;                   // of the output: a mode width * scale pixels across
    bool xwayland = false;           // an Xwayland for X clients (XDisplay())
    int outputs = 1;                 // that many outputs of that size, left to right
    // A second keyboard types a key and goes before any client comes. Our
    // keyboard stays, but the seat has none in use: sway 1.7 then gives a
    // client's keyboard no keymap, and the window's focus brings enter and
    // modifiers alone (as a person's desktop does after a virtual keyboard,
    // or a second one unplugged, was the last one typed on).
    bool keyboardUsedAndGone = false;
};

// A sway of the test's own, on wlroots' headless backend with the pixman
// renderer (WLR_BACKENDS=headless WLR_RENDERER=pixman, no input devices of
// the machine's), with a configuration of ours: no Xwayland, no bar, one
// output of the size asked for; as pyramid-test when we are root
// (WlrootsCompositor). With an Xwayland, sway's user lets ours in (xhost
// +si:localuser, run by sway with its DISPLAY: Xwayland admits its own
// user alone), and XDisplay() names it once it answers.
//
// Its seat has no keyboard until a client makes one (wtype's virtual
// keyboard). So a keyboard of ours (a wtype that holds no key) is plugged in
// before any client comes and stays until the compositor goes, as a person's
// keyboard is: the program then has its keymap from the start, and a key
// typed at once is not lost while SDL makes its keyboard. Each key is then a
// wtype of its own, held until KeyUp. Each such key leaves the seat with no
// keyboard in use, as SwayOptions::keyboardUsedAndGone does before the first
// client: sway then focuses a new window with no keymap sent (SDL 2.26 alone
// crashes on the modifiers that come with the focus; the host holds them
// back, see host/sdl/sdl_wayland_keyboard.cpp).
class Sway : public WlrootsCompositor {
public:
    explicit Sway(const SwayOptions &options);
    ~Sway() override;

    bool Running() override;
    Rect Output() const override { return {0, 0, options_.width, options_.height}; }
    std::vector<Rect> Outputs() const override;
    int Scale() const override { return options_.scale; }
    std::string XDisplay() const override { return xDisplay_; }
    // wlroots 0.15's pixman renderer sets no filter, and pixman's own is the
    // nearest pixel: grim's pictures of the 800x600 frame over 1024x768 show
    // 22% of the columns twice, as Nearest does, and at output scale 2 each
    // pixel of a window of scale 1 as a 2x2 block of one colour.
    ScaleFilter Filter() const override { return ScaleFilter::Nearest; }

    // From `swaymsg -t get_tree`: every view, at the place and size its
    // surface is shown (the container's window_rect, which is the size sway
    // asked the client for: its "geometry" keeps a tiled view's first size).
    std::optional<std::vector<TopLevel>> ListTopLevels() override;
    std::string DescribeWindows() override;

    // The key pressed by a wtype of its own (-P), which holds it until
    // KeyUp ends that wtype (it is let go with its keyboard).
    bool KeyDown(const std::string &keysym) override;
    void KeyUp(const std::string &keysym) override;
    // `swaymsg [con_id=N] kill`: the close request a person's binding sends.
    bool RequestClose(const TopLevel &window) override;
    void Kill() override { sway_.Signal(SIGKILL); }
    // Its seat has no pointer (no input devices but our keyboard).
    bool ParkPointerAwayFrom(const Rect &) override { return true; }

    // `swaymsg -t TYPE` (or a command, with type "command"): its output, or
    // nullopt when it failed.
    std::optional<std::string> Ask(const std::string &type, const std::string &command = "");

private:
    bool Start();
    bool WaitReady();
    bool PlugKeyboard();
    bool TypeOnAKeyboardThatGoes();
    std::optional<int> KeyboardsOnTheSeat();
    bool OpenXwayland();
    std::vector<std::string> ToolEnvironment() const override;

    SwayOptions options_;
    Child sway_;
    Child keyboard_;  // the wtype that stands for the keyboard
    Child key_;       // the wtype holding a key down
    std::string ipc_;
    std::string log_;
    std::string xDisplay_;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_SWAY_H
