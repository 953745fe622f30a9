// display.cpp: display modes (ChangeDisplaySettingsA).
//
// A display whose mode may not be switched at all (DisplayInfo::modeFixed)
// offers only the mode it shows. A request for another is refused as for a
// mode the display lacks, and the first such refusal says why on standard
// error, as Windows refuses a switch over a remote desktop without a word.
#include <cstddef>
#include <cstdio>

#include "win32/state.h"

using host::win32::Api;
using host::win32::Enter;

namespace host::win32 {

// ChangeDisplaySettingsA compares the caller's dmSize with an offset taken from this layout, so a
// changed field or padding must stop the build rather than shift that limit.
static_assert(sizeof(DEVMODEA) == 148, "the mode record without its panning fields");

// Takes the first listed mode whose width and height match exactly and whose depth will do. A
// bitsPerPixel of 0 accepts any depth. chosen may be null, and is left untouched when nothing
// fits.
bool DisplayAccepts(const native::DisplayInfo &display, int width, int height, int bitsPerPixel,
                    native::DisplayMode *chosen) {
    if (!display.present) {
        return false;
    }
    for (const native::DisplayMode &mode : display.modes) {
        if (mode.width != width || mode.height != height) {
            continue;
        }
        const bool exactDepth = bitsPerPixel == 0 || mode.bitsPerPixel == bitsPerPixel;
        // A display that cannot change depth still serves shallower requests: with a fixed depth
        // of 24, a request for 16 bits passes on any mode of the right size, while one for 32
        // needs a mode that lists 32.
        const bool fixedDeepEnough = display.depthFixed && display.depth >= bitsPerPixel;
        if (exactDepth || fixedDeepEnough) {
            if (chosen != nullptr) {
                *chosen = mode;
                // The copy then carries the depth the display keeps, not the one listed with the
                // mode.
                if (display.depthFixed) {
                    chosen->bitsPerPixel = display.depth;
                }
            }
            return true;
        }
    }
    return false;
}

}  // namespace host::win32

using namespace host::win32;
namespace native = host::native;

extern "C" {

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA *lpDevMode, DWORD dwFlags) {
    if (Enter(Api::ChangeDisplaySettingsA)) {
        return DISP_CHANGE_FAILED;
    }
    State &s = GetState();
    if (lpDevMode == nullptr) {
        if (dwFlags != 0) {
            return DISP_CHANGE_BADPARAM;
        }
        // Back to the desktop's own mode, at once.
        if (s.displaySwitched) {
            s.displaySwitched = false;
            ApplyDisplayModeToWindows();
        }
        return DISP_CHANGE_SUCCESSFUL;
    }
    if ((dwFlags & ~static_cast<DWORD>(CDS_FULLSCREEN)) != 0) {
        return DISP_CHANGE_BADFLAGS;  // only temporary switches are offered
    }
    // The record must reach at least to dmDisplayFrequency (the host reads up
    // to dmPelsHeight).
    constexpr std::size_t kMinimumSize = offsetof(DEVMODEA, dmDisplayFrequency) + sizeof(DWORD);
    if (lpDevMode->dmSize < kMinimumSize) {
        return DISP_CHANGE_BADMODE;
    }
    const DWORD sizeFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    if ((lpDevMode->dmFields & sizeFields) != sizeFields) {
        return DISP_CHANGE_BADMODE;  // a size must be asked for
    }
    const native::DisplayInfo &display = native::QueryDisplay();
    if (!display.present) {
        return DISP_CHANGE_FAILED;
    }
    const int bits =
        (lpDevMode->dmFields & DM_BITSPERPEL) ? static_cast<int>(lpDevMode->dmBitsPerPel) : 0;
    native::DisplayMode chosen;
    if (lpDevMode->dmPelsWidth > 0xFFFF || lpDevMode->dmPelsHeight > 0xFFFF ||
        !DisplayAccepts(display, static_cast<int>(lpDevMode->dmPelsWidth),
                        static_cast<int>(lpDevMode->dmPelsHeight), bits, &chosen)) {
        if (!display.modeFixed.empty() && !s.modeFixedSaid) {
            s.modeFixedSaid = true;
            std::fprintf(stderr, "pyramid: %s\n", display.modeFixed.c_str());
        }
        return DISP_CHANGE_BADMODE;
    }
    s.switchedMode = chosen;
    s.displaySwitched = true;
    native::PrepareNativeFullscreen();
    ApplyDisplayModeToWindows();
    return DISP_CHANGE_SUCCESSFUL;
}

}  // extern "C"
