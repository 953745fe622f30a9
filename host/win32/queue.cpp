// queue.cpp: the thread's message queue: sent and posted messages, the quit
// flag, PeekMessageA's pump of native events, and key translation.
#include "win32/state.h"

using host::native::Api;
using host::native::Enter;
using host::native::Event;
using host::native::EventType;

namespace host::win32 {

namespace {

// How often shown windows are asked whether the screen saver and display
// power saving may run: well under the shortest X screen-saver timeout (1 s).
constexpr std::uint32_t kPowerAskIntervalMs = 500;

bool Matches(const MSG &msg, HWND filter, UINT first, UINT last) {
    if (filter != nullptr && msg.hwnd != filter) {
        return false;
    }
    if (first == 0 && last == 0) {
        return true;
    }
    return msg.message >= first && msg.message <= last;
}

std::uint32_t TargetWindow(const Event &event) {
    if (event.windowId != 0) {
        return event.windowId;
    }
    return GetState().focus;
}

void PostKey(const Event &event, bool down) {
    const std::uint32_t id = GetState().focus != 0 ? GetState().focus : event.windowId;
    Window *w = FindWindowById(id);
    if (w == nullptr || event.key.vk == 0) {
        return;
    }
    State &s = GetState();
    if (down) {
        s.keyChars[event.key.vk] = event.key.character;
    }
    // With Alt held, and for F10, a key is a system key: WM_SYSKEYDOWN and
    // WM_SYSKEYUP, which the window procedure leaves to DefWindowProcA. The
    // release of Alt itself is still one.
    if (event.key.vk == VK_MENU && down) {
        s.altDown = true;
    }
    const bool alt = s.altDown;
    if (event.key.vk == VK_MENU && !down) {
        s.altDown = false;
    }
    const bool system = alt || event.key.vk == VK_F10;
    const UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    Post(ToHandle(*w), message, event.key.vk, KeyMessageLParam(event.key, down, alt));
}

void DeliverTerminate() {
    State &s = GetState();
    std::vector<std::uint32_t> ids;
    for (auto &slot : s.windows) {
        if (slot && slot->alive) {
            ids.push_back(slot->id);
        }
    }
    if (ids.empty()) {
        // Nothing to close yet: the first window to exist gets the request.
        s.terminatePending = true;
        return;
    }
    s.terminatePending = false;
    for (std::uint32_t id : ids) {
        if (FindWindowById(id) != nullptr) {
            Send(reinterpret_cast<HWND>(std::uintptr_t{id}), WM_CLOSE, 0, 0);
        }
    }
}

}  // namespace

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window *w = FindWindow(hwnd);
    if (w == nullptr || w->proc == nullptr) {
        return 0;
    }
    return w->proc(hwnd, msg, wParam, lParam);
}

bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m = {};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = native::Ticks();
    return GetState().queue.Push(m);
}

LPARAM KeyMessageLParam(const native::KeyInfo &key, bool down, bool altDown) {
    DWORD bits = 1;  // repeat count
    bits |= DWORD{key.scanCode} << 16;
    if (key.extended) {
        bits |= DWORD{1} << 24;
    }
    if (altDown) {
        bits |= DWORD{1} << 29;  // context code: Alt is down
    }
    if (!down || key.repeat) {
        bits |= DWORD{1} << 30;  // the key was down before this message
    }
    if (!down) {
        bits |= DWORD{1} << 31;  // transition: released
    }
    return static_cast<LPARAM>(bits);
}

