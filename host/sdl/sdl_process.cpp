// sdl_process.cpp: process start and end, and the clock.
#include <ctime>

#include "sdl_guardian.h"
#include "sdl_internal.h"
#include "sdl_x11.h"

namespace host::native {

int RunHelperProcess() { return host::sdl::RunDisplayGuardianIfAsked(); }

void Startup() {
    host::sdl::InstallSignalHandlers();
    // Hints are read when SDL_Init runs; setting them opens nothing. The
    // display itself is opened on first need (host::sdl::EnsureVideo).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");            // ours, above
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");     // no SDL_QUIT of its own
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");       // held only via HoldScreenSaver
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");  // fullscreen stays up on Alt+Tab
    // On Wayland the window is libdecor's from the start; libdecor asks for
    // the compositor's own frame where it offers one (sway, kwin) and draws
    // one otherwise. Left to itself SDL 2.26 makes a bare xdg_toplevel, and
    // when the compositor answers that the client must draw its frame (cage)
    // it tears that toplevel down to make a libdecor one, which is never
    // shown: the output stays black while the program draws on.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, "1");
    // What a GNOME or KDE user sees listed as keeping the screen on while the
    // screen saver is held (org.freedesktop.ScreenSaver.Inhibit); SDL's own
    // words would be "My SDL application" and "Playing a game".
    SDL_SetHint(SDL_HINT_APP_NAME, "pyramid");
    SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, "Showing the turning pyramid");
}

void Shutdown() {
    host::sdl::DeleteAllGLContexts();
    host::sdl::DestroyAllWindows();  // leaves fullscreen first: desktop mode back
    host::sdl::ShutdownDisplay();    // screen saver released, cache forgotten
    host::sdl::FinishX11();          // errors of the above counted, not fatal
    SDL_Quit();
    host::sdl::ReleaseGLDriver();
    host::sdl::FinishDisplayGuardian();  // its restore went on alongside the above
    host::sdl::UninstallSignalHandlers();
}

std::uint32_t Ticks() {
    // Like GetTickCount: milliseconds since the system started, wrapping.
    // Needs no SDL_Init and never goes back.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace host::native
