// window_lifecycle.cpp: the window-lifecycle oracle, and the watch over
// RegisterClassA and DispatchMessageA that feeds it (see the header).
#include "support/window_lifecycle.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace testing_support {

namespace {

std::string WindowName(HWND hwnd) {
    // Room for the longest text: 7 characters of "window ", 0x, 16 hex digits and the terminator
    // make 26.
    char text[32];
    std::snprintf(text, sizeof text, "window %#lx",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hwnd)));
    return text;
}

std::string MessageName(UINT message) {
    switch (message) {
    case WM_NCCREATE:
        return "WM_NCCREATE";
    case WM_CREATE:
        return "WM_CREATE";
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_NCDESTROY:
        return "WM_NCDESTROY";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "message %#x", message);
        return text;
    }
    }
}

}  // namespace

void WindowLifecycle::Clear() {
    lives_.clear();
    calls_ = 0;
}

// Adds a blank record the first time a handle is seen. A record outlives its window until Clear,
// which is how a call after WM_NCDESTROY is recognised. The reference holds only until the next
// new handle, since push_back may move the records.
WindowLifecycle::Life &WindowLifecycle::Find(HWND hwnd) {
    for (Life &life : lives_) {
        if (life.hwnd == hwnd) {
            return life;
        }
    }
    Life life;
    life.hwnd = hwnd;
    lives_.push_back(life);
    return lives_.back();
}

std::string WindowLifecycle::Calling(HWND hwnd, UINT message, bool sent) {
    ++calls_;
    Life &life = Find(hwnd);
    // Tested before `sent`, so even a message dispatched from the queue is reported once the
    // window has ended.
    if (life.ended) {
        return WindowName(hwnd) + ": " + MessageName(message) + " after WM_NCDESTROY";
    }
    if (!sent) {
        return {};
    }
    if (message == WM_DESTROY) {
        // Returns with `destroying` still false; the WM_NCDESTROY that follows is accepted because
        // of `refused`.
        if (life.refused) {
            return WindowName(hwnd) + ": WM_DESTROY after WM_NCCREATE answered FALSE";
        }
        if (life.destroying) {
            return WindowName(hwnd) + ": WM_DESTROY twice";
        }
        life.destroying = true;
    } else if (message == WM_NCDESTROY) {
        // Set before the order is checked, so that a window reported here counts as ended and
        // Unfinished does not name it again.
        life.ended = true;
        if (!life.destroying && !life.refused) {
            return WindowName(hwnd) + ": WM_NCDESTROY before WM_DESTROY";
        }
    }
    return {};
}

// Looks the record up afresh: the procedure may have created windows since Calling, and so moved
// the records.
void WindowLifecycle::Answered(HWND hwnd, UINT message, LRESULT result) {
    if (message == WM_NCCREATE && result == FALSE) {
        Find(hwnd).refused = true;
    }
}

std::string WindowLifecycle::Unfinished() const {
    for (const Life &life : lives_) {
        if (life.ended) {
            continue;
        }
        if (life.destroying) {
            return WindowName(life.hwnd) + ": WM_DESTROY but no WM_NCDESTROY";
        }
        return WindowName(life.hwnd) + (life.refused
                                            ? ": WM_NCCREATE answered FALSE, but no WM_NCDESTROY"
                                            : ": neither WM_DESTROY nor WM_NCDESTROY");
    }
    return {};
}

WindowLifecycle &WatchedWindows() {
    static WindowLifecycle lifecycle;
    return lifecycle;
}

