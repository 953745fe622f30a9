// compositor.h: what the scenarios ask of every Wayland compositor of the
// test's own (Compositor):
//   - the top-level windows (TopLevel), each in a rectangle (Rect);
//   - screenshots of the output (or why there are none), and a part of one
//     (Crop);
//   - its scale, and the filter it scales a buffer shown at another size with;
//   - the DISPLAY of its Xwayland, where it runs one;
//   - a key held, a window asked to close, and the compositor killed.
// Each kind of compositor is in a file of its own (weston.h, sway.h,
// cage.h, mutter.h, kwin.h).
#ifndef PYRAMID_TESTS_E2E_COMPOSITOR_H
#define PYRAMID_TESTS_E2E_COMPOSITOR_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "support/reference_scene.h"
#include "support/scaled_compare.h"

namespace e2e {

// A rectangle on the compositor's output, in its coordinates: x to the
// right, y downwards from the output's top left corner, as weston gives them.
struct Rect {
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool Contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool Inside(const Rect &outer) const {
        return x >= outer.x && y >= outer.y && x + width <= outer.x + outer.width &&
               y + height <= outer.y + outer.height;
    }
    bool operator==(const Rect &o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};
std::string Describe(const Rect &r);  // "800x600+10+148"

// A top-level window: its xdg_toplevel title and app_id, and the rectangle
// its main surface is shown in. With a frame drawn by the client (libdecor),
// the frame's parts are sub-surfaces of their own and not in this rectangle;
// a frame the compositor draws (sway's) is not in it either.
struct TopLevel {
    std::string title;
    std::string appId;
    pid_t pid = 0;
    int id = 0;  // the compositor's own: weston's surface ID, sway's container id
    Rect rect;
};

// The part of the picture within the rectangle, given in screen
// coordinates (y downwards from the top row); bottom row first like the
// picture. Empty when the rectangle is not wholly inside the picture.
Image Crop(const Image &image, const Rect &rect);

// What the scenarios that run on every compositor ask of it. Every wait
// polls; a deadline only bounds a failure.
class Compositor {
public:
    virtual ~Compositor() = default;
    Compositor(const Compositor &) = delete;
    Compositor &operator=(const Compositor &) = delete;

    // False where the compositor or its tools are not installed; Ok() true
    // once it accepts clients and answers its tools. Why() says why not.
    bool Installed() const { return installed_; }
    bool Ok() const { return ok_; }
    const std::string &Why() const { return why_; }
    virtual bool Running() = 0;
    // The path of its socket, as the program names it when it loses it.
    std::string SocketPath() const { return runtime_ + "/" + socket_; }
    // The output's rectangle, at (0, 0), in the compositor's own (logical)
    // coordinates, which its windows' rectangles are given in too.
    virtual Rect Output() const = 0;
    // Every output's rectangle, Output() first; its screenshots take in all
    // of them, side by side.
    virtual std::vector<Rect> Outputs() const { return {Output()}; }
    // The output's scale: its pixels to each unit of those coordinates. Its
    // screenshots are in its pixels (Output() times the scale).
    virtual int Scale() const { return 1; }
    // The DISPLAY of the Xwayland server it runs for X clients (":N"); empty
    // when it was started without one.
    virtual std::string XDisplay() const { return ""; }
    // How it shows a buffer at another size than its pixels take on the
    // output: sized with wp_viewporter, or of a scale (1, as SDL 2.26 gives
    // without SDL_WINDOW_ALLOW_HIGHDPI) below the output's.
    virtual ScaleFilter Filter() const = 0;
    // What a client of this compositor has in its environment, for
    // Child::Start: WAYLAND_DISPLAY and XDG_RUNTIME_DIR ours, and DISPLAY and
    // WAYLAND_SOCKET removed (add a DISPLAY after these to have one).
    std::vector<std::string> ClientEnvironment() const;
    // What the program, a client of it whose standard error goes to
    // stderrPath, has in its environment: ClientEnvironment(), and what
    // this compositor needs to find its windows (cage: the client's protocol
    // log, WAYLAND_DEBUG=client, read from that file).
    virtual std::vector<std::string> ProgramEnvironment(const std::string &stderrPath) {
        (void)stderrPath;
        return ClientEnvironment();
    }

