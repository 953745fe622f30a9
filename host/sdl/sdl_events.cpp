// sdl_events.cpp: PollEvent, from SDL's queue (and our signal count) to the
// native events the Win32 layer turns into messages.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sdl_internal.h"
#include "sdl_keys.h"
#include "sdl_wayland.h"

namespace host::sdl {
namespace {

// The Win32 layer's id of the window an SDL event is for, 0 when it is none
// of ours.
std::uint32_t OurWindow(std::uint32_t sdlWindowId) {
    if (const NativeWindow *window = FindWindowBySdlId(sdlWindowId)) {
        return window->id;
    }
    return 0;
}

bool TranslateKey(const SDL_KeyboardEvent &key, native::Event *out) {
    std::uint32_t id = OurWindow(key.windowID);
    if (id == 0) {
        if (SDL_Window *focus = SDL_GetKeyboardFocus()) {
            id = OurWindow(SDL_GetWindowID(focus));
        }
    }
    if (id == 0) {
        return false;
    }
    out->type = key.type == SDL_KEYDOWN ? native::EventType::KeyDown : native::EventType::KeyUp;
    out->windowId = id;
    out->key = KeyFromScancode(key.keysym.scancode);
    out->key.repeat = key.repeat != 0;
    out->key.character = CharacterFromKey(key.keysym.sym, key.keysym.mod);
    return true;
}

bool TranslateWindowEvent(const SDL_WindowEvent &window, native::Event *out) {
    const NativeWindow *ours = FindWindowBySdlId(window.windowID);
    if (!ours) {
        return false;
    }
    out->windowId = ours->id;
    switch (window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        out->type = native::EventType::FocusGained;
        return true;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out->type = native::EventType::FocusLost;
        return true;
    case SDL_WINDOWEVENT_MINIMIZED:
        out->type = native::EventType::Minimized;
        return true;
    case SDL_WINDOWEVENT_MAXIMIZED:
        out->type = native::EventType::Maximized;
        return true;
    case SDL_WINDOWEVENT_RESTORED:
        out->type = native::EventType::Restored;
        return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // SDL sends RESIZED and SIZE_CHANGED for a change by the user; only
        // SIZE_CHANGED for every change. The size is the drawable's, in pixels.
        int width = window.data1, height = window.data2;
        SDL_GetWindowSizeInPixels(ours->window, &width, &height);
        out->type = native::EventType::Resized;
        out->width = width;
        out->height = height;
        return true;
    }
    case SDL_WINDOWEVENT_MOVED: {
        const ScreenPoint client = ToWin32Screen(window.data1, window.data2);
        out->type = native::EventType::Moved;
        out->x = client.x;
        out->y = client.y;
        return true;
    }
    case SDL_WINDOWEVENT_CLOSE:
        out->type = native::EventType::CloseRequest;
        return true;
    default:
        return false;  // shown, hidden, exposed, enter, leave, ...: no native event
    }
}

// A window of ours that another client destroyed is closed as its close box
// would close it, so the program's own shutdown runs (its mode and pointer
// given back); the calls on the dead window on the way fail harmlessly.
bool TranslateDestroy(const SDL_Event &event, native::Event *out) {
    NativeWindow *ours = FindWindowDestroyedBy(event);
    if (!ours) {
        return false;
    }
    ours->destroyedElsewhere = true;
    out->type = native::EventType::CloseRequest;
    out->windowId = ours->id;
    return true;
}

// The compositor gone, nothing can be shown or closed any more: the program
// ends at once, as Xlib ends it when the X server goes (exit 1).
void EndIfWaylandLost() {
    std::string why;
    if (!WaylandConnectionLost(&why)) {
        return;
    }
    std::fprintf(stderr, "pyramid: lost the connection to the Wayland compositor at %s (%s)\n",
                 WaylandSocketName().c_str(), why.c_str());
    std::fflush(stderr);
    _exit(1);
}

// Before each SDL_PollEvent, whose pump must not read a failed connection
// while events wait on it (see DispatchWaitingWaylandEvents). Dispatching
// reads nothing, so the connection is as sound after it as before.
void ReadyWaylandForPump() {
    EndIfWaylandLost();
    DispatchWaitingWaylandEvents();
}

}  // namespace
}  // namespace host::sdl

namespace host::native {

bool PollEvent(Event *event) {
    if (host::sdl::TakeTerminateSignal()) {
        *event = Event{};
        event->type = EventType::Terminate;
        return true;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        return false;
    }
    SDL_Event sdlEvent;
    for (;;) {
        host::sdl::ReadyWaylandForPump();
        if (!SDL_PollEvent(&sdlEvent)) {  // never waits
            // SDL's queue is empty: what the Wayland frame callbacks read on
            // the way say about the windows' visibility.
            std::uint32_t id = 0;
            bool hidden = false;
            if (!host::sdl::TakeVisibilityChange(SDL_GetTicks(), &id, &hidden)) {
                // SDL's own read may have found the end; its pump has
                // dispatched the default queue already.
                host::sdl::EndIfWaylandLost();
                return false;
            }
            *event = Event{};
            event->type = hidden ? EventType::Minimized : EventType::Restored;
            event->windowId = id;
            return true;
        }
        Event out;
        bool translated = false;
        switch (sdlEvent.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            translated = host::sdl::TranslateKey(sdlEvent.key, &out);
            break;
        case SDL_WINDOWEVENT:
            translated = host::sdl::TranslateWindowEvent(sdlEvent.window, &out);
            break;
        case SDL_SYSWMEVENT:
            translated = host::sdl::TranslateDestroy(sdlEvent, &out);
            break;
        default:
            // SDL_QUIT among them: terminate requests come from our signal
            // handlers, and a window's close from SDL_WINDOWEVENT_CLOSE.
            break;
        }
        if (translated) {
            *event = out;
            return true;
        }
    }
}

}  // namespace host::native
