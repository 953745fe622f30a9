// sdl_display.cpp: the display: opening it lazily, describing it, switching
// its mode for a fullscreen window, the cursor and the screen saver.
//
// Where there are several monitors, the display the program sees is the
// primary one (sdl_monitors.h): its modes, and its corner as the screen's
// (0,0). On X11 a switch changes that monitor's mode alone (sdl_randr.h).
//
// An X server reached over the network (TCP, ssh's forwarding among it) is
// never switched: were the link to drop, nothing of the program's could give
// the mode back, and a guardian's connection would go down the same link.
// Such a display offers only the mode its primary shows (modeFixed), and no
// guardian starts for it. Where the server hides GLX and RandR from an
// untrusted client, one line says so, and how to be trusted.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sdl_guardian.h"
#include "sdl_internal.h"
#include "sdl_randr.h"
#include "sdl_x11.h"
#include "sdl_x11_causes.h"

namespace host::sdl {
namespace {

native::DisplayInfo g_info;
bool g_queried = false;  // g_info is valid (success or failure is cached)
bool g_videoUp = false;  // SDL's video subsystem is initialised on a real display

// The Win32 screen's (0,0) on the native screen: the primary monitor's
// corner as the display was opened (X11 only).
ScreenPoint g_origin;

// What the program asked for, and what SDL has been told (only while g_videoUp).
bool g_wantCursorVisible = true;
bool g_cursorVisible = true;
bool g_wantHold = false;
bool g_held = false;

// The colour bits of an SDL pixel format: what a Win32 program calls the
// display's depth. A 24-bit X server reports SDL_PIXELFORMAT_RGB888 (24 bits
// of colour in 32-bit pixels), a 32-bit visual ARGB8888; both are 8/8/8.
int ColourBits(Uint32 format) {
    const int bits = SDL_BITSPERPIXEL(format);
    return bits >= 24 ? 24 : bits;
}

// "NAME=value" or "NAME unset", for the user's diagnosis.
std::string EnvironmentText(const char *name) {
    const char *value = SDL_getenv(name);
    return value && *value ? std::string(name) + "=" + value : std::string(name) + " unset";
}

void ApplyCursor() {
    if (g_videoUp && g_cursorVisible != g_wantCursorVisible) {
        SDL_ShowCursor(g_wantCursorVisible ? SDL_ENABLE : SDL_DISABLE);
        g_cursorVisible = g_wantCursorVisible;
    }
}

void ApplyScreenSaver() {
    if (g_videoUp && g_held != g_wantHold) {
        if (g_wantHold) {
            SDL_DisableScreenSaver();
        } else {
            SDL_EnableScreenSaver();
        }
        g_held = g_wantHold;
    }
}

// Lists the mode, once.
void AddMode(const native::DisplayMode &entry) {
    for (const native::DisplayMode &known : g_info.modes) {
        if (known.width == entry.width && known.height == entry.height &&
            known.bitsPerPixel == entry.bitsPerPixel) {
            return;
        }
    }
    g_info.modes.push_back(entry);
}

// On X11: the line that names why the server hides GLX or RandR from the
// program, where the cause is known; empty elsewhere.
std::string HiddenExtensionsCause() {
    const std::vector<std::string> extensions = X11Extensions();
    const auto listed = [&](const char *name) {
        return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
    };
    if ((listed("GLX") && listed("RANDR")) || !SeenAsUntrusted(extensions)) {
        return {};
    }
    return UntrustedText(SDL_getenv("DISPLAY") ? SDL_getenv("DISPLAY") : "");
}

void Query() {
    g_info = native::DisplayInfo{};
    if (const std::string reason = NoDisplayReason(); !reason.empty()) {
        g_info.why = "no display: " + reason;
        return;
    }
    const DisplayChoice &choice = ChosenDisplay();
    if (!choice.driver.empty() && !SDL_getenv("SDL_VIDEODRIVER")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, choice.driver.c_str());
    }
    if (!choice.note.empty()) {
        std::fprintf(stderr, "pyramid: %s\n", choice.note.c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        g_info.why = std::string("no display: SDL could not open one (") + SDL_GetError() +
                     "); is DISPLAY or WAYLAND_DISPLAY set?";
        return;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    if (name != "x11" && name != "wayland") {
        // offscreen or dummy: windows that nobody sees. SDL falls back to
        // offscreen by itself when it finds no X11 or Wayland display.
        const char *forced = SDL_getenv("SDL_VIDEODRIVER");
        if (forced && *forced) {
            g_info.why = "no display: SDL_VIDEODRIVER=" + std::string(forced) + " chose SDL's \"" +
                         name +
                         "\" video driver, which shows nothing on a screen; unset it and "
                         "make sure DISPLAY or WAYLAND_DISPLAY is set";
        } else {
            g_info.why = "no display: SDL could open neither an X11 nor a Wayland display (" +
                         EnvironmentText("DISPLAY") + ", " + EnvironmentText("WAYLAND_DISPLAY") +
                         ") and fell back to its \"" + name + "\" driver, which shows nothing";
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    std::vector<Monitor> monitors;
    std::vector<ModeSize> primaryModes;
    if (name == "x11") {
        ReadX11Monitors(&monitors, &primaryModes);
    }
    g_origin = PrimaryOrigin(monitors);
    SDL_DisplayMode desktop{};
    if (SDL_GetNumVideoDisplays() < 1 || SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        g_info.why = std::string("no display: the ") + name + " display has no screen (" +
                     SDL_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    if (name == "x11") {
        if (const std::string cause = HiddenExtensionsCause(); !cause.empty()) {
            std::fprintf(stderr, "pyramid: %s\n", cause.c_str());
        }
        InstallX11ErrorHandler();
        // For DestroyNotify: a window another client destroyed.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    g_info.present = true;
    g_info.depthFixed = true;  // neither X11 nor Wayland changes depth
    g_info.depth = ColourBits(desktop.format);
    if (g_info.depth == 0 && name == "x11") {
        g_info.depth = X11RootDepth();  // a depth SDL has no format for (30 bits)
    }
    // On X11 the modes are the primary monitor's as RandR lists them: those
    // its switch can set (sdl_randr.h). SDL's lists leave out a monitor the
    // server has not probed as connected, and SDL names none primary where
    // none is marked.
    if (name == "x11" && X11ReachedOverNetwork()) {
        const char *display = SDL_getenv("DISPLAY");
        g_info.modeFixed = OverNetworkText(display ? display : "");
        const int primary = PrimaryMonitor(monitors);
        AddMode(primary >= 0 ? native::DisplayMode{monitors[primary].width,
                                                   monitors[primary].height, g_info.depth}
                             : native::DisplayMode{desktop.w, desktop.h, g_info.depth});
        primaryModes.clear();
    }
    for (const ModeSize &size : primaryModes) {
        AddMode({size.width, size.height, g_info.depth});
    }
    const int count = primaryModes.empty() && g_info.modes.empty() ? SDL_GetNumDisplayModes(0) : 0;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) == 0) {
            // A mode of a format SDL does not know is at the desktop's
            // depth, the only one an X server offers.
            const int bits = ColourBits(mode.format);
            AddMode({mode.w, mode.h, bits != 0 ? bits : g_info.depth});
        }
    }
    if (g_info.modes.empty()) {
        g_info.modes.push_back({desktop.w, desktop.h, g_info.depth});
    }
    g_videoUp = true;
    // SDL starts with the cursor shown and the screen saver allowed (hint).
    g_cursorVisible = true;
    g_held = false;
    ApplyCursor();
    ApplyScreenSaver();
}

// On Wayland, the display's own entry for exactly width x height (never the
// closest):
// preferably of the requested colour bits, else of any (the depth is fixed).
// An entry of a format SDL does not know counts as of any.
bool FindExactMode(const native::DisplayMode &wanted, SDL_DisplayMode *found) {
    bool any = false;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w != wanted.width ||
            mode.h != wanted.height) {
            continue;
        }
        if (ColourBits(mode.format) == wanted.bitsPerPixel) {
            *found = mode;
            return true;
        }
        if (!any) {
            *found = mode;
            any = true;
        }
    }
    return any;
}

}  // namespace

ScreenPoint ToNativeScreen(int x, int y) { return Win32ToNative({x, y}, g_origin); }

ScreenPoint ToWin32Screen(int x, int y) { return NativeToWin32({x, y}, g_origin); }

bool OnX11() {
    const char *driver = g_videoUp ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver != nullptr && std::string(driver) == "x11";
}

void LeaveFullscreen(NativeWindow &window) {
    if (!window.fullscreen) {
        return;
    }
    window.fullscreen = false;
    if (OnX11()) {
        // The mode comes back at once; the guardian, told to stop by
        // StopGuardianUnlessFullscreen, then finds nothing left to do.
        RestoreX11PrimaryMode();
        MarkX11Fullscreen(window.window, false);
    } else {
        SDL_SetWindowFullscreen(window.window, 0);
    }
}

bool EnsureVideo() {
    native::QueryDisplay();
    return g_videoUp;
}

void ShutdownDisplay() {
    if (g_videoUp) {
        g_wantHold = false;
        g_wantCursorVisible = true;
        ApplyScreenSaver();
        ApplyCursor();
    }
    g_info = native::DisplayInfo{};
    g_queried = false;
    g_videoUp = false;
    g_origin = ScreenPoint{};
    g_wantCursorVisible = true;
    g_cursorVisible = true;
    g_wantHold = false;
    g_held = false;
}

}  // namespace host::sdl

