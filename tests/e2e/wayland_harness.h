// wayland_harness.h: what an end-to-end test needs to drive the real program
// on a real Wayland compositor of the test's own, of any of these kinds:
// - weston 10, either as a window on one of the tests' X servers (x11
//   backend: an output and a seat whose keyboard and pointer are the X
//   server's, driven through XTEST) or with no display at all (headless
//   backend: an output but no seat), its scene graph read through
//   weston-debug;
// - sway 1.7 with no display (wlroots' headless backend), run as an
//   unprivileged user when the tests run as root, its windows read through
//   swaymsg, keys typed with wtype and pictures taken with grim, optionally
//   with an Xwayland our user may use;
// - cage 0.1.4, a kiosk, as a window on one of the tests' X servers
//   (wlroots' x11 backend), its windows read from the program's own
//   protocol log, keys through XTEST and pictures taken with grim;
// - mutter 43 with no display (--headless, a virtual monitor) on a session
//   bus of its own, with or without its Xwayland, its windows read from its
//   own log of the xdg-shell protocol, keys typed through its remote-desktop
//   D-Bus interface, and no pictures (they are gnome-shell's);
// - KDE's kwin 5.27 with no display (its virtual backend) and, if asked, an
//   Xwayland of its own, on a session bus of the harness's own: its windows
//   read and closed by kwin scripts, keys held through its fake-input
//   protocol (kwin_fake_key) and pictures taken by its ScreenShot2 service;
// what they all give the scenarios of every compositor (Compositor): the
// top-level windows, screenshots of the output (or why there are none), its
// scale and the filter it scales a buffer shown at another size with, the
// DISPLAY of its Xwayland where it runs one, a key held, a window asked to
// close and the compositor killed; and a zenity of the test's own, which
// answers the message boxes the host shows through it as the test tells
// it and records what it was asked.
//
// As in x_harness.h, nothing here sleeps for a fixed time and assumes
// something has happened: every wait polls for the state it needs, and its
// deadline only bounds a failure. Everything started is stopped, and every
// scratch folder removed, by the destructors, whatever the test does.
#ifndef PYRAMID_TESTS_E2E_WAYLAND_HARNESS_H
#define PYRAMID_TESTS_E2E_WAYLAND_HARNESS_H

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/screensaver_bus.h"
#include "e2e/x_harness.h"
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

// One view of weston's scene graph.
struct View {
    int layer = -1;           // the "Layer N" it is listed under, 0 the topmost
    std::string role;         // "xdg_toplevel", "wl_subsurface", "wl_pointer-cursor", "(null)"
    pid_t pid = 0;            // of the client; 0 for the compositor's own
    int surface = 0;          // surface ID
    std::string description;  // what follows the surface ID: "top-level window '...' of ..."
    Rect rect;                // position: (x0, y0) -> (x1, y1)
};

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

// Parses the text of `weston-debug scene-graph`.
std::vector<View> ParseSceneGraph(const std::string &text);
// The xdg_toplevel views among them.
std::vector<TopLevel> TopLevelsOf(const std::vector<View> &views);

