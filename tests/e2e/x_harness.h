// x_harness.h: what an end-to-end test needs to drive the real program on a
// real X server as a person would: X servers of its own (Xvfb, or Xorg with
// the dummy video driver and a mode list of the test's choosing, optionally
// with a window manager), the program as a child process, and a connection
// that finds windows by name, reads their class and geometry, takes
// screenshots, types keys through XTEST, sends the window manager's
// messages, and reads the RandR mode, the pointer image and the screen
// saver's state.
//
// Everything started is stopped by the destructors, whatever the test does.
#ifndef PYRAMID_TESTS_E2E_X_HARNESS_H
#define PYRAMID_TESTS_E2E_X_HARNESS_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/reference_scene.h"

typedef struct _XDisplay Display;
typedef unsigned long XID;

namespace e2e {

enum class ServerKind { Xvfb, XorgDummy };

struct ServerOptions {
    ServerKind kind = ServerKind::Xvfb;
    int width = 1024, height = 768, depth = 24;  // Xvfb's screen; Xorg starts at 1024x768
    bool windowManager = false;                  // openbox on top
};

// A child process with its standard error kept in a file.
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    // Starts argv with `environment` added to ours. False when it could not.
    bool Start(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
               const std::string &stderrPath);
    bool Running();
    // Waits up to `seconds` for the exit; the exit code, or nullopt on time
    // out or when killed by a signal.
    std::optional<int> Wait(double seconds);
    void Signal(int sig);
    // SIGTERM, then SIGKILL after a moment, then reaps.
    void Stop();
    pid_t Pid() const { return pid_; }
    // User plus system CPU time so far, in seconds (from /proc).
    double CpuSeconds() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

class XServer {
public:
    explicit XServer(const ServerOptions &options);
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // False, with why() telling, when the server could not be started here.
    bool Ok() const { return ok_; }
    const std::string &Why() const { return why_; }
    // ":N"
    const std::string &Name() const { return name_; }
    // Ends the server now, as a crash or a closed session would.
    void Kill() { server_.Stop(); }

private:
    bool StartXvfb(const ServerOptions &options);
    bool StartXorg();
    bool WaitForDisplayNumber(int fd);
    bool StartWindowManager();

    Child server_;
    Child windowManager_;
    std::string dir_;
    std::string name_;
    std::string why_;
    bool ok_ = false;
};

struct Geometry {
    int x = 0, y = 0;  // of the client area, on the root window
    int width = 0, height = 0;
    bool viewable = false;
};

// A connection of the test's own to the server.
class XClient {
public:
    explicit XClient(const std::string &display);
    ~XClient();
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;
    bool Ok() const { return display_ != nullptr; }

    // The first window (top-level or below) named exactly `name`, by
    // _NET_WM_NAME or WM_NAME; 0 when there is none.
    XID FindWindow(const std::string &name);
    XID WaitWindow(const std::string &name, double seconds);
    // Waits until no window has that name any more.
    bool WaitNoWindow(const std::string &name, double seconds);
    // WM_CLASS: instance and class.
    std::pair<std::string, std::string> WindowClass(XID window);
    Geometry WindowGeometry(XID window);
    // The window's pixels, bottom row first as glReadPixels gives them.
    Image Screenshot(XID window);

    // Raises the window and gives it the keyboard focus.
    void Focus(XID window);
    // Holds the key (an X keysym name, e.g. "Escape", "Return") for `seconds`.
    void HoldKey(const std::string &keysym, double seconds);
    // Presses the keys in order (a chord such as Alt_L, F4), then releases
    // them in reverse.
    void PressChord(const std::vector<std::string> &keysyms);
    void MovePointer(int x, int y);
    // The ICCCM close request a window manager sends for the close box.
    void SendDeleteWindow(XID window);
    // Asks the window manager to close, iconify or activate the window.
    void WmClose(XID window);
    void Iconify(XID window);
    void WmActivate(XID window);
    void Resize(XID window, int width, int height);
    // WM_STATE: 1 normal, 3 iconic, 0 none.
    int WmState(XID window);

    // The RandR size of the screen now.
    std::pair<int, int> ScreenSize();
    // True when the pointer's current image is fully transparent.
    bool PointerHidden();
    void SetScreenSaverTimeout(int seconds);
    // True while the screen saver is on.
    bool SaverRunning();

private:
    XID Intern(const char *name);
    std::string NameOf(XID window);
    XID FindBelow(XID root, const std::string &name);
    void SendRootMessage(XID window, const char *type, long l0, long l1, long l2);

    Display *display_ = nullptr;
};

// The angle in [0, 360) whose reference picture the screenshot matches best,
// and whether that match passes the picture rule; `report` describes it.
struct AngleMatch {
    int angle = -1;
    bool matches = false;
    std::string report;
};
AngleMatch MatchPyramidAtAnyAngle(const Image &screenshot);

// Live (not zombie) processes whose parent is `parent` and whose name is
// `name`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string &name);
// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);

// Where the program is, where failing pictures and logs go, and where our
// sources are: built in by CMake, overridden by PYRAMID_PROGRAM,
// PYRAMID_TEST_ARTIFACTS and PYRAMID_SOURCE_DIR.
std::string ProgramPath();
std::string ArtifactsDir();
std::string SourceDir();

// True when PYRAMID_E2E_WATCH asks to show the tests' X servers in Xephyr
// windows on the user's display (Xorg's dummy screens cannot be shown).
bool Watching();

// Sleeps, four times longer while a person watches.
void Pause(double seconds);

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_X_HARNESS_H
