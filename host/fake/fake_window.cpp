// fake_window.cpp: the fake desktop's windows. Each remembers its geometry
// and flags, and the operations on it queue the events a window manager would
// send back. Maximise and restore change the flags only: the client size is
// left alone (a test resizes with ResizeEvent).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fake_control.h"
#include "fake_internal.h"
#include "native.h"

namespace host::fake {
namespace {

using native::Event;
using native::EventType;

struct Window {
    WindowState state;
    // The geometry to go back to when fullscreen ends.
    int windowedX = 0, windowedY = 0, windowedWidth = 0, windowedHeight = 0;
};

std::vector<Window> &AllWindows() {
    static std::vector<Window> windows;  // oldest first
    return windows;
}

Window *Find(std::uint32_t id) {
    for (Window &window : AllWindows()) {
        if (window.state.id == id) return &window;
    }
    return nullptr;
}

Event WindowEvent(EventType type, std::uint32_t id) {
    Event event;
    event.type = type;
    event.windowId = id;
    return event;
}

// The new size reaches the window's GL surface and, when it changed and
// `notify` is set, the program as a Resized event.
void SetClientSize(Window &window, int width, int height, bool notify) {
    if (window.state.width == width && window.state.height == height) return;
    window.state.width = width;
    window.state.height = height;
    if (window.state.hasGL) ResizeGLSurface(window.state.id, width, height);
    if (notify) {
        Event event = WindowEvent(EventType::Resized, window.state.id);
        event.width = width;
        event.height = height;
        QueueNativeEvent(event);
    }
}

// One window has the keyboard focus at a time. Queues FocusLost for the
// window that had it when `notify` is set.
void MoveFocusTo(Window &window, bool notify) {
    for (Window &other : AllWindows()) {
        if (&other != &window && other.state.focused) {
            other.state.focused = false;
            if (notify) QueueNativeEvent(WindowEvent(EventType::FocusLost, other.state.id));
        }
    }
    window.state.focused = true;
}

}  // namespace

void ResetWindows() {
    // ResetGL has already destroyed every surface.
    AllWindows().clear();
}

std::uint32_t NewestWindowId() { return AllWindows().empty() ? 0 : AllWindows().back().state.id; }

void ApplyInjectedEvent(const native::Event &event) {
    Window *window = Find(event.windowId);
    if (window == nullptr) return;
    WindowState &state = window->state;
    switch (event.type) {
    case EventType::Resized:
        SetClientSize(*window, event.width, event.height, /*notify=*/false);
        break;
    case EventType::Moved:
        state.x = event.x;
        state.y = event.y;
        break;
    case EventType::Minimized:
        state.minimized = true;
        break;
    case EventType::Maximized:
        state.minimized = false;
        state.maximized = true;
        break;
    case EventType::Restored:
        state.minimized = false;
        state.maximized = false;
        break;
    case EventType::FocusGained:
        MoveFocusTo(*window, /*notify=*/false);
        break;
    case EventType::FocusLost:
        state.focused = false;
        break;
    default:
        break;
    }
}

std::vector<WindowState> Windows() {
    std::vector<WindowState> states;
    for (const Window &window : AllWindows()) states.push_back(window.state);
    return states;
}

int LiveWindows() { return static_cast<int>(AllWindows().size()); }

}  // namespace host::fake

