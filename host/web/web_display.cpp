// web_display.cpp: the display in a page: its modes, the fullscreen switch,
// the pointer and the screen's wake lock.
//
// A page cannot change the screen's mode. What it can do is show an element
// fullscreen, and whether the browser allows that is only known by asking:
// the request needs the user's recent activation, which the click or key
// that answered the start-up question gives. So the display is asked for
// fullscreen when the program asks for a mode (QueryDisplay is called from
// ChangeDisplaySettingsA alone). Granted, the display offers the usual modes,
// each shown scaled to cover the screen; refused, it offers none and says
// why, and the switch fails as for a mode the display lacks.
#include <emscripten.h>

#include <string>

#include "native.h"

namespace {

EM_ASYNC_JS(int, PageRequestFullscreen, (), { return await PyramidPage.requestFullscreen(); });
EM_JS(void, PageFullscreenRefusal, (char *buffer, int size),
      { stringToUTF8(PyramidPage.fullscreenRefusal, buffer, size); });
EM_JS(int, PageSetFullscreen, (unsigned id, int width, int height),
      { return PyramidPage.setFullscreen(id, width, height) ? 1 : 0; });
EM_JS(void, PageLeaveFullscreen, (unsigned id), { PyramidPage.leaveFullscreen(id); });
EM_JS(void, PageSetCursorVisible, (int visible), { PyramidPage.setCursorVisible(!!visible); });
EM_JS(void, PageHoldWakeLock, (int hold), { PyramidPage.holdWakeLock(!!hold); });

// The desktop's colour depth, as a browser draws.
constexpr int kDepth = 24;

}  // namespace

namespace host::native {

const DisplayInfo &QueryDisplay() {
    static DisplayInfo info;
    info.present = true;
    info.depthFixed = true;
    info.depth = kDepth;
    info.modes.clear();
    info.modeFixed.clear();
    if (PageRequestFullscreen()) {
        for (const DisplayMode &mode :
             {DisplayMode{640, 480, kDepth}, DisplayMode{800, 600, kDepth},
              DisplayMode{1024, 768, kDepth}}) {
            info.modes.push_back(mode);
        }
    } else {
        char why[256] = {};
        PageFullscreenRefusal(why, sizeof(why));
        info.modeFixed = std::string("the browser refused fullscreen: ") + why;
    }
    return info;
}

const std::vector<PixelFormat> &PixelFormats() {
    // What WebGL 1 offers every page: 8 bits a colour, depth 24 (16 where
    // asked), stencil 8 or none, double buffered.
    static const std::vector<PixelFormat> formats = [] {
        std::vector<PixelFormat> list;
        for (int depth : {24, 16}) {
            for (int stencil : {8, 0}) {
                PixelFormat format;
                format.depthBits = depth;
                format.stencilBits = stencil;
                list.push_back(format);
            }
        }
        return list;
    }();
    return formats;
}

bool SetNativeFullscreen(std::uint32_t id, const DisplayMode *mode) {
    if (mode == nullptr) {
        PageLeaveFullscreen(id);
        return true;
    }
    return PageSetFullscreen(id, mode->width, mode->height) != 0;
}

// The request was made when the display was asked for its modes.
void PrepareNativeFullscreen() {}

void SetNativeCursorVisible(bool visible) { PageSetCursorVisible(visible); }

// A page has one hold: the screen's wake lock keeps both the screen saver
// and the display's power saving off.
void HoldScreenSaver(bool screenSaver, bool monitorPower) {
    PageHoldWakeLock(screenSaver || monitorPower);
}

}  // namespace host::native
