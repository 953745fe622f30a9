// windows.cpp: window objects: creation and destruction with their messages,
// showing, activation and focus, minimise/maximise/restore, frame metrics.
#include <algorithm>

#include "win32/state.h"

using host::win32::Api;
using host::win32::Enter;

namespace host::win32 {

namespace {

// Nominal frame metrics. The window manager draws the real frame around the
// client area; these only make AdjustWindowRectEx and CreateWindowExA agree.
constexpr LONG kBorder = 1;
constexpr LONG kCaption = 22;
constexpr LONG kSizingFrame = 4;
constexpr LONG kClientEdge = 2;

LPARAM PackSize(int width, int height) {
    // WM_SIZE carries unsigned 16-bit sizes, as X11 does.
    const auto w = static_cast<WORD>(std::clamp(width, 0, 0xFFFF));
    const auto h = static_cast<WORD>(std::clamp(height, 0, 0xFFFF));
    return MAKELPARAM(w, h);
}

// Positions are signed, so the cast through SHORT keeps the sign bits: -8 packs as 0xFFF8 and
// reads back as -8. Values beyond 16 bits wrap here, whereas PackSize clamps.
LPARAM PackPoint(LONG x, LONG y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)),
                      static_cast<WORD>(static_cast<SHORT>(y)));
}

int ClientWidth(const Window &w) { return w.client.right - w.client.left; }
int ClientHeight(const Window &w) { return w.client.bottom - w.client.top; }

// Takes an id, not a pointer, because each message runs the program's procedure, which may destroy
// the window; the client area is therefore looked up afresh before each use. The size kind is
// fixed at SIZE_RESTORED, as ShowWindow applies minimise or maximise afterwards.
void SendShowMessages(std::uint32_t id) {
    Send(HandleOfId(id), WM_SHOWWINDOW, TRUE, 0);
    ActivateWindowState(id, true);
    if (Window *w = FindWindowById(id)) {
        Send(ToHandle(*w), WM_SIZE, SIZE_RESTORED, PackSize(ClientWidth(*w), ClientHeight(*w)));
    }
    if (Window *w = FindWindowById(id)) {
        Send(ToHandle(*w), WM_MOVE, 0, PackPoint(w->client.left, w->client.top));
    }
}

}  // namespace

// The parts add up. A style with caption and sizing frame gets 22 + 1 + 4 = 27 on top and 1 + 4 =
// 5 on each other side.
RECT FrameInsets(DWORD style, DWORD exStyle) {
    RECT r = {0, 0, 0, 0};
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a plain border
    // must not gain a caption's height.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        r.top += kCaption;
    }
    if (style & (WS_BORDER | WS_DLGFRAME)) {
        r.left += kBorder;
        r.top += kBorder;
        r.right += kBorder;
        r.bottom += kBorder;
    }
    if (style & WS_THICKFRAME) {
        r.left += kSizingFrame;
        r.top += kSizingFrame;
        r.right += kSizingFrame;
        r.bottom += kSizingFrame;
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        r.left += kClientEdge;
        r.top += kClientEdge;
        r.right += kClientEdge;
        r.bottom += kClientEdge;
    }
    return r;
}

HWND MoveFocus(HWND to) {
    State &s = GetState();
    const std::uint32_t from = s.focus;
    const auto toId = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(to));
    if (from == toId) {
        return to;
    }
    // Stored before any message goes out, so a handler that calls GetFocus sees the new window,
    // and one that sets the same focus again returns early instead of recursing.
    s.focus = toId;
    if (Window *old = FindWindowById(from)) {
        old->focused = false;
        Send(ToHandle(*old), WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    }
    // Looked up only now, since the WM_KILLFOCUS handler may have destroyed the window that was to
    // gain the focus.
    if (Window *w = FindWindowById(toId)) {
        w->focused = true;
        Send(ToHandle(*w), WM_SETFOCUS, static_cast<WPARAM>(from), 0);
    }
    return HandleOfId(from);
}

