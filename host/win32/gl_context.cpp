// gl_context.cpp: device contexts, pixel formats, WGL rendering contexts and
// buffer swaps.
//
// The native window is created when its pixel format is set, because the
// visual it is drawn with must be chosen before the native window exists.
#include <cstring>

#include "win32/state.h"

using host::native::PixelFormat;
using host::win32::Api;
using host::win32::Enter;

namespace host::win32 {

// Describe clears and fills this many bytes of the caller's memory, and DescribePixelFormat holds
// nBytes against the same size.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the descriptor's documented size");

namespace {

// Clears the whole record first, so fields with no counterpart in the backend's format, such as
// the accumulation and auxiliary buffers, read as zero.
void Describe(const PixelFormat &f, PIXELFORMATDESCRIPTOR *out) {
    std::memset(out, 0, sizeof(*out));
    out->nSize = sizeof(PIXELFORMATDESCRIPTOR);
    out->nVersion = 1;
    out->dwFlags = (f.drawToWindow ? PFD_DRAW_TO_WINDOW : 0) |
                   (f.supportOpenGL ? PFD_SUPPORT_OPENGL : 0) |
                   (f.doubleBuffer ? PFD_DOUBLEBUFFER : 0);
    out->iPixelType = PFD_TYPE_RGBA;
    out->cColorBits = static_cast<BYTE>(f.colorBits);
    out->cRedBits = static_cast<BYTE>(f.redBits);
    out->cGreenBits = static_cast<BYTE>(f.greenBits);
    out->cBlueBits = static_cast<BYTE>(f.blueBits);
    out->cAlphaBits = static_cast<BYTE>(f.alphaBits);
    out->cBlueShift = 0;
    // Each shift is the sum of the widths below it, with blue lowest, then green, red and alpha: 8
    // bits each give blue 0, green 8, red 16 and alpha 24.
    out->cGreenShift = static_cast<BYTE>(f.blueBits);
    out->cRedShift = static_cast<BYTE>(f.blueBits + f.greenBits);
    out->cAlphaShift = static_cast<BYTE>(f.alphaBits ? f.redBits + f.greenBits + f.blueBits : 0);
    out->cDepthBits = static_cast<BYTE>(f.depthBits);
    out->cStencilBits = static_cast<BYTE>(f.stencilBits);
    out->iLayerType = PFD_MAIN_PLANE;
}

// How far a format's bit count is from the one asked for: more is a small
// cost per bit, fewer a large one, so the closest format at least as good
// wins and a poorer one is taken only when nothing better exists.
long BitsCost(int offered, int asked) {
    // With 16 bits asked for, 24 offered cost 8, but 15 offered cost 1000.
    return offered >= asked ? offered - asked : 1000L * (asked - offered);
}

// A format's number in the API is its position in this list plus one, so choosing, describing and
// setting must all go through the same list in the same order.
const std::vector<PixelFormat> &Formats() { return native::PixelFormats(); }

}  // namespace

// Returns a zero-based index into formats, or -1 when none qualifies. Drawing to a window, OpenGL
// support and RGBA are hard requirements; bit depths and buffering only add to a cost, and the
// lowest total wins.
int BestPixelFormat(const std::vector<PixelFormat> &formats, const PIXELFORMATDESCRIPTOR &request) {
    const bool wantWindow = (request.dwFlags & PFD_DRAW_TO_WINDOW) != 0;
    const bool wantGL = (request.dwFlags & PFD_SUPPORT_OPENGL) != 0;
    const bool bufferingMatters = (request.dwFlags & PFD_DOUBLEBUFFER_DONTCARE) == 0;
    const bool wantDouble = (request.dwFlags & PFD_DOUBLEBUFFER) != 0;
    int best = -1;
    long bestCost = 0;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const PixelFormat &f = formats[i];
        // The pixel type belongs to the request, not the format, so asking for anything but RGBA
        // rules out the whole list.
        if ((wantWindow && !f.drawToWindow) || (wantGL && !f.supportOpenGL) ||
            request.iPixelType != PFD_TYPE_RGBA) {
            continue;
        }
        long cost = BitsCost(f.colorBits, request.cColorBits) +
                    BitsCost(f.depthBits, request.cDepthBits) +
                    BitsCost(f.stencilBits, request.cStencilBits) +
                    BitsCost(f.alphaBits, request.cAlphaBits);
        // Wrong buffering weighs as much as 100 missing bits, so a format lacking 8 depth bits
        // (8000) but buffered as asked still beats a full-depth one that is not.
        if (bufferingMatters && f.doubleBuffer != wantDouble) {
            cost += 100000;
        }
        // The strict comparison keeps the earlier format on a tie, so the backend's order decides
        // between equals.
        if (best < 0 || cost < bestCost) {
            best = static_cast<int>(i);
            bestCost = cost;
        }
    }
    return best;
}

}  // namespace host::win32

