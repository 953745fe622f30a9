// x_client.h: a connection of the test's own to an X server (XClient):
//   - windows found by name, and their class, geometry, state and pixels;
//   - the keyboard focus, and keys and the pointer through XTEST;
//   - the window manager's messages (close, iconify, activate);
//   - the RandR mode, each monitor's, the pointer's image and the screen
//     saver's state.
// The servers are x_server.h's; the pyramid in a screenshot is pictures.h's.
#ifndef PYRAMID_TESTS_E2E_X_CLIENT_H
#define PYRAMID_TESTS_E2E_X_CLIENT_H

#include <string>
#include <utility>
#include <vector>

#include "e2e/process.h"
#include "support/reference_scene.h"

typedef struct _XDisplay Display;
typedef unsigned long XID;

namespace e2e {

struct Geometry {
    int x = 0, y = 0;  // of the client area, on the root window
    int width = 0, height = 0;
    bool viewable = false;
};

// A lit RandR output: its name, its place and size on the root, and whether
// it is RandR's primary.
struct Monitor {
    std::string name;
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool primary = false;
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
    // The program whose windows WaitWindow looks for: once it has ended,
    // the wait gives up at once, saying so (ProgramWatch).
    void WatchProgram(const ProgramWatch *watch) { watch_ = watch; }
    // Waits until a window of that name is mapped and viewable; 0 when none
    // is by the deadline, or once the watched program has ended.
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
    // Moves the window's corner there on the root, as no window manager
    // would stop (a nested compositor's output windows, put side by side).
    void Move(XID window, int x, int y);
    // Destroys the window, as another client may (xdotool windowclose).
    void Destroy(XID window);
    // WM_STATE: 1 normal, 3 iconic, 0 none.
    int WmState(XID window);

    // The RandR size of the screen now.
    std::pair<int, int> ScreenSize();
    // The lit outputs now, in RandR's order.
    std::vector<Monitor> Monitors();
    // The outputs the server says are connected, probed anew.
    std::vector<std::string> ConnectedOutputs();
    // The sizes of the modes the output offers, in RandR's order; none for
    // an output there is not.
    std::vector<std::pair<int, int>> ModesOf(const std::string &output);
    // The whole screen's size (the root window's), for every monitor.
    std::pair<int, int> RootSize();
    // The screen's size in millimetres, as the server gave it when this
    // connection opened (Xlib does not follow it later): ask a new XClient.
    std::pair<int, int> OpeningMillimetres();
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
    const ProgramWatch *watch_ = nullptr;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_X_CLIENT_H
