// sdl_monitors.cpp: the primary monitor and the translation of screen
// positions (see sdl_monitors.h).
#include "sdl_monitors.h"

namespace host::sdl {

int PrimaryMonitor(const std::vector<Monitor> &monitors) {
    if (monitors.empty()) {
        return -1;
    }
    // The mark wins over position: with an unmarked monitor at (0,0) and a marked one at (1920,0),
    // the result is index 1. Of several marked ones the first is taken.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].primary) {
            return static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].x == 0 && monitors[i].y == 0) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

ScreenPoint PrimaryOrigin(const std::vector<Monitor> &monitors) {
    const int primary = PrimaryMonitor(monitors);
    if (primary < 0) {
        return {};
    }
    return {monitors[primary].x, monitors[primary].y};
}

// With the primary at (1920,0), Win32 (10,20) is native (1930,20), and a monitor to the primary's
// left has negative Win32 x.
ScreenPoint Win32ToNative(ScreenPoint win32, ScreenPoint origin) {
    return {win32.x + origin.x, win32.y + origin.y};
}

ScreenPoint NativeToWin32(ScreenPoint native, ScreenPoint origin) {
    return {native.x - origin.x, native.y - origin.y};
}

}  // namespace host::sdl
