// sdl_wayland.h: what Wayland tells a client about its window that SDL does
// not pass on.
//
// A Wayland client is never told that its window was minimised: xdg-shell
// has a request to minimise, but no state for it. What a compositor does is
// stop answering the window's frame callbacks while nothing of it is on
// screen (minimised, or on another workspace, or, on some compositors,
// wholly covered), and answer them again when it is back. So each window
// keeps one frame callback outstanding: when one committed with a presented
// frame goes unanswered for a second, the window counts as minimised; its
// answer restores it.
#ifndef PYRAMID_HOST_SDL_WAYLAND_H
#define PYRAMID_HOST_SDL_WAYLAND_H

#include <SDL.h>

#include <cstdint>
#include <string>

struct wl_display;
struct wl_surface;

namespace host::sdl {

// How long a committed frame callback may go unanswered before the window
// counts as minimised, in milliseconds.
constexpr std::uint32_t kUnansweredFrameMs = 1000;

// Starts or stops watching the frame callbacks of a window of ours (the
// Win32 layer's id); does nothing for a window that is not on Wayland.
// Stopped while the program hides the window, and before it is destroyed.
void WatchFrames(std::uint32_t id, SDL_Window *window);
// The same for a surface of the connection, as SDL_Window's resolves to.
void WatchFrames(std::uint32_t id, wl_display *display, wl_surface *surface);
void StopWatchingFrames(std::uint32_t id);
// After a frame of the window was presented (its surface committed) at
// `now`, in SDL_GetTicks milliseconds.
void FramePresented(std::uint32_t id, std::uint32_t now);

// What the watched windows' callbacks tell at `now`: *id is the window,
// *hidden true when it went out of view, false when it came back. False when
// nothing changed. Never waits, and reads nothing from the connection.
bool TakeVisibilityChange(std::uint32_t now, std::uint32_t *id, bool *hidden);

// True when the connection a watched window is on has failed (the
// compositor went away, or closed us for a protocol error) or the compositor
// has closed its end, though nothing has read that yet: *why says how.
// SDL 2.26 goes on as if nothing happened, drawing into nothing, with no way
// left to close the window.
bool WaylandConnectionLost(std::string *why);

// Dispatches the events that wait on the default queue of each watched
// window's connection, that is, that Mesa's swap read on its way and SDL has
// yet to handle. Called before each SDL_PollEvent, after
// WaylandConnectionLost said the connection is sound: SDL's pump calls
// libdecor's first, and libdecor 0.1's cairo plugin loops for ever where the
// connection fails while events wait there (its wl_display_dispatch_pending
// fails and leaves them, so its wl_display_prepare_read never succeeds).
// With that queue empty, a compositor that goes away in between is seen by
// SDL's own read.
void DispatchWaitingWaylandEvents();

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_WAYLAND_H