// A PNG file as an Image, bottom row first as glReadPixels gives it (and as
// XClient::Screenshot and the picture comparison expect); empty when the
// file cannot be read.
Image ReadPng(const std::string &path);
// The picture composed over black: each colour times its alpha, and every
// alpha then 255. weston's screenshots of a client's XRGB buffer have alpha
// 0 where the client drew black with a clear alpha.
Image FlattenOntoBlack(const Image &image);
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
    // Waits until a top-level window of that title is listed; its view.
    std::optional<TopLevel> WaitTopLevel(const std::string &title, double seconds);
    // Waits until the top-level window of that title is listed and `good`
    // holds for it; the last one seen (good or not), for a failure message.
    template <class Good>
    std::optional<TopLevel> WaitTopLevelWhere(const std::string &title, double seconds, Good good) {
        std::optional<TopLevel> seen;
        WaitUntil(seconds, [&] {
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
};

struct WestonOptions {
    enum class Backend { X11, Headless };
    Backend backend = Backend::X11;
    int width = 1024, height = 768;  // of the output, in logical coordinates
    int scale = 1;                   // of the output: width * scale pixels across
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
    std::optional<Geometry> WindowOnX(XClient &x);
    std::vector<std::string> ToolEnvironment() const;

    WestonOptions options_;
    Child weston_;
    std::unique_ptr<XClient> x_;  // x11 backend: for Compositor's steps
    std::string dir_;
    std::string log_;
    int shots_ = 0;
};

// What the wlroots compositors here (sway, cage) share: they refuse to run
// as root, so when the tests run as root they run as the system user
// pyramid-test (made with useradd when missing) through setpriv, in a
// runtime folder that user owns (mode 0700); the clients stay ours, and root
// reaches its sockets all the same. Their socket is the one they name in that
// folder, and grim takes their pictures (wlr-screencopy).
class WlrootsCompositor : public Compositor {
public:
    ~WlrootsCompositor() override { RemoveScratchDir(dir_); }
    // The output as grim takes it, in the output's pixels.
    Image Screenshot() override;

protected:
    WlrootsCompositor() = default;
    // The scratch folder (dir_) and the runtime folder in it (MakeFolders),
    // that one given to the user when we are root, and in argv the command
    // that runs what follows it as the user (empty when not root).
    bool MakeFoldersForUser(std::vector<std::string> *argv);
    // True once the compositor has made its socket in the runtime folder and
    // it accepts clients.
    bool FindSocket();
    virtual std::vector<std::string> ToolEnvironment() const;

    std::string dir_;
    int shots_ = 0;
};

struct SwayOptions {
    int width = 1024, height = 768;  // of the output, in logical coordinates
    int scale = 1;                   // of the output: a mode width * scale pixels across
    bool xwayland = false;           // an Xwayland for X clients (XDisplay())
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
// keyboard), and a keyboard that comes while a window has the focus is
// announced to the window before it has a keymap: SDL 2.26 takes the
// modifiers that follow into a keyboard state it never made and crashes
// (SIGSEGV in xkb_state_update_mask). So a keyboard of ours (a wtype that
// holds no key) is plugged in before any client comes and stays until the
// compositor goes, as a person's keyboard is; each key is then a wtype of its
// own, held until KeyUp.
class Sway : public WlrootsCompositor {
public:
    explicit Sway(const SwayOptions &options);
    ~Sway() override;

    bool Running() override;
    Rect Output() const override { return {0, 0, options_.width, options_.height}; }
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

// The text without the lines of libwayland's protocol log (WAYLAND_DEBUG),
// each of which starts with its time in brackets: "[ 848755.594] ".
std::string WithoutProtocolLog(const std::string &text);

// What a log of the xdg-shell protocol (libwayland's WAYLAND_DEBUG=server of
// a compositor, or =client of one client, in its standard error) says of the
// top-level windows, read as it grows. A compositor's log names no client,
// and object ids are each client's own: it tells the windows of one
// xdg-shell client at a time apart (the tests' program; an Xwayland does not
// use xdg-shell, but its wl_surface ids may be taken for another client's).
class XdgShellLog {
public:
    // The log's next lines, whole ones only.
    void Feed(const std::string &lines);
    // The lines the file at `path` has gained since the last call, up to its
    // last whole one; false when it cannot be read.
    bool FeedFrom(const std::string &path);
    // The clients connected now, by the inode of the compositor's end of
    // their connection. A client that goes may leave its last requests
    // unread, and the log never says it went: a window is taken to be of
    // one of the clients connected when it was first told of here, and is
    // gone once none of them is.
    void ClientsNow(const std::set<unsigned long> &connected);
    // The top-level windows with a title, as the compositor last configured
    // them: id the xdg_toplevel's, pid 0 (unknown), and rect their main
    // surface's, were the window at (0, 0) (the protocol does not tell where
    // a window is): below and right of the frame the client draws above and
    // left of it (by its window geometry), and of the size the compositor
    // asked for, less that frame; 0x0 while the compositor leaves the size
    // to the client.
    std::vector<TopLevel> TopLevels() const;

private:
    struct Record {
        int surface = 0;  // its xdg_surface
        std::string title, appId;
        int configuredWidth = 0, configuredHeight = 0;
        Rect geometry;
        std::optional<std::set<unsigned long>> clients;  // one of which made it
    };
    std::size_t fileRead_ = 0;                      // how much of FeedFrom's file it has had
    std::vector<std::pair<int, Record>> windows_;   // by xdg_toplevel id, oldest first
    std::vector<std::pair<int, int>> wlSurfaceOf_;  // xdg_surface id -> wl_surface id
    Record *Find(int toplevel);
    void Forget(int toplevel);
};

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

// A zenity of the test's own: a shell script in a folder of its own, to be
// put first on PATH (Environment()). The host shows a message box by running
// `zenity --question --title=CAPTION --text=TEXT --no-markup` (or --info,
// --warning, --error) and reads the button from the exit status: 0 for Yes
// or OK, ZENITY_CANCEL's for No, ZENITY_ESC's for a box closed without a
// button. SDL's own box (PYRAMID_MESSAGE_BOX=sdl) runs `zenity --question
// --switch ... --extra-button LABEL...` and takes the first line of its
// standard output as the label chosen, none for a box dismissed. The stub
// answers either as the real one does, the boxes in order from the answers
// set: a button's label, or "escape" or "close" for a box closed without
// one. A box past the last answer is dismissed. Every box's arguments are
// recorded, and the variables that pick its display. `zenity --version` answers as version 3.44 and
// is not a box.
class ZenityStub {
public:
    ZenityStub();
    ~ZenityStub();
    ZenityStub(const ZenityStub &) = delete;
    ZenityStub &operator=(const ZenityStub &) = delete;
    bool Ok() const { return ok_; }

    // One per box, in order: a button's label; "escape" or "close" for a
    // box closed without one; "hold" to keep the box up until Release(),
    // then end as zenity does when its display has gone.
    void SetAnswers(const std::vector<std::string> &answers);
    void Release();
    // PATH with the stub's folder first.
    std::vector<std::string> Environment() const;

    struct Call {
        std::vector<std::string> args;
        // DISPLAY, WAYLAND_DISPLAY and GDK_BACKEND, those set.
        std::map<std::string, std::string> environment;
        // The value of the first `option`, given as `option VALUE` or
        // `option=VALUE`; nullopt when absent.
        std::optional<std::string> Value(const std::string &option) const;
        // Every argument after each `option` (each --extra-button's label).
        std::vector<std::string> Values(const std::string &option) const;
        bool Has(const std::string &option) const;
    };
    // The boxes asked so far, in order.
    std::vector<Call> Calls() const;
    bool WaitCalls(std::size_t count, double seconds) const;

private:
    std::string dir_;
    bool ok_ = false;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_WAYLAND_HARNESS_H
