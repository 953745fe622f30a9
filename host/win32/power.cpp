// power.cpp: whether the screen saver and display power saving may run.
// The shown window is asked, as Windows asks it: WM_SYSCOMMAND with
// SC_SCREENSAVE and SC_MONITORPOWER. A window procedure refuses by returning
// without DefWindowProcA.
// The answer is passed to the backend when it changes.
#include "win32/state.h"

namespace host::win32 {

namespace {

// How often a shown window is asked whether the screen saver and display
// power saving may run: well under the shortest X screen-saver timeout (1 s).
constexpr std::uint32_t kPowerAskIntervalMs = 500;

}  // namespace

void CheckPowerManagement() {
    State &s = GetState();
    const std::uint32_t now = native::Ticks();
    if (s.powerAsked && now - s.powerAskedAt < kPowerAskIntervalMs) {
        return;
    }
    s.powerAsked = true;
    s.powerAskedAt = now;
    std::uint32_t shown = 0;
    if (Window *w = FindWindowById(s.focus); w != nullptr && w->shown) {
        shown = w->id;
    }
    for (std::size_t i = 0; shown == 0 && i < s.windows.size(); ++i) {
        if (s.windows[i] && s.windows[i]->alive && s.windows[i]->shown) {
            shown = s.windows[i]->id;
        }
    }
    bool holdScreenSaver = false;
    bool holdMonitor = false;
    if (shown != 0) {
        const HWND hwnd = HandleOfId(shown);
        s.screenSaverDefault = false;
        Send(hwnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
        holdScreenSaver = !s.screenSaverDefault;
        s.monitorPowerDefault = false;
        Send(hwnd, WM_SYSCOMMAND, SC_MONITORPOWER, 2);  // 2: the display is to power off
        holdMonitor = !s.monitorPowerDefault;
    }
    if (holdScreenSaver != s.screenSaverHeld || holdMonitor != s.monitorPowerHeld) {
        s.screenSaverHeld = holdScreenSaver;
        s.monitorPowerHeld = holdMonitor;
        native::HoldScreenSaver(holdScreenSaver, holdMonitor);
    }
}

}  // namespace host::win32
