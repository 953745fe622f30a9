// queue.cpp: the thread's message queue: sent and posted messages, the quit
// flag, PeekMessageA (which first delivers the native events, see
// native_events.cpp), key translation, and DefWindowProcA.
#include "win32/state.h"

using host::native::Event;
using host::win32::Api;
using host::win32::Enter;

namespace host::win32 {

namespace {

bool Matches(const MSG &msg, HWND filter, UINT first, UINT last) {
    if (filter != nullptr && msg.hwnd != filter) {
        return false;
    }
    if (first == 0 && last == 0) {
        return true;
    }
    return msg.message >= first && msg.message <= last;
}

}  // namespace

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window *w = WindowFromHandle(hwnd);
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
    // WM_QUIT comes once no queued message matches the filter, whatever the
    // filter's window; its range must admit it.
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
    if (hWnd != nullptr && WindowFromHandle(hWnd) == nullptr) {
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
