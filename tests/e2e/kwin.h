// kwin.h: a KDE kwin 5.27 of the test's own (KWin), with no display:
//   - its virtual backend, on a session bus of the harness's own;
//   - if asked, an Xwayland of its own;
//   - its windows read and closed by kwin scripts;
//   - keys held through its fake-input protocol (kwin_fake_key);
//   - pictures taken by its ScreenShot2 service.
// What every compositor gives the scenarios is compositor.h's.
#ifndef PYRAMID_TESTS_E2E_KWIN_H
#define PYRAMID_TESTS_E2E_KWIN_H

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/compositor.h"
#include "e2e/process.h"
#include "e2e/screensaver_bus.h"
#include "support/scaled_compare.h"

namespace e2e {

struct KWinOptions {
    int width = 1024, height = 768;  // of the output
    bool xwayland = false;           // an Xwayland for X clients (--xwayland)
};

// A kwin_wayland of the test's own on its virtual backend (no display, no
// input devices of the machine's), started as a Plasma session starts it
// but for the lock screen and KActivities: on a D-Bus session bus of its own
// (dbus-daemon), with a home, configuration and runtime folder (0700) of its
// own and a configuration of ours (no animations, no launch feedback), and
// with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 and
// KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1, so that the harness's clients may
// use its fake-input protocol and ScreenShot2 service, which a Plasma
// session keeps for its own programs.
//
// Debian installs /usr/bin/kwin_wayland with a file capability
// (cap_sys_resource), and the kernel refuses to run such a file where the
// capability is not in the caller's bounding set, as in a container without
// it, root or not ("Operation not permitted"). The harness runs a copy of it
// (made in its scratch folder, under the same name): the copy has no
// capability, so kwin only keeps the resource limits it was given.
//
// Its windows are read, and asked to close, by kwin scripts (org.kde.kwin.
// Scripting), which answer the harness over the bus; keys are held by
// kwin_fake_key, a client of its fake-input protocol built with the tests.
// Its seat has a keyboard from the start, before any client comes. Breeze
// (kwin-style-breeze) draws the frame of the windows that ask kwin for one,
// as on a Plasma desktop; without it they have none.
class KWin : public Compositor {
public:
    explicit KWin(const KWinOptions &options);
    ~KWin() override;

    bool Running() override;
    Rect Output() const override { return {0, 0, options_.width, options_.height}; }
    // Its Xwayland's ":N" once that answers X clients (checked at start).
    std::string XDisplay() const override { return xDisplay_; }
    // Its OpenGL compositor samples a window's texture with GL_LINEAR when
    // the window is shown at another size: its pictures of the 800x600 frame
    // over 1024x768 have no column shown twice and are explained by the
    // bilinear check. Its QPainter one (no OpenGL here, or KWIN_COMPOSE=Q)
    // takes no pictures (NoPicturesWhy).
    ScaleFilter Filter() const override { return ScaleFilter::Bilinear; }
    std::string NoPicturesWhy() const override { return noPictures_; }

    // From a kwin script: every window of its workspace, at the place and
    // size of its surface (bufferGeometry: the frame kwin draws is not in
    // it), its app_id the window's resourceClass (the xdg_toplevel app_id;
    // WM_CLASS's class for an X client) and its title its caption. kwin
    // gives a window no number (its internalId is a UUID): id is 0.
    std::optional<std::vector<TopLevel>> ListTopLevels() override;
    std::string DescribeWindows() override;
    // The workspace as ScreenShot2's CaptureWorkspace gives it, without the
    // pointer.
    Image Screenshot() override;

    // The key pressed by a kwin_fake_key of its own, held until KeyUp ends
    // it, which lets the key go.
    bool KeyDown(const std::string &keysym) override;
    void KeyUp(const std::string &keysym) override;
    // A kwin script's closeWindow() on each window of that client and title:
    // what the close box of the frame, and the desktop's close command
    // (Alt+F4), ask kwin for.
    bool RequestClose(const TopLevel &window) override;
    void Kill() override { kwin_.Signal(SIGKILL); }
    // Its pictures leave the pointer out.
    bool ParkPointerAwayFrom(const Rect &) override { return true; }

    // Runs `body` as a kwin script, with `args` (strings) in its array
    // `args`; what it handed to its function put(text), or nullopt when it
    // did not load, run or answer.
    std::optional<std::string> RunScript(const std::string &body,
                                         const std::vector<std::string> &args = {});

private:
    bool Start();
    bool WaitReady();
    bool WaitXwayland();
    std::vector<std::string> ToolEnvironment() const;

    KWinOptions options_;
    SessionBus bus_;
    Child kwin_;
    Child key_;  // the kwin_fake_key holding a key down
    std::string dir_;
    std::string log_;
    std::string xDisplay_;
    std::string noPictures_;
    int runs_ = 0;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_KWIN_H
