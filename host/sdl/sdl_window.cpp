// sdl_window.cpp: native windows, one SDL_Window each, found by the Win32
// layer's id (and by SDL's window id for events).
#include <algorithm>
#include <vector>

#include "sdl_guardian.h"
#include "sdl_icon.h"
#include "sdl_internal.h"
#include "sdl_wayland.h"
#include "sdl_x11.h"

namespace host::sdl {
namespace {

std::vector<NativeWindow> g_windows;

}  // namespace

NativeWindow *NativeWindowById(std::uint32_t id) {
    for (NativeWindow &window : g_windows) {
        if (window.id == id) {
            return &window;
        }
    }
    return nullptr;
}

NativeWindow *FindWindowBySdlId(std::uint32_t sdlId) {
    for (NativeWindow &window : g_windows) {
        if (window.sdlId == sdlId) {
            return &window;
        }
    }
    return nullptr;
}

NativeWindow *FindWindowDestroyedBy(const SDL_Event &event) {
    for (NativeWindow &window : g_windows) {
        if (IsX11DestroyOf(event, window.window)) {
            return &window;
        }
    }
    return nullptr;
}

SDL_Window *AnyWindow() {
    for (const NativeWindow &window : g_windows) {
        if (!window.destroyedElsewhere) {
            return window.window;
        }
    }
    return nullptr;
}

void LeaveAllFullscreen() {
    for (NativeWindow &window : g_windows) {
        LeaveFullscreen(window);
    }
    StopDisplayGuardian();
}

void StopGuardianUnlessFullscreen() {
    for (const NativeWindow &window : g_windows) {
        if (window.fullscreen) {
            return;
        }
    }
    StopDisplayGuardian();
}

void DestroyAllWindows() {
    LeaveAllFullscreen();
    while (!g_windows.empty()) {
        native::DestroyNativeWindow(g_windows.back().id);
    }
}

}  // namespace host::sdl

namespace host::native {

using host::sdl::NativeWindow;
using host::sdl::NativeWindowById;

bool CreateNativeWindow(const WindowParams &params) {
    if (params.id == 0 || NativeWindowById(params.id) || !host::sdl::EnsureVideo()) {
        return false;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (params.pixelFormat) {
        // The visual is chosen at creation from these attributes; SDL fails
        // the creation when the display has no visual that matches.
        host::sdl::SetGLAttributes(*params.pixelFormat);
        flags |= SDL_WINDOW_OPENGL;
    }
    if (!params.decorated) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if (params.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    const host::sdl::ScreenPoint client = host::sdl::ToNativeScreen(params.x, params.y);
    SDL_Window *window =
        SDL_CreateWindow(params.title.c_str(), client.x, client.y, std::max(1, params.width),
                         std::max(1, params.height), flags);
    if (!window) {
        return false;
    }
    host::sdl::SetX11ClassHint(window, params.className);
    // A window manager puts its frame's outer corner where the window stands
    // when first mapped (ICCCM, north-west gravity) and the client inside it,
    // as Windows puts the frame where CreateWindowExA says. With none there
    // is no frame, and the client stays where it is inside ours.
    if (params.decorated && host::sdl::X11WindowManagerRunning(window)) {
        const host::sdl::ScreenPoint frame =
            host::sdl::ToNativeScreen(params.frameX, params.frameY);
        SDL_SetWindowPosition(window, frame.x, frame.y);
    }
    if (params.hasIcon) {
        if (SDL_Surface *icon = host::sdl::CreateAppIcon()) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
    }
    NativeWindow entry;
    entry.id = params.id;
    entry.window = window;
    entry.sdlId = SDL_GetWindowID(window);
    entry.gl = params.pixelFormat != nullptr;
    if (entry.gl) {
        entry.format = *params.pixelFormat;
    }
    host::sdl::g_windows.push_back(entry);
    return true;
}

void DestroyNativeWindow(std::uint32_t id) {
    NativeWindow *window = NativeWindowById(id);
    if (!window) {
        return;
    }
    host::sdl::ForgetWindowGL(id);
    host::sdl::StopWatchingFrames(id);
    host::sdl::LeaveFullscreen(*window);  // desktop mode back first
    if (window->destroyedElsewhere) {
        host::sdl::ExpectX11UnmapOfDestroyed(window->window);
    }
    // SDL releases the GL context first if it is current on this window.
    SDL_DestroyWindow(window->window);
    auto &windows = host::sdl::g_windows;
    windows.erase(windows.begin() + (window - windows.data()));
    host::sdl::StopGuardianUnlessFullscreen();
}

void ShowNativeWindow(std::uint32_t id, bool shown) {
    if (NativeWindow *window = NativeWindowById(id)) {
        if (shown) {
            // SDL makes a hidden window fullscreen as it shows it; the mark
            // goes on before the window is mapped, as the EWMH has a client
            // give its first state.
            if (window->fullscreen) {
                host::sdl::MarkX11Fullscreen(window->window, true);
            }
            SDL_ShowWindow(window->window);
            host::sdl::WatchFrames(id, window->window);
        } else {
            host::sdl::StopWatchingFrames(id);
            if (window->destroyedElsewhere) {
                host::sdl::ExpectX11UnmapOfDestroyed(window->window);
            }
            SDL_HideWindow(window->window);
        }
    }
}

void MinimizeNativeWindow(std::uint32_t id) {
    if (NativeWindow *window = NativeWindowById(id)) {
        SDL_MinimizeWindow(window->window);
    }
}

void MaximizeNativeWindow(std::uint32_t id) {
    if (NativeWindow *window = NativeWindowById(id)) {
        SDL_MaximizeWindow(window->window);
    }
}

void RestoreNativeWindow(std::uint32_t id) {
    if (NativeWindow *window = NativeWindowById(id)) {
        SDL_RestoreWindow(window->window);
    }
}

void RaiseNativeWindow(std::uint32_t id) {
    if (NativeWindow *window = NativeWindowById(id)) {
        SDL_RaiseWindow(window->window);          // raise, _NET_ACTIVE_WINDOW on X11
        SDL_SetWindowInputFocus(window->window);  // X11 only, mapped windows only
    }
}

}  // namespace host::native