    // The top-level windows now, or nullopt when the compositor did not
    // answer (which is not an empty desktop).
    virtual std::optional<std::vector<TopLevel>> ListTopLevels() = 0;
    // The windows, or why they could not be listed, for a failure message.
    virtual std::string DescribeWindows() = 0;
    // The whole output, flattened onto black; empty when it failed.
    virtual Image Screenshot() = 0;
    // Why Screenshot() cannot give pictures of this compositor here, for the
    // console of a test that passes over its picture steps; empty when it can.
    virtual std::string NoPicturesWhy() const { return ""; }

    // A key held down until KeyUp, as a person holds it, typed into the
    // window the compositor has given the keyboard focus; false when it
    // could not be pressed.
    virtual bool KeyDown(const std::string &keysym) = 0;
    virtual void KeyUp(const std::string &keysym) = 0;
    // Asks the window to close, as its close box or the desktop's close
    // command does; false when the request could not be made.
    virtual bool RequestClose(const TopLevel &window) = 0;
    // Why this compositor has no way to ask a window to close; empty when
    // RequestClose can.
    virtual std::string NoCloseRequest() const { return ""; }
    // Whether ListTopLevels has the windows of its Xwayland's clients too.
    virtual bool ListsXwaylandWindows() const { return true; }
    // Ends the compositor at once (SIGKILL), as a crash does.
    virtual void Kill() = 0;
    // Puts the pointer where its image covers no part of `keepClear` (a
    // window to take pictures of); false when it cannot.
    virtual bool ParkPointerAwayFrom(const Rect &keepClear) = 0;

    // The top-level window of that title listed now, if any.
    std::optional<TopLevel> FindTopLevel(const std::string &title);
    // The program whose windows the waits below look for: once it has
    // ended, they give up at once, saying so (ProgramWatch).
    void WatchProgram(const ProgramWatch *watch) { watch_ = watch; }
    // Waits until a top-level window of that title is listed; its view.
    std::optional<TopLevel> WaitTopLevel(const std::string &title, double seconds);
    // Waits until the top-level window of that title is listed and `good`
    // holds for it; the last one seen (good or not), for a failure message.
    template <class Good>
    std::optional<TopLevel> WaitTopLevelWhere(const std::string &title, double seconds, Good good) {
        std::optional<TopLevel> seen;
        WaitWhileRunning(watch_, seconds, "window \"" + title + "\"", [&] {
            seen = FindTopLevel(title);
            return seen && good(*seen);
        });
        return seen;
    }
    // Waits until no top-level window of that title is listed.
    bool WaitNoTopLevel(const std::string &title, double seconds);

protected:
    Compositor() = default;
    // Makes a scratch folder (into *scratch) and the runtime folder in it,
    // mode 0700; false, with why_ saying which, when either cannot be made.
    bool MakeFolders(std::string *scratch);
    // For a compositor that runs as a desktop session does (mutter, kwin): a
    // home of its own in `scratch` with its configuration folder, so that
    // nothing of the machine's user is read; false, saying why, when they
    // cannot be made. Its environment: that home, its XDG folders and the
    // runtime folder.
    bool MakeHome(const std::string &scratch);
    std::vector<std::string> HomeEnvironment() const;
    std::string Home() const { return home_; }
    bool installed_ = false;
    bool ok_ = false;
    std::string why_;
    std::string runtime_;  // its XDG_RUNTIME_DIR
    std::string socket_;   // its socket's name there
    std::string home_;
    const ProgramWatch *watch_ = nullptr;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_COMPOSITOR_H
