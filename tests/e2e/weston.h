// weston.h: a weston 10 of the test's own (Weston), on either backend:
//   - x11: a window on one of the tests' X servers, with an output and a
//     seat whose keyboard and pointer are the X server's, driven through
//     XTEST (keys, clicks, drags, the buttons of libdecor's title bar);
//   - headless: no display at all, an output but no seat;
//   - on x11, one output or two side by side, each a window of its own.
// Its windows and pointer are read from its scene graph (weston-debug), and
// its pictures taken by weston-screenshooter.
// What every compositor gives the scenarios is compositor.h's.
#ifndef PYRAMID_TESTS_E2E_WESTON_H
#define PYRAMID_TESTS_E2E_WESTON_H

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/compositor.h"
#include "e2e/process.h"
#include "e2e/x_client.h"
#include "e2e/x_server.h"
#include "support/scaled_compare.h"

namespace e2e {

// One view of weston's scene graph.
struct View {
    int layer = -1;           // the "Layer N" it is listed under, 0 the topmost
    std::string role;         // "xdg_toplevel", "wl_subsurface", "wl_pointer-cursor", "(null)"
    pid_t pid = 0;            // of the client; 0 for the compositor's own
    int surface = 0;          // surface ID
    std::string description;  // what follows the surface ID: "top-level window '...' of ..."
    Rect rect;                // position: (x0, y0) -> (x1, y1)
};

// Parses the text of `weston-debug scene-graph`.
std::vector<View> ParseSceneGraph(const std::string &text);
// The xdg_toplevel views among them.
std::vector<TopLevel> TopLevelsOf(const std::vector<View> &views);

struct WestonOptions {
    enum class Backend { X11, Headless };
    Backend backend = Backend::X11;
    int width = 1024, height = 768;  // of the output, in logical coordinates
    int scale = 1;                   // of the output: width * scale pixels across
    int outputs = 1;                 // x11 backend: that many outputs of that size, left to right
};

// A weston of the test's own. On the x11 backend it is a window of the X
// server ("Weston Compositor - screen0"), with a seat made of the server's
// keyboard and pointer; on the headless backend it needs no display and has
// no seat at all. At a scale above 1 its X window (or memory surface) has
// the output's pixels, scale times its logical size. It listens on a socket name of its own in a
// runtime folder of its own (mode 0700, removed with it), runs with a configuration of ours (no
// panel, no animations, no idle fade or lock: the output shows the clients alone) and with --debug,
// so that weston-debug and weston-screenshooter are answered.
class Weston : public Compositor {
public:
    static constexpr const char *kWindowName = "Weston Compositor - screen0";
    // The X window of the output of that index ("... - screen1").
    static std::string WindowName(int output);

    // For the x11 backend `server` is the X server it runs on; for the
    // headless one it is not used and may be null.
    // Installed() is false where weston or its tools weston-debug and
    // weston-screenshooter are not; Ok() true once it accepts clients and
    // answers weston-debug, Why() otherwise saying what went wrong and where
    // its log is. On the x11 backend it keeps a connection of its own to the
    // X server, for the keys and clicks of Compositor's steps, and its window
    // has the X focus before any client comes.
    Weston(const XServer *server, const WestonOptions &options);
    ~Weston() override;

    bool Running() override;
    const std::string &Socket() const { return socket_; }
    const std::string &RuntimeDir() const { return runtime_; }
    const std::string &LogPath() const { return log_; }
    Rect Output() const override { return {0, 0, options_.width, options_.height}; }
    // Side by side, as weston lays out the x11 backend's outputs. On the X
    // screen the harness puts their windows side by side too, so that the
    // pointer goes from one output's window to the next as it does on the
    // outputs.
    std::vector<Rect> Outputs() const override;
    int Scale() const override { return options_.scale; }
    // Its pixman renderer samples the nearest pixel where the view is not
    // transformed and the buffer's scale is the output's, and filters
    // bilinearly where they differ: at output scale 2 a buffer of scale 1,
    // as SDL's, shows blended edges (about 52,000 of its 480,000 2x2 blocks
    // of the 800x600 window are not one colour).
    static constexpr ScaleFilter kScaleFilter = ScaleFilter::Nearest;
    ScaleFilter Filter() const override {
        return options_.scale == 1 ? kScaleFilter : ScaleFilter::Bilinear;
    }

    // `weston-debug scene-graph`, or nullopt when it did not answer.
    std::optional<std::string> SceneGraph();
    std::vector<View> Views();
    std::vector<TopLevel> TopLevels();
    std::optional<std::vector<TopLevel>> ListTopLevels() override;
    // True while the compositor shows a pointer image (a cursor surface).
    bool PointerShown();
    // The views and, for a failure message, what the scene graph lists.
    std::string DescribeViews();
    std::string DescribeWindows() override { return DescribeViews(); }

    // The whole output as weston-screenshooter saves it, flattened onto
    // black; empty when it failed.
    Image Screenshot() override;

    // Compositor's steps on the x11 backend: the key through XTEST with
    // weston's window given the X focus first; the close box of the frame
    // libdecor draws, clicked. Not on the headless backend (no seat).
    bool KeyDown(const std::string &keysym) override;
    void KeyUp(const std::string &keysym) override;
    bool RequestClose(const TopLevel &window) override;
    void Kill() override { weston_.Signal(SIGKILL); }
    bool ParkPointerAwayFrom(const Rect &keepClear) override {
        return x_ && ParkPointerAwayFrom(*x_, keepClear);
    }

    // The sub-surface of the top-level window that lies directly above its
    // main surface across its whole width: the title bar of a frame the
    // client draws (libdecor).
    std::optional<Rect> TitleBar(const TopLevel &window);

    // ---- input, x11 backend: through XTEST on its X server -------------------
    // Gives the compositor's window the X keyboard focus, so that keys typed
    // through XTEST reach the client weston has given its own focus.
    bool FocusKeyboard(XClient &x, double seconds);
    // Puts weston's pointer at (x, y) on its output (logical coordinates,
    // as every point of these steps). weston follows the X pointer by
    // relative motion from where it entered its window, so the pointer
    // leaves the window first and enters it at the point itself. The X
    // screen must be larger than the output's window (room to leave it).
    bool PointerTo(XClient &x, int outputX, int outputY);
    // A click of the left button at (x, y) on the output.
    bool ClickAt(XClient &x, int outputX, int outputY);
    // Drags the window by (dx, dy) with weston's move binding: Super held and
    // the left button on the window's main surface.
    bool DragWindow(XClient &x, const TopLevel &window, int dx, int dy);
    // Puts the pointer on the output where its image covers no part of
    // `keepClear` (a window to take pictures of): one of the output's
    // corners. False when none is clear.
    bool ParkPointerAwayFrom(XClient &x, const Rect &keepClear);
    // Clicks one of the buttons at the right end of the window's title bar
    // (libdecor's cairo frame): 0 the close box, 1 maximise, 2 minimise.
    // False when the window has no title bar.
    bool ClickTitleBarButton(XClient &x, const TopLevel &window, int fromRight);

private:
    bool Start(const XServer *server);
    bool WaitReady();
    bool PlaceOutputWindows();
    // The X window of the output that holds the point, and that output.
    std::optional<Geometry> WindowOnX(XClient &x, int outputX, int outputY, Rect *output);
    std::vector<std::string> ToolEnvironment() const;

    WestonOptions options_;
    Child weston_;
    std::unique_ptr<XClient> x_;  // x11 backend: for Compositor's steps
    std::string dir_;
    std::string log_;
    int shots_ = 0;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_WESTON_H
