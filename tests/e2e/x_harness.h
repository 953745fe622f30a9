// x_harness.h: what an end-to-end test needs to drive the real program on a
// real X server as a person would: X servers of its own (Xvfb, or Xorg with
// the dummy video driver and a mode list of the test's choosing, optionally
// with a window manager), the program as a child process, and a connection
// that finds windows by name, reads their class and geometry, takes
// screenshots, types keys through XTEST, sends the window manager's
// messages, and reads the RandR mode, the pointer image and the screen
// saver's state.
//
// Nothing here sleeps for a fixed time and assumes something has happened:
// every step that needs a state (a window mapped, the focus taken, frames
// presented, a process gone) polls for it, and its deadline only bounds a
// failure, so the same steps pass on a slow, cold or loaded machine.
//
// Everything started is stopped by the destructors, whatever the test does.
#ifndef PYRAMID_TESTS_E2E_X_HARNESS_H
#define PYRAMID_TESTS_E2E_X_HARNESS_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/reference_scene.h"
#include "support/scaled_compare.h"

typedef struct _XDisplay Display;
typedef unsigned long XID;

namespace e2e {

// Polls `done` every few milliseconds until it returns true or `seconds`
// have passed; true when it did. The deadline is a failure bound only.
template <class Done>
bool WaitUntil(double seconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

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

    // Starts argv with `environment` added to ours (an entry without "="
    // removes that variable), its standard error into stderrPath. It gets
    // no other descriptor of ours, but keepFd (for a server's -displayfd).
    // With closeOutputs, standard output and error are closed instead, as a
    // shell's `>&- 2>&-` leaves them. False when it could not start.
    bool Start(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
               const std::string &stderrPath, bool closeOutputs = false, int keepFd = -1);
    // For the next Start: standard output into this file rather than
    // /dev/null, and this working folder rather than ours.
    void SetOutput(const std::string &stdoutPath) { stdoutPath_ = stdoutPath; }
    void SetFolder(const std::string &folder) { folder_ = folder; }
    bool Running();
    // Waits up to `seconds` for the exit; the exit code, or nullopt on time
    // out or when killed by a signal.
    std::optional<int> Wait(double seconds);
    // Waits up to `seconds` for the process to end, however it ends; false
    // while it still runs.
    bool WaitGone(double seconds);
    // The signal that ended the process, or 0 when it exited or still runs.
    int KilledBy();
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
    std::string stdoutPath_;
    std::string folder_;
};

class XServer {
public:
    explicit XServer(const ServerOptions &options);
    // A server the test did not start (a compositor's Xwayland), by its
    // name: Ok() once it answers. It is not ours to end: Kill() and the
    // destructor leave it running.
    static std::unique_ptr<XServer> Adopt(const std::string &name);
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // False, with why() telling, when the server could not be started here.
    bool Ok() const { return ok_; }
    const std::string &Why() const { return why_; }
    // ":N"
    const std::string &Name() const { return name_; }
    // Ends the server now, as a crash or a closed session would; nothing
    // for an adopted one.
    void Kill() { server_.Stop(); }

private:
    XServer() = default;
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
    // _NET_WM_NAME or WM_NAME; 0 when there is none. `except` is passed over
    // (a second program's window of the same name is wanted).
    XID FindWindow(const std::string &name, XID except = 0);
    // Waits until a window of that name is mapped and viewable; 0 when none
    // is by the deadline.
    XID WaitWindow(const std::string &name, double seconds, XID except = 0);
    // Waits until no window has that name any more.
    bool WaitNoWindow(const std::string &name, double seconds);
    // Waits until the window of that name is gone: destroyed, or the id
    // taken by a window of another name (the server hands a closed
    // connection's ids to the next client, as it does for each dialog).
    bool WaitGone(XID window, const std::string &name, double seconds);
    // The viewable children of the root window, named or not (a window a
    // nested compositor shows its output in may have no name).
    std::vector<XID> ViewableTopLevels();
    // Every named window with its map state and the focus, for failure
    // messages.
    std::string DescribeWindows();
    // WM_CLASS: instance and class.
    std::pair<std::string, std::string> WindowClass(XID window);
    Geometry WindowGeometry(XID window);
    // The geometry of the top-level window that holds it: the window
    // manager's frame, or the window itself where there is none.
    Geometry FrameGeometry(XID window);
    // True while the window's _NET_WM_STATE lists `state`
    // ("_NET_WM_STATE_FULLSCREEN").
    bool HasNetWmState(XID window, const std::string &state);
    // The window's pixels, bottom row first as glReadPixels gives them.
    Image Screenshot(XID window);

    // Raises the window and gives it the keyboard focus; false when the
    // focus is not on it (or a window inside it) by the deadline.
    bool Focus(XID window, double seconds);
    // True while the focus is on the window or a window inside it.
    bool HasFocus(XID window);
    // Key events through XTEST, by X keysym name ("Escape", "Return"); each
    // has reached the server, and so its clients' queues, on return.
    void KeyDown(const std::string &keysym);
    void KeyUp(const std::string &keysym);
    void PressKey(const std::string &keysym);
    // Presses the keys in order (a chord such as Alt_L, F4), then releases
    // them in reverse.
    void PressChord(const std::vector<std::string> &keysyms);
    void MovePointer(int x, int y);
    // A pointer button (1 the left) pressed or released through XTEST; it
    // has reached the server on return.
    void ButtonDown(unsigned int button);
    void ButtonUp(unsigned int button);
    // The ICCCM close request a window manager sends for the close box.
    void SendDeleteWindow(XID window);
    // Asks the window manager to close, iconify or activate the window.
    void WmClose(XID window);
    void Iconify(XID window);
    void WmActivate(XID window);
    void Resize(XID window, int width, int height);
    // Destroys the window, as another client may (xdotool windowclose).
    void Destroy(XID window);
    // WM_STATE: 1 normal, 3 iconic, 0 none.
    int WmState(XID window);