namespace {

LifecycleViolationHandler g_handler = nullptr;

// Returns when a handler is set, so callers must be able to carry on after a violation.
void Report(const std::string &what) {
    if (g_handler != nullptr) {
        g_handler(what);
        return;
    }
    std::fprintf(stderr, "window lifecycle: %s\n", what.c_str());
    std::abort();
}

// The message DispatchMessageA is handing to a procedure, until one takes it.
const MSG *g_dispatching = nullptr;

// One watching procedure per procedure registered: a class's procedure is
// all a window procedure call carries, so each needs its own front. The
// tests and the program register a handful between them.
constexpr std::size_t kWatchedProcs = 8;
// Filled from the front and never emptied; the first null marks the end of the used slots.
WNDPROC g_registered[kWatchedProcs] = {};

LRESULT Watch(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Take a posted WM_DESTROY whose procedure calls DestroyWindow: the first call matches the
    // dispatched message and leaves the record alone, while the WM_DESTROY sent from inside finds
    // g_dispatching null and counts as the real one.
    const bool dispatched = g_dispatching != nullptr && g_dispatching->hwnd == hwnd &&
                            g_dispatching->message == message;
    g_dispatching = nullptr;  // whatever the procedure sends in turn is sent
    if (!IsWindow(hwnd)) {
        Report(WindowName(hwnd) +
               ": the window procedure was called for a window that is not live");
    }
    WindowLifecycle &lifecycle = WatchedWindows();
    if (std::string what = lifecycle.Calling(hwnd, message, !dispatched); !what.empty()) {
        Report(what);
    }
    const LRESULT result = proc(hwnd, message, wParam, lParam);
    // A posted WM_NCCREATE answered with 0 must not mark the window as refused.
    if (!dispatched) {
        lifecycle.Answered(hwnd, message, result);
    }
    return result;
}

template <std::size_t I>
LRESULT CALLBACK Watched(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Watch(g_registered[I], hwnd, message, wParam, lParam);
}

template <std::size_t... I>
constexpr std::array<WNDPROC, sizeof...(I)> WatchedTable(std::index_sequence<I...>) {
    return {Watched<I>...};
}
constexpr std::array<WNDPROC, kWatchedProcs> kWatched =
    WatchedTable(std::make_index_sequence<kWatchedProcs>());

// The watching procedure in front of `proc`, or null when all are taken.
WNDPROC WatchedFront(WNDPROC proc) {
    // A procedure registered for several classes shares one front, as its slot is met before any
    // free one.
    for (std::size_t i = 0; i < kWatchedProcs; ++i) {
        if (g_registered[i] == proc || g_registered[i] == nullptr) {
            g_registered[i] = proc;
            return kWatched[i];
        }
    }
    return nullptr;
}

}  // namespace

void SetLifecycleViolationHandler(LifecycleViolationHandler handler) { g_handler = handler; }

}  // namespace testing_support

extern "C" {

ATOM WINAPI __real_RegisterClassA(const WNDCLASSA *wc);
LRESULT WINAPI __real_DispatchMessageA(const MSG *msg);

ATOM WINAPI __wrap_RegisterClassA(const WNDCLASSA *wc) {
    // Passed on untouched: a null procedure would match a free slot and be given a front that
    // calls null.
    if (wc == nullptr || wc->lpfnWndProc == nullptr) {
        return __real_RegisterClassA(wc);
    }
    // The caller's structure is const, so the front goes into a copy.
    WNDCLASSA watched = *wc;
    watched.lpfnWndProc = testing_support::WatchedFront(wc->lpfnWndProc);
    if (watched.lpfnWndProc == nullptr) {
        testing_support::Report("more window procedures registered than the watch has fronts for");
        // Reached only if the handler returns; the class then works, but unwatched.
        return __real_RegisterClassA(wc);
    }
    return __real_RegisterClassA(&watched);
}

// Dispatches can nest, as when a procedure runs its own message loop, so the previous value is put
// back. This also drops `msg` when no watched procedure took it, so the pointer never outlasts the
// call.
LRESULT WINAPI __wrap_DispatchMessageA(const MSG *msg) {
    const MSG *outer = std::exchange(testing_support::g_dispatching, msg);
    const LRESULT result = __real_DispatchMessageA(msg);
    testing_support::g_dispatching = outer;
    return result;
}

}  // extern "C"
