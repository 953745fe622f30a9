// cage.h: a cage 0.1.4 of the test's own (Cage), a kiosk:
//   - a window on one of the tests' X servers (wlroots' x11 backend);
//   - its windows read from the program's own protocol log (XdgShellLog);
//   - keys through XTEST on that X server, pictures taken with grim;
//   - no way to ask a window to close.
// What it shares with sway is wlroots.h's; what every compositor gives the
// scenarios is compositor.h's.
#ifndef PYRAMID_TESTS_E2E_CAGE_H
#define PYRAMID_TESTS_E2E_CAGE_H

#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/wlroots.h"
#include "e2e/x_client.h"
#include "e2e/x_server.h"
#include "e2e/xdg_shell_log.h"
#include "support/scaled_compare.h"

namespace e2e {

struct CageOptions {
    // -d: clients are asked to draw no frame (xdg-decoration's server side,
    // which cage draws none of); without, cage asks for client-side frames,
    // and the program's window has libdecor's title bar.
    bool undecorated = false;
};

// A cage 0.1.4 of the test's own (a kiosk compositor on wlroots 0.15): on
// wlroots' x11 backend (WLR_BACKENDS=x11), a window of one of the tests' X
// servers whose output is its 1024x768 window and whose seat is the X
// server's keyboard and pointer, with the pixman renderer; as pyramid-test
// when we are root (WlrootsCompositor). Its headless backend has no input
// devices, and cage offers no virtual keyboard (wtype's protocol), so no key
// could be typed there.
//
// cage runs one client of its own, and ends with it: here a stand-in that
// ends with cage (tail --pid of it), so that the program is started as on the
// other compositors, a child of the test, whose exit code the test sees
// (cage 0.1.4 exits 0 whatever its client did). cage shows every client's
// top-level window the same way, maximised over the output and given the
// keyboard, and it has no IPC: a window is found by the program's protocol
// log (XdgShellLog of WAYLAND_DEBUG=client), and listed while the output
// shows one (a killed program's log just stops; cage's output is of one
// colour with no window on it, and the program's frame never is). cage puts
// a window's main surface at the output's corner, not its window geometry:
// a frame the client draws above it (libdecor's title bar, without -d) lies
// outside the output, and as many rows stay free at the bottom. It offers
// no wp_viewporter.
class Cage : public WlrootsCompositor {
public:
    // The x11 backend's window size, and so the output's.
    static constexpr int kWidth = 1024, kHeight = 768;

    explicit Cage(const XServer *server, const CageOptions &options = {});
    ~Cage() override;

    bool Running() override { return cage_.Running(); }
    Rect Output() const override { return {0, 0, kWidth, kHeight}; }
    // Not seen: with no wp_viewporter no buffer is shown at another size.
    ScaleFilter Filter() const override { return ScaleFilter::Nearest; }
    std::vector<std::string> ProgramEnvironment(const std::string &stderrPath) override;
    std::optional<std::vector<TopLevel>> ListTopLevels() override;
    std::string DescribeWindows() override;

    // Through XTEST on its X server, its window given the X focus first.
    bool KeyDown(const std::string &keysym) override;
    void KeyUp(const std::string &keysym) override;
    // cage has no close binding and no IPC: a window closes itself.
    bool RequestClose(const TopLevel &) override { return false; }
    std::string NoCloseRequest() const override {
        return "cage 0.1.4 has no way to ask a window to close (no binding, no IPC)";
    }
    void Kill() override { cage_.Signal(SIGKILL); }
    // The pointer does not show in grim's pictures.
    bool ParkPointerAwayFrom(const Rect &) override { return true; }

private:
    bool Start(const XServer *server, const CageOptions &options);
    bool FocusKeyboard();
    // grim's picture of the output has more than one colour.
    bool ShowsAWindow();

    Child cage_;
    std::unique_ptr<XClient> x_;
    XID window_ = 0;  // its output's window on the X server
    std::string log_;
    std::unique_ptr<XdgShellLog> programLog_;
    std::string programLogPath_;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_CAGE_H