void DeliverNativeEvent(const Event &event) {
    const std::uint32_t id = TargetWindow(event);
    switch (event.type) {
    case EventType::KeyDown:
        PostKey(event, true);
        break;
    case EventType::KeyUp:
        PostKey(event, false);
        break;
    case EventType::FocusGained:
        if (Window *w = FindWindowById(id); w != nullptr && !w->focused) {
            ActivateWindowState(id, true);
        }
        break;
    case EventType::FocusLost:
        if (Window *w = FindWindowById(id); w != nullptr && w->focused) {
            ActivateWindowState(id, false);
        }
        // Its release goes to the window that has the focus next.
        GetState().altDown = false;
        break;
    case EventType::Minimized:
        MinimizeWindowState(id);
        break;
    case EventType::Maximized:
        RestoreWindowState(id, true);
        break;
    case EventType::Restored:
        RestoreWindowState(id, false);
        break;
    case EventType::Resized:
        ResizeWindowState(id, event.width, event.height);
        break;
    case EventType::Moved:
        if (Window *w = FindWindowById(id)) {
            const LONG dx = event.x - w->client.left;
            const LONG dy = event.y - w->client.top;
            if (dx != 0 || dy != 0) {
                w->client = RECT{event.x, event.y, w->client.right + dx, w->client.bottom + dy};
                Send(ToHandle(*w), WM_MOVE, 0,
                     MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(event.x)),
                                static_cast<WORD>(static_cast<SHORT>(event.y))));
            }
        }
        break;
    case EventType::CloseRequest:
        if (FindWindowById(id) != nullptr) {
            Send(reinterpret_cast<HWND>(std::uintptr_t{id}), WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        break;
    case EventType::Terminate:
        DeliverTerminate();
        break;
    case EventType::None:
        break;
    }
}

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
        const HWND hwnd = reinterpret_cast<HWND>(std::uintptr_t{shown});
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

using namespace host::win32;
namespace native = host::native;

extern "C" {

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
    if (Enter(Api::PeekMessageA) || lpMsg == nullptr) {
        return FALSE;
    }
    State &s = GetState();
    Event event;
    while (native::PollEvent(&event)) {
        DeliverNativeEvent(event);
    }
    if (s.terminatePending) {
        DeliverTerminate();
    }
    CheckPowerManagement();

    for (std::size_t i = 0; i < s.queue.Size(); ++i) {
        if (!Matches(s.queue.At(i), hWnd, wMsgFilterMin, wMsgFilterMax)) {
            continue;
        }
        *lpMsg = s.queue.At(i);
        if (wRemoveMsg & PM_REMOVE) {
            s.queue.RemoveAt(i);
        }
        return TRUE;
    }
    // WM_QUIT comes only once nothing else is queued, whatever the filter's
    // window; its range must admit it.
    if (s.quitPending && ((wMsgFilterMin == 0 && wMsgFilterMax == 0) ||
                          (WM_QUIT >= wMsgFilterMin && WM_QUIT <= wMsgFilterMax))) {
        MSG quit = {};
        quit.message = WM_QUIT;
        quit.wParam = static_cast<WPARAM>(static_cast<unsigned>(s.quitCode));
        quit.time = native::Ticks();
        *lpMsg = quit;
        if (wRemoveMsg & PM_REMOVE) {
            s.quitPending = false;
        }
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG *lpMsg) {
    if (Enter(Api::TranslateMessage) || lpMsg == nullptr) {
        return FALSE;
    }
    if (lpMsg->message == WM_KEYUP || lpMsg->message == WM_SYSKEYUP) {
        return TRUE;
    }
    if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN) {
        return FALSE;
    }
    if (lpMsg->wParam < 256) {
        const char c = GetState().keyChars[lpMsg->wParam];
        if (c != 0) {
            const UINT message = lpMsg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
            Post(lpMsg->hwnd, message, static_cast<unsigned char>(c), lpMsg->lParam);
        }
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG *lpMsg) {
    if (Enter(Api::DispatchMessageA) || lpMsg == nullptr) {
        return 0;
    }
    return Send(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void WINAPI PostQuitMessage(int nExitCode) {
    if (Enter(Api::PostQuitMessage)) {
        return;
    }
    State &s = GetState();
    s.quitPending = true;
    s.quitCode = nExitCode;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Enter(Api::PostMessageA)) {
        return FALSE;
    }
    // A null window posts to the thread; otherwise the window must exist.
    if (hWnd != nullptr && FindWindow(hWnd) == nullptr) {
        return FALSE;
    }
    return Post(hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Enter(Api::SendMessageA)) {
        return 0;
    }
    return Send(hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Enter(Api::DefWindowProcA)) {
        return 0;
    }
    State &s = GetState();
    switch (Msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the window as the system menu's Close does. Under a
        // window manager that takes Alt+F4 for itself, the key never gets
        // here and its close arrives as SC_CLOSE all the same.
        if (wParam == VK_F4 && (lParam & (LPARAM{1} << 29)) != 0) {
            Send(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The four low bits of a system command are the system's own.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            Send(hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hWnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hWnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hWnd, SW_RESTORE);
            break;
        case SC_SCREENSAVE:
            s.screenSaverDefault = true;
            break;
        case SC_MONITORPOWER:
            s.monitorPowerDefault = true;
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

}  // extern "C"