namespace host::native {

bool CreateNativeWindow(const WindowParams &params) {
    if (params.id == 0 || fake::Find(params.id) != nullptr) return false;
    if (params.width < 0 || params.height < 0) return false;
    fake::Window window;
    fake::WindowState &state = window.state;
    state.id = params.id;
    state.title = params.title;
    state.className = params.className;
    state.x = params.x;
    state.y = params.y;
    state.frameX = params.frameX;
    state.frameY = params.frameY;
    state.width = params.width;
    state.height = params.height;
    state.decorated = params.decorated;
    state.resizable = params.resizable;
    state.hasGL = params.pixelFormat != nullptr;
    state.hasIcon = params.hasIcon;
    if (state.hasGL &&
        !fake::AttachGLSurface(params.id, *params.pixelFormat, params.width, params.height)) {
        return false;
    }
    fake::AllWindows().push_back(window);
    return true;
}

void DestroyNativeWindow(std::uint32_t id) {
    fake::Window *window = fake::Find(id);
    if (window == nullptr) return;
    // The display server puts the desktop's mode back when the fullscreen
    // window goes, whether or not the program asked for it.
    if (window->state.fullscreen) fake::SetCurrentMode(nullptr);
    if (window->state.hasGL) fake::DetachGLSurface(id);
    auto &windows = fake::AllWindows();
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [id](const fake::Window &w) { return w.state.id == id; }),
                  windows.end());
}

// The Win32 layer sends the messages of ShowWindow itself, so showing queues
// nothing; a hidden window cannot keep the focus.
void ShowNativeWindow(std::uint32_t id, bool shown) {
    fake::Window *window = fake::Find(id);
    if (window == nullptr) return;
    window->state.shown = shown;
    if (!shown) window->state.focused = false;
}

void MinimizeNativeWindow(std::uint32_t id) {
    fake::Window *window = fake::Find(id);
    if (window == nullptr || window->state.minimized) return;
    window->state.minimized = true;
    fake::QueueNativeEvent(fake::WindowEvent(EventType::Minimized, id));
    if (window->state.focused) {
        window->state.focused = false;
        fake::QueueNativeEvent(fake::WindowEvent(EventType::FocusLost, id));
    }
}

void MaximizeNativeWindow(std::uint32_t id) {
    fake::Window *window = fake::Find(id);
    if (window == nullptr || window->state.maximized) return;
    window->state.minimized = false;
    window->state.maximized = true;
    fake::QueueNativeEvent(fake::WindowEvent(EventType::Maximized, id));
}

void RestoreNativeWindow(std::uint32_t id) {
    fake::Window *window = fake::Find(id);
    if (window == nullptr || (!window->state.minimized && !window->state.maximized)) return;
    window->state.minimized = false;
    window->state.maximized = false;
    fake::QueueNativeEvent(fake::WindowEvent(EventType::Restored, id));
}

void RaiseNativeWindow(std::uint32_t id) {
    fake::Window *window = fake::Find(id);
    if (window == nullptr || window->state.focused) return;
    fake::MoveFocusTo(*window, /*notify=*/true);
    fake::QueueNativeEvent(fake::WindowEvent(EventType::FocusGained, id));
}

void PrepareNativeFullscreen() {}  // nothing to start ahead

bool SetNativeFullscreen(std::uint32_t id, const DisplayMode *mode) {
    fake::Window *window = fake::Find(id);
    if (window == nullptr) return false;
    fake::WindowState &state = window->state;
    if (mode == nullptr) {
        fake::SetCurrentMode(nullptr);
        if (state.fullscreen) {
            state.fullscreen = false;
            state.x = window->windowedX;
            state.y = window->windowedY;
            fake::SetClientSize(*window, window->windowedWidth, window->windowedHeight,
                                /*notify=*/true);
        }
        return true;
    }
    const auto &modes = QueryDisplay().modes;
    bool offered = std::any_of(modes.begin(), modes.end(), [mode](const DisplayMode &m) {
        return m.width == mode->width && m.height == mode->height;
    });
    if (!offered) return false;
    if (!state.fullscreen) {
        window->windowedX = state.x;
        window->windowedY = state.y;
        window->windowedWidth = state.width;
        window->windowedHeight = state.height;
    }
    fake::SetCurrentMode(mode);
    state.fullscreen = true;
    state.x = 0;
    state.y = 0;
    fake::SetClientSize(*window, mode->width, mode->height, /*notify=*/true);
    return true;
}

}  // namespace host::native
