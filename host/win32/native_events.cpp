// native_events.cpp: the backend's events as Win32 messages.
//   - keys: posted to the focus window as WM_KEYDOWN/WM_KEYUP, or their
//     system forms;
//   - focus, size and position changes: applied to the window, with its
//     messages;
//   - a close request: SC_CLOSE;
//   - a terminate request: WM_CLOSE to every window.
#include "win32/state.h"

using host::native::Event;
using host::native::EventType;

namespace host::win32 {

namespace {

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
    const UINT message =
        system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    Post(ToHandle(*w), message, event.key.vk, KeyMessageLParam(event.key, down, alt));
}

}  // namespace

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
            Send(HandleOfId(id), WM_CLOSE, 0, 0);
        }
    }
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
            Send(HandleOfId(id), WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        break;
    case EventType::Terminate:
        DeliverTerminate();
        break;
    case EventType::None:
        break;
    }
}

}  // namespace host::win32
