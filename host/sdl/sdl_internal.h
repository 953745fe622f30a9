// sdl_internal.h: what the files of the SDL backend (host_sdl) share.
//
// The backend implements host/native.h on SDL2. Each file owns one concern;
// docs/contributing.md lists them.
#ifndef PYRAMID_HOST_SDL_INTERNAL_H
#define PYRAMID_HOST_SDL_INTERNAL_H

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native.h"
#include "sdl_monitors.h"

struct _XDisplay;  // Xlib's Display

namespace host::sdl {

// ---- sdl_reach.cpp ----
// The display to use, found once without asking SDL.
struct DisplayChoice {
    // "wayland" or "x11"; empty when none answers, or when SDL_VIDEODRIVER
    // names another of SDL's drivers (left to SDL).
    std::string driver;
    // When none answers: which display was tried and what went wrong, for
    // the user.
    std::string reason;
    // Why a Wayland compositor that was named was passed over for X11.
    std::string note;
};
// Where X11 is chosen, the connection it was checked on stays open until the
// program ends. Its descriptor closes on exec; the box's process and the
// display guardian close it themselves.
const DisplayChoice &ChosenDisplay();
// ChosenDisplay().reason: empty when a display answers. A Wayland compositor
// (WAYLAND_DISPLAY's socket, wayland-0 by default) must also offer an input
// seat; an X server (DISPLAY) must accept a connection.
std::string NoDisplayReason();
// Empty when the X server that DISPLAY names accepts a connection; else why
// not ("DISPLAY is not set", "no X server answers at DISPLAY=:1", ...). On
// Wayland that server is the one SDL's X11 box would show on.
std::string XServerProblem();
// Where X11 is chosen: the reach check's connection, held until the program
// ends, for the host's own requests that need no Xlib; null where none is
// held or it has failed.
struct xcb_connection_t *HeldX11Connection();
// Where X11 is chosen: true when the held connection's socket is not a
// local AF_UNIX socket (TCP, which includes ssh's forwarding on
// localhost:6010 and up); false where it is, or where none is held.
bool X11ReachedOverNetwork();
// The extensions the X server lists to the held connection; empty where
// none is held or the list cannot be read.
std::vector<std::string> X11Extensions();
// A connection of our own to the chosen display, while a box is up:
//   - on X11 the reach check's, held until the program ends, so that an X
//     server which resets when idle never does so under a box or a window;
//   - on Wayland one made for the box.
// Whether the display went away meanwhile is then asked on it, with a round
// trip: a server that is shutting down may still take a new connection for
// a moment, but no longer answers on one it had.
class DisplayWatch {
public:
    DisplayWatch();
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch &) = delete;
    DisplayWatch &operator=(const DisplayWatch &) = delete;
    // Empty while the display answers; else why not, naming it ("the X
    // server at DISPLAY=:1 closed the connection").
    std::string GoneReason();
    // The connection's descriptor, -1 without one: the box's process closes
    // it, having few to spare under a low descriptor limit.
    int Fd() const;

private:
    struct xcb_connection_t *x11_ = nullptr;  // the held one: not ours to close
    struct wl_display *wayland_ = nullptr;
};
// The chosen Wayland compositor's socket, for messages.
std::string WaylandSocketName();

// ---- sdl_gl_driver.cpp ----
// Loads the X server's GL driver, once, while the first box is up (X11
// only; see the file).
void PreloadGLDriver();
// The connection that holds it: an Xlib Display of the host's own, open
// until ReleaseGLDriver; null where none was opened.
::_XDisplay *GLDriverConnection();
// Closes the connection that holds it, after SDL_Quit.
void ReleaseGLDriver();

// ---- sdl_display.cpp ----
// Initialises SDL's video subsystem on first use (QueryDisplay). True when a
// real display (x11 or wayland) is open.
bool EnsureVideo();
// A Win32 screen position on the native screen, and back, by the primary
// monitor's corner as the display was opened.
ScreenPoint ToNativeScreen(int x, int y);
ScreenPoint ToWin32Screen(int x, int y);
// True once SDL runs on an X11 display.
bool OnX11();
// Undoes the screen-saver hold and the cursor and forgets the cached
// description, before SDL_Quit (the desktop's mode is given back earlier, by
// DestroyAllWindows).
void ShutdownDisplay();

// ---- sdl_window.cpp ----
struct NativeWindow {
    std::uint32_t id = 0;  // the Win32 layer's id
    SDL_Window *window = nullptr;
    std::uint32_t sdlId = 0;          // SDL_GetWindowID(window)
    bool gl = false;                  // created with SDL_WINDOW_OPENGL
    native::PixelFormat format;       // valid when gl
    bool fullscreen = false;          // SetNativeFullscreen with a mode is in force
    bool destroyedElsewhere = false;  // another client destroyed the X11 window
};
NativeWindow *NativeWindowById(std::uint32_t id);
NativeWindow *FindWindowBySdlId(std::uint32_t sdlId);
// The window of ours that an X11 event (SDL_SYSWMEVENT) says another client
// destroyed, or null.
NativeWindow *FindWindowDestroyedBy(const SDL_Event &event);
// The first of the program's windows still there, or null: a box raised
// while one exists belongs to it.
SDL_Window *AnyWindow();
// Leaves fullscreen on every window (desktop mode back), then destroys them.
void DestroyAllWindows();
// Leaves fullscreen on every window that is in it.
void LeaveAllFullscreen();
// Leaves fullscreen on one window (sdl_display.cpp): the primary's mode given
// back on X11, SDL's fullscreen left on Wayland. The guardian is left to the
// caller (StopGuardianUnlessFullscreen).
void LeaveFullscreen(NativeWindow &window);
// Lets the display guardian go once no window holds a switched mode.
void StopGuardianUnlessFullscreen();

// ---- sdl_gl.cpp ----
// Sets SDL's GL attributes (used at window creation to pick the visual and at
// context creation) from a pixel format.
void SetGLAttributes(const native::PixelFormat &format);
// Forgets per-window GL bookkeeping for a window that is going away.
void ForgetWindowGL(std::uint32_t windowId);
void DeleteAllGLContexts();

// ---- sdl_signals.cpp ----
void InstallSignalHandlers();
void UninstallSignalHandlers();  // back to the dispositions found at Startup
// The terminate signals (SIGINT, SIGTERM, SIGHUP), for masking them.
sigset_t TerminateSignals();
// True while a terminate signal has been received and not yet taken.
bool TerminatePending();
// True (once per signal received) when a terminate signal is pending.
bool TakeTerminateSignal();

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_INTERNAL_H
