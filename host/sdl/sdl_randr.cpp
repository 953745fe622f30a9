// sdl_randr.cpp: the X server's monitors and the primary's mode, by RandR
// (see sdl_randr.h).
#include "sdl_randr.h"

#include "sdl_internal.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace host::sdl {
namespace {

// An output that shows a mode, and the CRTC that drives it.
struct LitOutput {
    RROutput output;
    RRCrtc crtc;
    Monitor monitor;
};

// Goes by output, not by CRTC, so two outputs that mirror each other on one CRTC give two entries
// with the same rectangle. The server's output order is kept, and PrimaryMonitor's fallbacks
// depend on it.
std::vector<LitOutput> LitOutputs(Display *display, XRRScreenResources *res) {
    std::vector<LitOutput> lit;
    const RROutput primary = XRRGetOutputPrimary(display, DefaultRootWindow(display));
    for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo *output = XRRGetOutputInfo(display, res, res->outputs[i]);
        XRRCrtcInfo *crtc = output != nullptr && output->crtc != None
                                ? XRRGetCrtcInfo(display, res, output->crtc)
                                : nullptr;
        if (crtc != nullptr && crtc->mode != None) {
            // The CRTC's width and height are those after rotation, unlike the sizes in the mode
            // table that SizeOfMode reads.
            lit.push_back({res->outputs[i],
                           output->crtc,
                           {crtc->x, crtc->y, static_cast<int>(crtc->width),
                            static_cast<int>(crtc->height), res->outputs[i] == primary}});
        }
        if (crtc != nullptr) {
            XRRFreeCrtcInfo(crtc);
        }
        if (output != nullptr) {
            XRRFreeOutputInfo(output);
        }
    }
    return lit;
}

// The primary's output and CRTC; false where none is lit.
bool PrimaryOutput(Display *display, XRRScreenResources *res, LitOutput *found) {
    const std::vector<LitOutput> lit = LitOutputs(display, res);
    // Built in the same order as `lit`, so the index PrimaryMonitor returns fits both lists.
    std::vector<Monitor> monitors;
    for (const LitOutput &output : lit) {
        monitors.push_back(output.monitor);
    }
    const int primary = PrimaryMonitor(monitors);
    if (primary < 0) {
        return false;
    }
    *found = lit[primary];
    return true;
}

// Looks the id up in the resources' mode table. The size is the mode's own, before any rotation,
// and the two results are left untouched when the id is not listed.
bool SizeOfMode(const XRRScreenResources *res, RRMode mode, int *width, int *height) {
    for (int i = 0; i < res->nmode; ++i) {
        if (res->modes[i].id == mode) {
            *width = static_cast<int>(res->modes[i].width);
            *height = static_cast<int>(res->modes[i].height);
            return true;
        }
    }
    return false;
}

// The output's first mode of exactly width x height (RandR lists the
// preferred first), or None.
RRMode OutputMode(Display *display, XRRScreenResources *res, RROutput output, int width,
                  int height) {
    RRMode found = None;
    if (XRROutputInfo *info = XRRGetOutputInfo(display, res, output)) {
        // Modes of one size can differ in refresh rate; the loop stops at the first match, so the
        // server's order decides between them.
        for (int i = 0; i < info->nmode && found == None; ++i) {
            int w = 0, h = 0;
            if (SizeOfMode(res, info->modes[i], &w, &h) && w == width && h == height) {
                found = info->modes[i];
            }
        }
        XRRFreeOutputInfo(info);
    }
    return found;
}

// How far right and down the lit CRTCs reach: the smallest screen that holds
// them. `crtc`, where not None, is counted as showing a mode of width x
// height at its place instead of what it shows now.
void LitExtent(Display *display, XRRScreenResources *res, RRCrtc crtc, int width, int height,
               int *right, int *bottom) {
    *right = 0;
    *bottom = 0;
    // Measured from (0,0): 1920x1080 at (0,0) beside 1280x1024 at (1920,0) gives 3200x1080. With
    // nothing lit both results stay 0, which callers check before sizing the screen.
    for (int i = 0; i < res->ncrtc; ++i) {
        XRRCrtcInfo *info = XRRGetCrtcInfo(display, res, res->crtcs[i]);
        if (info == nullptr) {
            continue;
        }
        // The named CRTC counts even if it is dark now. The size passed for it must already allow
        // for rotation, as it is used as given.
        if (res->crtcs[i] == crtc) {
            *right = std::max(*right, info->x + width);
            *bottom = std::max(*bottom, info->y + height);
        } else if (info->mode != None) {
            *right = std::max(*right, info->x + static_cast<int>(info->width));
            *bottom = std::max(*bottom, info->y + static_cast<int>(info->height));
        }
        XRRFreeCrtcInfo(info);
    }
}