using namespace host::win32;
namespace native = host::native;

extern "C" {

HDC WINAPI GetDC(HWND hWnd) {
    if (Enter(Api::GetDC)) {
        return nullptr;
    }
    // Every window here has a DC of its own, the same handle each time; the
    // screen's DC (a null window) is not offered.
    const Window *w = WindowFromHandle(hWnd);
    return w ? DCForWindow(*w) : nullptr;
}

// Frees nothing, since a window keeps its DC; it only reports whether hDC belongs to hWnd. The
// null test keeps two failed lookups from comparing equal.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    if (Enter(Api::ReleaseDC)) {
        return 0;
    }
    const Window *w = WindowFromHandle(hWnd);
    return (w != nullptr && WindowForDC(hDC) == w) ? 1 : 0;
}

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR *ppfd) {
    if (Enter(Api::ChoosePixelFormat)) {
        return 0;
    }
    if (WindowForDC(hdc) == nullptr || ppfd == nullptr) {
        return 0;
    }
    // Adding one makes the index an API number and turns the -1 of no match into 0, the failure
    // result.
    return BestPixelFormat(Formats(), *ppfd) + 1;
}

// A null ppfd just asks for the number of formats; iPixelFormat and nBytes are checked only when
// there is a record to fill.
int WINAPI DescribePixelFormat(HDC hdc, int iPixelFormat, UINT nBytes,
                               PIXELFORMATDESCRIPTOR *ppfd) {
    if (Enter(Api::DescribePixelFormat) || WindowForDC(hdc) == nullptr) {
        return 0;
    }
    const auto &formats = Formats();
    const int count = static_cast<int>(formats.size());
    if (ppfd != nullptr) {
        if (iPixelFormat < 1 || iPixelFormat > count || nBytes < sizeof(PIXELFORMATDESCRIPTOR)) {
            return 0;
        }
        Describe(formats[static_cast<std::size_t>(iPixelFormat - 1)], ppfd);
    }
    return count;
}

// 0 stands both for an unknown DC and for a window whose format is not set yet.
int WINAPI GetPixelFormat(HDC hdc) {
    const Window *w = WindowForDC(hdc);
    return w ? w->pixelFormat : 0;
}

// The format number alone decides; ppfd is not read. The number must come from the same list
// ChoosePixelFormat uses, and a context can be created for the window only after this succeeds.
BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR *ppfd) {
    if (Enter(Api::SetPixelFormat)) {
        return FALSE;
    }
    Window *w = WindowForDC(hdc);
    const auto &formats = Formats();
    if (w == nullptr || w->pixelFormat != 0 || format < 1 ||
        format > static_cast<int>(formats.size())) {
        return FALSE;  // a window's pixel format can be set once only
    }
    const PixelFormat &chosen = formats[static_cast<std::size_t>(format - 1)];
    if (!chosen.drawToWindow || !chosen.supportOpenGL) {
        return FALSE;
    }
    if (w->nativeCreated) {
        // Shown before it had a format: make the native window again with it.
        native::DestroyNativeWindow(w->id);
        // Cleared at once, so that a failure to make the new window does not leave the state
        // claiming one that has been destroyed.
        w->nativeCreated = false;
    }
    if (!EnsureNativeWindow(*w, &chosen)) {
        return FALSE;
    }
    // The new native window has to be shown again if the program had already shown the old one.
    if (w->shown) {
        native::ShowNativeWindow(w->id, true);
    }
    // Recorded last: after a failure above it is still 0, so the call can be tried again.
    w->pixelFormat = format;
    return TRUE;
}