void ActivateWindowState(std::uint32_t id, bool active) {
    Window *w = FindWindowById(id);
    if (w == nullptr) {
        return;
    }
    // Read before the send, after which w may dangle. Callers change the flag first, so minimising
    // reports 1 here and restoring reports 0.
    const WORD minimized = w->minimized ? 1 : 0;
    Send(ToHandle(*w), WM_ACTIVATE, MAKEWPARAM(active ? WA_ACTIVE : WA_INACTIVE, minimized), 0);
    if (active) {
        // Focus follows activation. On deactivation only the window that holds the focus gives it
        // up, so another window's focus is left alone.
        MoveFocus(HandleOfId(id));
    } else if (GetState().focus == id) {
        MoveFocus(nullptr);
    }
}

void MinimizeWindowState(std::uint32_t id) {
    Window *w = FindWindowById(id);
    if (w == nullptr || w->minimized) {
        return;
    }
    // Set before the messages, so a repeated request, from a handler or a native event for the
    // same change, stops at the check above.
    w->minimized = true;
    ActivateWindowState(id, false);
    if (Window *again = FindWindowById(id)) {
        Send(ToHandle(*again), WM_SIZE, SIZE_MINIMIZED, 0);
    }
}

void RestoreWindowState(std::uint32_t id, bool maximized) {
    Window *w = FindWindowById(id);
    // A minimised window always passes, whatever its maximized flag; otherwise only a change of
    // that flag does.
    if (w == nullptr || (!w->minimized && w->maximized == maximized)) {
        return;
    }
    // Kept because the flag is cleared before WM_SIZE goes out, and w may be gone once that
    // message returns.
    const bool wasMinimized = w->minimized;
    w->minimized = false;
    w->maximized = maximized;
    Send(ToHandle(*w), WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
         PackSize(ClientWidth(*w), ClientHeight(*w)));
    if (wasMinimized) {
        // Coming back from the taskbar activates the window, as on Windows;
        // this is also what tells the program it is no longer minimised.
        ActivateWindowState(id, true);
    }
}

void ResizeWindowState(std::uint32_t id, int width, int height) {
    Window *w = FindWindowById(id);
    if (w == nullptr || (ClientWidth(*w) == width && ClientHeight(*w) == height)) {
        return;
    }
    // The top left corner stays put; only the right and bottom edges move.
    w->client.right = w->client.left + width;
    w->client.bottom = w->client.top + height;
    // Minimised is tested first because minimising leaves the maximized flag as it was, so both
    // can be set.
    const WPARAM kind = w->minimized   ? SIZE_MINIMIZED
                        : w->maximized ? SIZE_MAXIMIZED
                                       : SIZE_RESTORED;
    Send(ToHandle(*w), WM_SIZE, kind, PackSize(width, height));
}

// The native window is made on first need. Once it exists, a later call returns true and ignores
// its format; after a failure nativeCreated stays false, so the next call tries again.
bool EnsureNativeWindow(Window &w, const native::PixelFormat *format) {
    if (w.nativeCreated) {
        return true;
    }
    native::WindowParams p;
    p.id = w.id;
    p.title = w.title;
    p.className = w.className;
    p.x = w.client.left;
    p.y = w.client.top;
    const RECT insets = FrameInsets(w.style, w.exStyle);
    // Takes off the insets CreateWindowExA added: with X = 100 and a left inset of 5, client.left
    // is 105 and frameX is 100 again.
    p.frameX = w.client.left - insets.left;
    p.frameY = w.client.top - insets.top;
    p.width = ClientWidth(w);
    p.height = ClientHeight(w);
    // WS_POPUP wins over the frame bits: a popup with a caption style is still undecorated.
    p.decorated = (w.style & WS_POPUP) == 0 && (w.style & (WS_CAPTION | WS_THICKFRAME)) != 0;
    p.resizable = (w.style & WS_THICKFRAME) != 0;
    // WS_MINIMIZEBOX is not passed on: SDL cannot take the minimise button
    // away alone (a popup has no frame, and so no button, at all).
    p.pixelFormat = format;
    p.hasIcon = w.hasIcon;
    w.nativeCreated = native::CreateNativeWindow(p);
    return w.nativeCreated;
}