void RootSize(Display *display, int *width, int *height) {
    ::Window root;
    int x, y;
    unsigned int w = 0, h = 0, border, depth;
    // Asks the server, because Xlib's DisplayWidth and DisplayHeight are values kept on the
    // connection, which can lag behind a change of screen size.
    XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &w, &h, &border, &depth);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

// The screen's density now, in millimetres per pixel.
void Density(Display *display, double *widthMMPerPixel, double *heightMMPerPixel) {
    // These are Xlib's stored values, so no round trip is made. The lower bound of 1 keeps the
    // division defined.
    const int screen = DefaultScreen(display);
    *widthMMPerPixel = static_cast<double>(DisplayWidthMM(display, screen)) /
                       std::max(1, DisplayWidth(display, screen));
    *heightMMPerPixel = static_cast<double>(DisplayHeightMM(display, screen)) /
                        std::max(1, DisplayHeight(display, screen));
}

// The screen set to width x height pixels, at that density.
void SetScreenSize(Display *display, int width, int height, double widthMMPerPixel,
                   double heightMMPerPixel) {
    // Adding 0.5 makes the cast round to the nearest millimetre. A desktop 508 mm wide at 1920
    // pixels has about 0.2646 mm per pixel, so a width of 1280 is given as 339 mm.
    XRRSetScreenSize(display, DefaultRootWindow(display), width, height,
                     static_cast<int>(widthMMPerPixel * width + 0.5),
                     static_cast<int>(heightMMPerPixel * height + 0.5));
}

// The CRTC's outputs and place kept, its mode changed.
Status SetCrtcMode(Display *display, XRRScreenResources *res, RRCrtc crtc, RRMode mode) {
    // Setting a CRTC replaces its whole configuration, so the present place, rotation and outputs
    // are read first and passed back with the new mode.
    XRRCrtcInfo *info = XRRGetCrtcInfo(display, res, crtc);
    if (info == nullptr) {
        // Differs from RRSetConfigSuccess, which is 0, so the caller takes it as a failed switch.
        return BadValue;
    }
    const Status status = XRRSetCrtcConfig(display, res, crtc, CurrentTime, info->x, info->y, mode,
                                           info->rotation, info->outputs, info->noutput);
    XRRFreeCrtcInfo(info);
    return status;
}

// What SwitchX11PrimaryMode changed, for RestoreX11PrimaryMode.
struct Switched {
    Display *display = nullptr;  // SDL's connection; null while nothing is switched
    RRCrtc crtc = None;
    RRMode before = None;
    // Compared with what the CRTC shows when the mode is given back; if something else has changed
    // it since, it is left alone.
    RRMode set = None;
    double widthMMPerPixel = 0, heightMMPerPixel = 0;  // the desktop's density
};

// One slot, so one switch at a time. SwitchX11PrimaryMode empties it before it fills it again.
Switched g_switched;

Display *WindowDisplay(SDL_Window *window) {
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the structure, so it must be set before the call.
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

}  // namespace