namespace host::native {

using host::sdl::EnsureVideo;
using host::sdl::NativeWindow;
using host::sdl::NativeWindowById;

const DisplayInfo &QueryDisplay() {
    if (!host::sdl::g_queried) {
        host::sdl::g_queried = true;
        host::sdl::Query();
    }
    return host::sdl::g_info;
}

bool SetNativeFullscreen(std::uint32_t id, const DisplayMode *mode) {
    NativeWindow *window = NativeWindowById(id);
    if (!window) {
        return false;
    }
    if (!mode) {
        if (window->fullscreen) {
            host::sdl::LeaveFullscreen(*window);
            host::sdl::StopGuardianUnlessFullscreen();
        }
        return true;
    }
    if (!EnsureVideo()) {
        return false;
    }
    const bool x11 = host::sdl::OnX11();
    SDL_DisplayMode exact{};
    if (!x11 && !host::sdl::FindExactMode(*mode, &exact)) {
        return false;  // a size the display lacks is refused, never approximated
    }
    if (!window->fullscreen) {
        // The windowed rectangle is the primary monitor's corner at the
        // mode's size, so the window covers that monitor even without a
        // window manager to honour _NET_WM_STATE_FULLSCREEN, and stays there
        // afterwards. On Wayland, where the window stands also chooses the
        // output SDL asks for: the one that holds the window's centre.
        const host::sdl::ScreenPoint corner = host::sdl::ToNativeScreen(0, 0);
        SDL_SetWindowPosition(window->window, corner.x, corner.y);
        SDL_SetWindowSize(window->window, mode->width, mode->height);
    }
    if (x11) {
        // Where the mode is fixed, the one accepted is the one shown:
        // nothing to switch, nothing for a guardian to give back. Elsewhere,
        // whatever becomes of the program, the desktop's mode comes back.
        if (host::sdl::g_info.modeFixed.empty()) {
            host::sdl::StartDisplayGuardian();
            if (!host::sdl::SwitchX11PrimaryMode(window->window, mode->width, mode->height,
                                                 host::sdl::TellDisplayGuardian)) {
                host::sdl::StopGuardianUnlessFullscreen();
                return false;
            }
        }
        window->fullscreen = true;
        host::sdl::MarkX11Fullscreen(window->window, true);
        return true;
    }
    if (SDL_SetWindowDisplayMode(window->window, &exact) != 0 ||
        SDL_SetWindowFullscreen(window->window, SDL_WINDOW_FULLSCREEN) != 0) {
        SDL_SetWindowFullscreen(window->window, 0);
        return false;
    }
    window->fullscreen = true;
    return true;
}

void PrepareNativeFullscreen() {
    // Started here, the guardian (a process, its X connection, the
    // configuration read with the server grabbed) gets ready while the
    // window and its GL context are made, not between the shown window and
    // the switch.
    if (EnsureVideo() && host::sdl::OnX11() && host::sdl::g_info.modeFixed.empty()) {
        host::sdl::SpawnDisplayGuardian();
    }
}

void SetNativeCursorVisible(bool visible) {
    host::sdl::g_wantCursorVisible = visible;
    if (!visible) {
        EnsureVideo();  // hiding needs the display; showing is SDL's default
    }
    host::sdl::ApplyCursor();
}

// SDL has a single switch, SDL_DisableScreenSaver, which on X11 suspends the
// screen saver (XScreenSaverSuspend, the D-Bus inhibit, periodic resets of
// the idle timer) and with it the display's power saving that the same idle
// timer drives. It cannot hold one without the other: either request holds
// both, and both are let go only when neither is asked for.
void HoldScreenSaver(bool screenSaver, bool monitorPower) {
    host::sdl::g_wantHold = screenSaver || monitorPower;
    if (host::sdl::g_wantHold) {
        EnsureVideo();
    }
    host::sdl::ApplyScreenSaver();
}

}  // namespace host::native
