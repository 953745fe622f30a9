// mutter.h: a mutter 43 of the test's own (Mutter), with no display:
//   - --headless with a virtual monitor, on a session bus of its own;
//   - with or without its Xwayland;
//   - its windows read from its own log of the xdg-shell protocol
//     (xdg_shell_log.h);
//   - keys typed through its remote-desktop D-Bus interface (mutter_keys.py);
//   - no pictures (they are gnome-shell's).
// What every compositor gives the scenarios is compositor.h's.
#ifndef PYRAMID_TESTS_E2E_MUTTER_H
#define PYRAMID_TESTS_E2E_MUTTER_H

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/compositor.h"
#include "e2e/process.h"
#include "e2e/screensaver_bus.h"
#include "e2e/xdg_shell_log.h"
#include "support/scaled_compare.h"

namespace e2e {

struct MutterOptions {
    int width = 1024, height = 768;  // of its virtual monitor
    bool xwayland = false;           // with its Xwayland, for X clients
};

// A mutter of the test's own, headless with one virtual monitor, on a
// dbus-daemon of its own and with settings of its own (GSETTINGS_BACKEND=
// memory: GNOME's defaults, whatever the machine's user has), in a runtime
// folder of its own (mode 0700, removed with it). It runs as whoever runs
// the tests, root included.
//
// Without gnome-shell it has no interface that lists windows or takes
// pictures: the windows are read from its own log of the protocol
// (WAYLAND_DEBUG=server, see XdgShellLog), which says what it asked of the
// client, not what it shows. Keys go through a remote-desktop session of
// ours (mutter_keys.py), started before any client comes, so that its
// keyboard is the seat's from the first client on (as sway's is, see Sway).
class Mutter : public Compositor {
public:
    explicit Mutter(const MutterOptions &options);
    ~Mutter() override;

    bool Running() override;
    Rect Output() const override { return {0, 0, options_.width, options_.height}; }
    // Once Ok(), its Xwayland answers on it (with the test's own user let
    // in, so that DISPLAY is all a client needs); empty without one.
    std::string XDisplay() const override { return xdisplay_; }
    // No test sees it (no pictures): bilinear is assumed, not checked.
    ScaleFilter Filter() const override { return ScaleFilter::Bilinear; }

    std::optional<std::vector<TopLevel>> ListTopLevels() override;
    std::string DescribeWindows() override;
    Image Screenshot() override { return {}; }
    std::string NoPicturesWhy() const override;

    // The key through the remote-desktop session, held until KeyUp; it
    // reaches the window mutter has given the focus (a window is focused
    // as it is mapped).
    bool KeyDown(const std::string &keysym) override;
    void KeyUp(const std::string &keysym) override;
    // Alt+F4, mutter's close binding, through the same session: it asks the
    // focused window to close (xdg_toplevel.close, or WM_DELETE_WINDOW for
    // an X window), whichever `window` is.
    bool RequestClose(const TopLevel &window) override;
    // Its windows come from its xdg-shell log, which has no X window.
    bool ListsXwaylandWindows() const override { return false; }
    void Kill() override { mutter_.Signal(SIGKILL); }
    // Its seat has no pointer (the session moves none).
    bool ParkPointerAwayFrom(const Rect &) override { return true; }

private:
    bool Start();
    bool WaitReady();
    bool WaitXwayland();
    bool StartKeyboard();
    // Sends "down" or "up" for a keysym to the keyboard and waits until it
    // has gone to mutter.
    bool Key(const char *action, const std::string &keysym);

    MutterOptions options_;
    SessionBus bus_;
    Child mutter_;
    Child keys_;  // mutter_keys.py, the remote-desktop session
    std::string dir_;
    std::string log_;
    std::string keysFifo_;
    std::string keysLog_;
    std::string xdisplay_;
    int commands_ = 0;
    XdgShellLog protocol_;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_MUTTER_H