void ApplyDisplayModeToWindows() {
    State &s = GetState();
    for (auto &slot : s.windows) {
        Window *w = slot.get();
        // Hidden popups are passed over; ShowWindow calls this again once it has marked one shown.
        if (w == nullptr || !w->alive || !w->shown || (w->style & WS_POPUP) == 0) {
            continue;
        }
        const bool cover = s.displaySwitched;
        if (cover == w->coversScreen) {
            continue;
        }
        if (cover) {
            // If the native call fails, coversScreen stays false and the client area is kept, so a
            // later call tries again. No WM_SIZE is sent from here.
            w->coversScreen = native::SetNativeFullscreen(w->id, &s.switchedMode);
            if (w->coversScreen) {
                const int width = s.switchedMode.width;
                const int height = s.switchedMode.height;
                w->client = RECT{0, 0, width, height};
            }
        } else {
            native::SetNativeFullscreen(w->id, nullptr);
            w->coversScreen = false;
        }
    }
}

}  // namespace host::win32

using namespace host::win32;
namespace native = host::native;

extern "C" {

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
    if (Enter(Api::AdjustWindowRectEx) || lpRect == nullptr) {
        return FALSE;
    }
    // No menus exist on this host, so bMenu adds nothing.
    const RECT inset = FrameInsets(dwStyle, dwExStyle);
    // Grows a client rectangle to its window rectangle, the reverse of CreateWindowExA. With
    // insets of 5 and a top of 27, 640 x 480 at the origin becomes -5, -27, 645, 485; a window
    // created at that 650 x 512 has a 640 x 480 client area.
    lpRect->left -= inset.left;
    lpRect->top -= inset.top;
    lpRect->right += inset.right;
    lpRect->bottom += inset.bottom;
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
    if (Enter(Api::CreateWindowExA)) {
        return nullptr;
    }
    WindowClass *c = FindClass(lpClassName, hInstance);
    if (c == nullptr || (dwStyle & WS_CHILD) != 0 || nWidth < 0 || nHeight < 0) {
        return nullptr;  // only top-level windows of a registered class
    }
    State &s = GetState();
    std::size_t slot = 0;
    // Takes the lowest empty slot, so slots of destroyed windows are used again before the table
    // grows.
    while (slot < s.windows.size() && s.windows[slot] != nullptr) {
        ++slot;
    }
    // The slot number plus one must fit the id's low 16 bits, with 0 kept for no window.
    if (slot >= 0xFFFF) {
        return nullptr;
    }
    if (slot == s.windows.size()) {
        s.windows.emplace_back();
        s.generations.push_back(1);
    }
    auto w = std::make_unique<Window>();
    // Slot 0 in generation 1 gives 0x00010001. After a release the same slot gives 0x00020001, so
    // the old handle no longer matches.
    w->id = static_cast<std::uint32_t>(slot + 1) | (std::uint32_t{s.generations[slot]} << 16);
    w->alive = true;
    w->proc = c->fields.lpfnWndProc;
    w->className = c->name;
    w->title = lpWindowName ? lpWindowName : "";
    // Visibility is tracked by shown, not by the style; the caller's WS_VISIBLE is read from
    // dwStyle at the end.
    w->style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = dwExStyle;
    w->hasIcon = IsStockIcon(c->fields.hIcon);
    const RECT inset = FrameInsets(dwStyle, dwExStyle);
    w->client.left = X + inset.left;
    w->client.top = Y + inset.top;
    // Stops at the left edge when the frame is wider than the window: width 4 with insets of 5
    // gives a client width of 0, not -6.
    w->client.right = std::max<LONG>(w->client.left, X + nWidth - inset.right);
    w->client.bottom = std::max<LONG>(w->client.top, Y + nHeight - inset.bottom);
    const std::uint32_t id = w->id;
    const HWND hwnd = ToHandle(*w);
    // The window must be in the table before the first message, or its handle would not resolve
    // inside the procedure.
    s.windows[slot] = std::move(w);
    ++c->windows;

    CREATESTRUCTA cs = {};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.x = X;
    cs.y = Y;
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
    // A zero result refuses the window. It then gets WM_NCDESTROY but no WM_DESTROY, since
    // WM_CREATE was never sent.
    if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (FindWindowById(id) != nullptr) {
            Send(hwnd, WM_NCDESTROY, 0, 0);
        }
        if (Window *dead = FindWindowById(id)) {
            ReleaseWindowSilently(*dead);
        }
        return nullptr;
    }
    // The handler may have destroyed the window and still returned success.
    if (FindWindowById(id) == nullptr) {
        return nullptr;
    }
    if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (FindWindowById(id) == nullptr) {
        return nullptr;
    }
    if (dwStyle & WS_VISIBLE) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    if (Enter(Api::DestroyWindow)) {
        return FALSE;
    }
    Window *w = WindowFromHandle(hWnd);
    if (w == nullptr) {
        return FALSE;
    }
    const std::uint32_t id = w->id;
    if (w->shown && w->nativeCreated) {
        native::ShowNativeWindow(id, false);
    }
    if (Window *again = FindWindowById(id)) {
        again->shown = false;
        // The focus goes first, so WM_KILLFOCUS arrives ahead of WM_DESTROY.
        if (GetState().focus == id) {
            MoveFocus(nullptr);
        }
    }
    Send(hWnd, WM_DESTROY, 0, 0);
    Send(hWnd, WM_NCDESTROY, 0, 0);
    // A handler may have called DestroyWindow itself and released the window already. Until this
    // point the handle stays valid for the handlers.
    if (Window *again = FindWindowById(id)) {
        ReleaseWindowSilently(*again);
    }
    return TRUE;
}

