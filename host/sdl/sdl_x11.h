// sdl_x11.h: the X11 calls SDL has no API for. Kept apart because the Xlib
// headers define None, Bool, Status... which clash with native.h.
#ifndef PYRAMID_HOST_SDL_X11_H
#define PYRAMID_HOST_SDL_X11_H

#include <SDL.h>

#include <string>

namespace host::sdl {

// Sets WM_CLASS (res_name and res_class both className) on the window when it
// is an X11 window; does nothing elsewhere. Call before the window is mapped:
// window managers read WM_CLASS when the window is first shown. Returns true
// when it was set.
bool SetX11ClassHint(SDL_Window *window, const std::string &className);

// From the first X11 display on, no X error may end the process (Xlib's
// default handler exits): errors are counted, each kind said once on stderr
// (but for a harmless race's, which is neither: sdl_x11_causes.h),
// and the calls that can fail through one check the count. A lost server
// ends it with 1 and one line naming the display. Installed before the host's
// own first connection (sdl_gl_driver.cpp), and again after SDL's video
// subsystem, whose own handler ends the process after it.
void InstallX11ErrorHandler();
// X errors so far.
unsigned long X11ErrorCount();
// Waits until the server has handled every request SDL's X11 connection has
// sent, so that any error they cause has been counted and what they change
// is in force. Does nothing before an X11 window exists.
void SyncX11();
// Before SDL closes the display: waits for the server to handle what the
// windows' connection has sent (their destruction among it), so that errors
// it causes are counted while our handler is in place, then forgets the
// connection.
void FinishX11();

// True when the SDL event is X11's DestroyNotify for `window` itself: another
// client destroyed it (xdotool windowclose, XDestroyWindow, xkill's kin).
bool IsX11DestroyOf(const SDL_Event &event, SDL_Window *window);

// True when the window is an X11 window and a window manager manages its
// screen, by the EWMH's check: the root's _NET_SUPPORTING_WM_CHECK names a
// window whose own property names itself. False elsewhere.
bool X11WindowManagerRunning(SDL_Window *window);

// Says whether an X11 window is fullscreen (_NET_WM_STATE_FULLSCREEN): asked
// of the window manager for a mapped window where one runs, so that it lets
// the window cover its monitor; else set on the window itself, as a client
// gives its first state, or as a window manager would. Does nothing
// elsewhere.
void MarkX11Fullscreen(SDL_Window *window, bool fullscreen);

// Before SDL hides or destroys a window that another client destroyed: SDL
// 2.26 reads the attributes of the window without looking at whether the
// call failed, so a window that is gone may look mapped to it, and it would
// then wait for an UnmapNotify that never comes. One is put at the front of
// SDL's event queue for it; SDL passes over one it does not wait for, since
// it belongs to no window SDL knows by then.
void ExpectX11UnmapOfDestroyed(SDL_Window *window);

// The X11 window's id, for a dialog tool to attach its box to (zenity's
// --attach); 0 where the window is none of X11's.
unsigned long X11WindowId(SDL_Window *window);

// The colour depth of the default screen's root window on the X server that
// DISPLAY names (30 on a deep-colour desktop, whose pixel format SDL reports
// as unknown); 0 when it cannot be read.
int X11RootDepth();

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_X11_H