// Both lists come back empty when no connection can be opened or RandR gives nothing.
// PrimaryMonitor then returns -1 and PrimaryOrigin (0,0).
void ReadX11Monitors(std::vector<Monitor> *monitors, std::vector<ModeSize> *primaryModes) {
    monitors->clear();
    primaryModes->clear();
    // The GL driver's connection is borrowed where there is one; one opened here is closed again
    // at the end.
    Display *const shared = GLDriverConnection();
    Display *display = shared != nullptr ? shared : XOpenDisplay(nullptr);
    if (display == nullptr) {
        return;
    }
    int eventBase = 0, errorBase = 0;
    XRRScreenResources *res =
        XRRQueryExtension(display, &eventBase, &errorBase)
            ? XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))
            : nullptr;
    if (res != nullptr) {
        for (const LitOutput &output : LitOutputs(display, res)) {
            monitors->push_back(output.monitor);
        }
        LitOutput primary{};
        XRROutputInfo *info = PrimaryOutput(display, res, &primary)
                                  ? XRRGetOutputInfo(display, res, primary.output)
                                  : nullptr;
        for (int i = 0; info != nullptr && i < info->nmode; ++i) {
            ModeSize size;
            // A size offered at several refresh rates is listed once. An id missing from the mode
            // table also counts as seen, so it is skipped.
            const bool seen =
                !SizeOfMode(res, info->modes[i], &size.width, &size.height) ||
                std::any_of(primaryModes->begin(), primaryModes->end(), [&](const ModeSize &m) {
                    return m.width == size.width && m.height == size.height;
                });
            if (!seen) {
                primaryModes->push_back(size);
            }
        }
        if (info != nullptr) {
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(res);
    }
    if (display != shared) {
        XCloseDisplay(display);
    }
}

bool SwitchX11PrimaryMode(SDL_Window *window, int width, int height, ModeHeldCallback held) {
    // An earlier switch is undone first, so that `before` below is the mode from before any switch
    // of ours and not one this function set.
    RestoreX11PrimaryMode();
    Display *display = WindowDisplay(window);
    if (display == nullptr) {
        return false;
    }
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) {
        // Without RandR no mode can be set, so the request succeeds only if the screen already has
        // that size, and `held` is not called.
        int screenWidth = 0, screenHeight = 0;
        RootSize(display, &screenWidth, &screenHeight);
        return screenWidth == width && screenHeight == height;
    }
    // Nothing may change the monitors between the look and the switch.
    XGrabServer(display);
    // The server is grabbed from here, which stalls other clients, so there must be no return
    // before XUngrabServer below.
    bool ok = false;
    if (XRRScreenResources *res =
            XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))) {
        LitOutput primary{};
        XRRCrtcInfo *info = PrimaryOutput(display, res, &primary)
                                ? XRRGetCrtcInfo(display, res, primary.crtc)
                                : nullptr;
        int shownWidth = 0, shownHeight = 0;
        double widthMMPerPixel = 0, heightMMPerPixel = 0;
        // Read before the screen is resized and kept in g_switched, so the switch and the restore
        // work from the same density.
        Density(display, &widthMMPerPixel, &heightMMPerPixel);
        if (info != nullptr && SizeOfMode(res, info->mode, &shownWidth, &shownHeight) &&
            shownWidth == width && shownHeight == height) {
            // g_switched stays empty here, so RestoreX11PrimaryMode will do nothing, though the
            // callback still learns what is shown.
            held(primary.crtc, info->mode);
            ok = true;  // shown already: nothing to give back
        } else if (info != nullptr) {
            const RRMode mode = OutputMode(display, res, primary.output, width, height);
            // Told first: should the program die right after the switch, the
            // guardian knows what to give back.
            if (mode != None) {
                held(primary.crtc, mode);
            }
            // If the server refuses, the callback has named a mode that the CRTC does not show;
            // GiveBackCrtcMode compares the two and then changes nothing.
            if (mode != None &&
                SetCrtcMode(display, res, primary.crtc, mode) == RRSetConfigSuccess) {
                // Recorded only after success. The connection is SDL's, so the restore must run
                // before SDL closes it.
                g_switched = {display, primary.crtc,    info->mode,
                              mode,    widthMMPerPixel, heightMMPerPixel};
                ok = true;
                // A single monitor's screen takes the mode's size; beside
                // others it shrinks only to what they all still cover.
                int right = 0, bottom = 0, screenWidth = 0, screenHeight = 0;
                // The CRTCs are asked anew, so this sees the mode just set. The CRTC goes first
                // because the server refuses a screen too small for what is lit.
                LitExtent(display, res, None, 0, 0, &right, &bottom);
                RootSize(display, &screenWidth, &screenHeight);
                // Going from 1920x1080 to 640x480 on a lone monitor shrinks the screen to 640x480.
                // With a second 1920x1080 monitor at (1920,0) the extent stays 3840x1080 and
                // nothing is resized.
                if (right > 0 && bottom > 0 && (right < screenWidth || bottom < screenHeight)) {
                    SetScreenSize(display, std::min(right, screenWidth),
                                  std::min(bottom, screenHeight), widthMMPerPixel,
                                  heightMMPerPixel);
                }
            }
        }
        if (info != nullptr) {
            XRRFreeCrtcInfo(info);
        }
        XRRFreeScreenResources(res);
    }
    XUngrabServer(display);
    // Xlib buffers requests. This sends the ungrab now and waits until the server has handled it,
    // so other clients are not held up longer.
    XSync(display, False);
    return ok;
}