// Returns whether the window was visible before the call, not whether the call succeeded.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    if (Enter(Api::ShowWindow)) {
        return FALSE;
    }
    Window *w = WindowFromHandle(hWnd);
    if (w == nullptr) {
        return FALSE;
    }
    const std::uint32_t id = w->id;
    const BOOL wasVisible = w->shown ? TRUE : FALSE;
    State &s = GetState();

    if (nCmdShow == SW_HIDE) {
        if (w->shown) {
            w->shown = false;
            if (w->nativeCreated) {
                native::ShowNativeWindow(id, false);
            }
            s.powerAsked = false;
            Send(hWnd, WM_SHOWWINDOW, FALSE, 0);
            if (s.focus == id) {
                ActivateWindowState(id, false);
            }
        }
        return wasVisible;
    }

    if (!w->shown) {
        if (!EnsureNativeWindow(*w, nullptr)) {
            return wasVisible;
        }
        // Must precede ApplyDisplayModeToWindows, which skips windows not shown. That in turn
        // precedes the messages, so a popup covering the screen reports the switched mode's size
        // in its first WM_SIZE.
        w->shown = true;
        native::ShowNativeWindow(id, true);
        ApplyDisplayModeToWindows();
        s.powerAsked = false;  // ask the new window about the screen saver
        SendShowMessages(id);
    }
    if (FindWindowById(id) == nullptr) {
        return wasVisible;
    }
    switch (nCmdShow) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        native::MinimizeNativeWindow(id);
        MinimizeWindowState(id);
        break;
    case SW_MAXIMIZE:
        native::MaximizeNativeWindow(id);
        RestoreWindowState(id, true);
        break;
    case SW_RESTORE:
        native::RestoreNativeWindow(id);
        RestoreWindowState(id, false);
        break;
    default:
        break;
    }
    return wasVisible;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    if (Enter(Api::SetForegroundWindow)) {
        return FALSE;
    }
    Window *w = WindowFromHandle(hWnd);
    if (w == nullptr) {
        return FALSE;
    }
    const std::uint32_t id = w->id;
    if (w->nativeCreated) {
        native::RaiseNativeWindow(id);
    }
    // A window that already has the focus is only raised, without a second WM_ACTIVATE.
    if (GetState().focus != id) {
        ActivateWindowState(id, true);
    }
    return TRUE;
}

HWND WINAPI SetFocus(HWND hWnd) {
    if (Enter(Api::SetFocus)) {
        return nullptr;
    }
    // NULL is accepted and clears the focus; a stale handle is refused and leaves it unchanged.
    if (hWnd != nullptr && WindowFromHandle(hWnd) == nullptr) {
        return nullptr;
    }
    return MoveFocus(hWnd);
}

HWND WINAPI GetFocus(void) { return HandleOfId(GetState().focus); }

BOOL WINAPI IsWindow(HWND hWnd) { return WindowFromHandle(hWnd) != nullptr; }

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    const Window *w = WindowFromHandle(hWnd);
    // A minimised window still counts as visible, as minimising does not touch shown.
    return w != nullptr && w->shown;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    const Window *w = WindowFromHandle(hWnd);
    if (w == nullptr || lpRect == nullptr) {
        return FALSE;
    }
    *lpRect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

}  // extern "C"
