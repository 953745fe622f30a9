// fake_display.cpp: the fake desktop's display (its modes, the mode it
// shows now, and whether its mode may be switched at all) and the pixel
// formats it offers.
#include <optional>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_internal.h"
#include "native.h"

namespace host::fake {
namespace {

using native::DisplayInfo;
using native::DisplayMode;
using native::PixelFormat;

DisplayInfo DefaultDisplay() {
    DisplayInfo info;
    info.present = true;
    info.depthFixed = true;
    info.depth = 24;
    info.modes = {{1024, 768, 24}, {800, 600, 24}, {640, 480, 24}};
    return info;
}

// Roughly what a desktop driver lists: the common 24-bit formats first, the
// 16-bit ones after, and a format for bitmaps only that a careful chooser
// must skip.
std::vector<PixelFormat> DefaultPixelFormats() {
    return {
        PixelFormatOf(24, 24, true),
        PixelFormatOf(24, 16, true),
        PixelFormatOf(24, 0, true),
        PixelFormatOf(24, 24, false),
        PixelFormatOf(16, 16, true),
        PixelFormatOf(16, 0, false),
        PixelFormatOf(24, 24, true, /*drawToWindow=*/false),
    };
}

struct DisplayState {
    DisplayInfo info = DefaultDisplay();
    std::vector<PixelFormat> formats = DefaultPixelFormats();
    std::optional<DisplayMode> current;
    int modeSwitches = 0;
};

DisplayState &Display() {
    static DisplayState state;
    return state;
}

}  // namespace

void ResetDisplay() { Display() = DisplayState{}; }

void SetCurrentMode(const native::DisplayMode *mode) {
    if (mode == nullptr) {
        Display().current.reset();
        return;
    }
    Display().current = *mode;
    ++Display().modeSwitches;
}

void SetDisplay(const native::DisplayInfo &display) { Display().info = display; }

void SetDisplayModeFixed(const std::string &why) {
    DisplayInfo &info = Display().info;
    info.modeFixed = why;
    if (info.modes.size() > 1) {
        info.modes.resize(1);
    }
}

const native::DisplayMode *CurrentMode() {
    return Display().current ? &*Display().current : nullptr;
}

int ModeSwitches() { return Display().modeSwitches; }

void SetPixelFormats(const std::vector<native::PixelFormat> &formats) {
    Display().formats = formats;
}

native::PixelFormat PixelFormatOf(int colourBits, int depthBits, bool doubleBuffer,
                                  bool drawToWindow) {
    native::PixelFormat format;
    format.colorBits = colourBits;
    format.redBits = format.blueBits = colourBits == 16 ? 5 : 8;
    format.greenBits = colourBits == 16 ? 6 : 8;
    format.depthBits = depthBits;
    format.doubleBuffer = doubleBuffer;
    format.drawToWindow = drawToWindow;
    return format;
}

}  // namespace host::fake

namespace host::native {

const DisplayInfo &QueryDisplay() { return fake::Display().info; }

const std::vector<PixelFormat> &PixelFormats() { return fake::Display().formats; }

}  // namespace host::native