void RestoreX11PrimaryMode() {
    // Makes repeated calls harmless, and lets SwitchX11PrimaryMode call this without checking
    // first.
    if (g_switched.display == nullptr) {
        return;
    }
    Display *display = g_switched.display;
    XGrabServer(display);
    GiveBackCrtcMode(display, g_switched.crtc, g_switched.set, g_switched.before,
                     g_switched.widthMMPerPixel, g_switched.heightMMPerPixel);
    XUngrabServer(display);
    XSync(display, False);
    // Cleared whether or not the mode was given back, so a CRTC that was changed meanwhile is not
    // tried again later.
    g_switched = Switched{};
}

// Works from its arguments alone, not from g_switched. The result says whether a give-back was
// due, not whether the server accepted it.
bool GiveBackCrtcMode(Display *display, unsigned long crtc, unsigned long held,
                      unsigned long desktop, double widthMMPerPixel, double heightMMPerPixel) {
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (res == nullptr) {
        return false;
    }
    XRRCrtcInfo *info = XRRGetCrtcInfo(display, res, crtc);
    int width = 0, height = 0;
    // `held` must still be on the CRTC, differ from the desktop's mode, and the desktop's mode
    // must still be in the table. Otherwise neither CRTC nor screen is touched.
    const bool due = info != nullptr && held != None && info->mode == held && held != desktop &&
                     SizeOfMode(res, desktop, &width, &height);
    if (due) {
        // The mode table holds unrotated sizes: on a monitor turned a quarter, 1920x1080 covers
        // 1080x1920 of the screen.
        if (info->rotation & (RR_Rotate_90 | RR_Rotate_270)) {
            std::swap(width, height);
        }
        // The screen must hold the larger mode before the CRTC shows it.
        int right = 0, bottom = 0, screenWidth = 0, screenHeight = 0;
        // Works out the reach as if the CRTC already showed the desktop's mode. From a 640x480
        // screen back to 1920x1080, the screen grows to 1920x1080 first.
        LitExtent(display, res, crtc, width, height, &right, &bottom);
        RootSize(display, &screenWidth, &screenHeight);
        if (right > screenWidth || bottom > screenHeight) {
            // Each axis can only grow here, since the CRTC still shows the held mode and must keep
            // fitting.
            SetScreenSize(display, std::max(right, screenWidth), std::max(bottom, screenHeight),
                          widthMMPerPixel, heightMMPerPixel);
        }
        SetCrtcMode(display, res, crtc, desktop);
        // No part of the screen left on no monitor.
        XRRFreeScreenResources(res);
        // Read again after the change. This may give null, hence the checks here and before the
        // final free.
        res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
        if (res != nullptr) {
            LitExtent(display, res, None, 0, 0, &right, &bottom);
            RootSize(display, &screenWidth, &screenHeight);
            // Unlike in SwitchX11PrimaryMode, the screen may grow or shrink here, to exactly what
            // the lit CRTCs reach.
            if (right > 0 && bottom > 0 && (right != screenWidth || bottom != screenHeight)) {
                SetScreenSize(display, right, bottom, widthMMPerPixel, heightMMPerPixel);
            }
        }
    }
    if (info != nullptr) {
        XRRFreeCrtcInfo(info);
    }
    if (res != nullptr) {
        XRRFreeScreenResources(res);
    }
    return due;
}

}  // namespace host::sdl