    // The RandR size of the screen now.
    std::pair<int, int> ScreenSize();
    // True when the pointer's current image is fully transparent.
    bool PointerHidden();
    void SetScreenSaverTimeout(int seconds);
    // True while the screen saver is on.
    bool SaverRunning();
    // True while the root window has a property of that name.
    bool RootHasProperty(const std::string &name);
    // Milliseconds since the server last saw input.
    unsigned long IdleMilliseconds();

private:
    XID Intern(const char *name);
    std::string NameOf(XID window);
    XID FindBelow(XID root, const std::string &name, XID except);
    void DescribeBelow(XID parent, int depth, std::string *out);
    void SendRootMessage(XID window, const char *type, long l0, long l1, long l2);

    Display *display_ = nullptr;
};

// The angle in [0, 360) whose reference picture the screenshot matches best,
// and whether that match passes the picture rule; `report` describes it.
// With `scaling`, the screenshot shows a frame of that size that the
// compositor scaled (CompareScaledPyramid); without, a frame as drawn. The
// angles are checked in the order AnglesNearestFirst ranks them, until one
// passes; with `tries`, only that many of the first (a quick look, for a
// loop that takes another picture when it fails: kQuickLook).
struct AngleMatch {
    int angle = -1;
    bool matches = false;
    std::string report;
};
AngleMatch MatchPyramidAtAnyAngle(const Image &screenshot,
                                  const std::optional<FrameScaling> &scaling = std::nullopt,
                                  int tries = 360);
// The tries of a quick look: the first three ranked, which hold the angle
// shown (AnglesNearestFirst).
constexpr int kQuickLook = 3;
// Checks, in the running test, that the screenshot shows the pyramid at some
// angle; otherwise the test fails, naming `label`, with the screenshot and
// the nearest expected picture (scaled as the screenshot was) saved for
// inspection. The angle found, or -1 for an empty screenshot.
int ExpectPyramidAtAnyAngle(const Image &screenshot, const std::string &label,
                            const std::optional<FrameScaling> &scaling = std::nullopt);

// Live (not zombie) processes whose parent is `parent` and whose name is
// `name`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string &name);
// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);

// The number of frames in a swap log written by the frame counter
// (bench/swapcount.c, preloaded into the program with PYRAMID_SWAPLOG naming
// the log); 0 before the first. The counter writes at most 100 ms after a
// frame, so the count may lag the screen by that much.
std::uint64_t FramesLogged(const std::string &swapLog);

// The environment a program the tests start needs to speak `language`
// ("fr_FR.UTF-8"; "C.UTF-8" for the untranslated English): LANG set, LC_ALL
// and LANGUAGE unset, and where the system lacks the locale, LOCPATH naming
// a folder where localedef made it, once per test program (the system's own
// locales are left alone). Empty, with *why, where it cannot be made (the
// package locales not installed).
std::vector<std::string> LanguageEnvironment(const std::string &language, std::string *why);

// A fresh scratch folder under /tmp, or "" when none could be made; and its
// removal with everything in it (nothing outside our scratch folders).
std::string MakeScratchDir();
void RemoveScratchDir(const std::string &dir);
// The whole of a file (a program's stderr, a log); "" when it cannot be read.
std::string ReadFile(const std::string &path);
// The first executable of that name on PATH ("" when there is none), and
// whether there is one.
std::string FindOnPath(const std::string &name);
bool OnPath(const std::string &name);
// The running test's "Suite.Name", fit for a file name, and a file of that
// choosing in the artifacts folder, which is made if need be.
std::string TestName();
std::string ArtifactPath(const std::string &name);
// The environment variable's value, or builtIn where it is unset or empty.
std::string Setting(const char *variable, const char *builtIn);

// Where the program is, where failing pictures and logs go, where our
// sources are, and the frame counter: built in by CMake, overridden by
// PYRAMID_PROGRAM, PYRAMID_TEST_ARTIFACTS, PYRAMID_SOURCE_DIR and
// PYRAMID_SWAPCOUNT.
std::string ProgramPath();
std::string ArtifactsDir();
std::string SourceDir();
// Debian's own python3, whatever python3 PATH finds first: the tests' helpers
// need the modules of its packages (python3-dbus, python3-gi, python3-pyatspi).
constexpr const char *kPython = "/usr/bin/python3";
std::string SwapCounterPath();
// The preloaded library that records SDL_GL_SetSwapInterval's arguments
// (swap_interval_probe.c), overridden by PYRAMID_SWAP_INTERVAL_PROBE.
std::string SwapIntervalProbePath();

// True when PYRAMID_E2E_WATCH asks to show the tests' X servers in Xephyr
// windows on the user's display (Xorg's dummy screens cannot be shown).
bool Watching();

// While a person watches, sleeps so that the step just made can be seen;
// otherwise returns at once. Never a wait for the program.
void Pace(double seconds);

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_X_HARNESS_H