HGLRC WINAPI wglCreateContext(HDC hdc) {
    if (Enter(Api::wglCreateContext)) {
        return nullptr;
    }
    const Window *w = WindowForDC(hdc);
    if (w == nullptr || w->pixelFormat == 0) {
        return nullptr;
    }
    const std::uint32_t nativeId = native::CreateGLContext(w->id);
    if (nativeId == 0) {
        return nullptr;
    }
    State &s = GetState();
    // A nativeId of 0 marks a free slot. With ids 7, 0 and 9 the new context takes slot 1; the
    // list grows only when no slot is free.
    std::size_t slot = 0;
    while (slot < s.contexts.size() && s.contexts[slot].nativeId != 0) {
        ++slot;
    }
    if (slot == s.contexts.size()) {
        s.contexts.emplace_back();
    }
    s.contexts[slot].nativeId = nativeId;
    // Kept so that wglMakeCurrent can refuse a window whose format differs from the context's.
    s.contexts[slot].pixelFormat = w->pixelFormat;
    return ContextHandle(slot);
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
    if (Enter(Api::wglMakeCurrent)) {
        return FALSE;
    }
    State &s = GetState();
    if (hglrc == nullptr) {
        // Releases the current context, whatever hdc says.
        if (s.currentContext != nullptr) {
            native::MakeGLCurrent(0, 0);
        }
        s.currentContext = nullptr;
        s.currentDC = nullptr;
        return TRUE;
    }
    const Window *w = WindowForDC(hdc);
    const Context *c = FindContext(hglrc);
    if (w == nullptr || c == nullptr || w->pixelFormat != c->pixelFormat) {
        return FALSE;
    }
    if (!native::MakeGLCurrent(w->id, c->nativeId)) {
        return FALSE;
    }
    // The handles change only once the backend has switched, so after a failure
    // wglGetCurrentContext and wglGetCurrentDC still give the previous pair.
    s.currentContext = hglrc;
    s.currentDC = hdc;
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC hglrc) {
    if (Enter(Api::wglDeleteContext)) {
        return FALSE;
    }
    Context *c = FindContext(hglrc);
    if (c == nullptr) {
        return FALSE;
    }
    State &s = GetState();
    // A current context is released before it is deleted, and both handles are cleared so that the
    // getters do not return a dead one.
    if (s.currentContext == hglrc) {
        native::MakeGLCurrent(0, 0);
        s.currentContext = nullptr;
        s.currentDC = nullptr;
    }
    // The native context goes first, because its id is read from the record that FreeContext then
    // gives up.
    native::DeleteGLContext(c->nativeId);
    FreeContext(*c);
    return TRUE;
}

HGLRC WINAPI wglGetCurrentContext(void) { return GetState().currentContext; }

HDC WINAPI wglGetCurrentDC(void) { return GetState().currentDC; }

// The swap goes by the DC's window, not by the current context, and needs a pixel format to have
// been set.
BOOL WINAPI SwapBuffers(HDC hdc) {
    if (Enter(Api::SwapBuffers)) {
        return FALSE;
    }
    const Window *w = WindowForDC(hdc);
    if (w == nullptr || w->pixelFormat == 0) {
        return FALSE;
    }
    return native::SwapGLBuffers(w->id) ? TRUE : FALSE;
}

}  // extern "C"
