// window_lifecycle.h: the window-lifecycle oracle of the unit tests and the
// fuzzer, and the watch that feeds it every window of the executable.
//
// Win32 ends every window the same way: WM_DESTROY, then WM_NCDESTROY, each
// once, and nothing after. Two cases differ:
//   - a window whose WM_NCCREATE answered FALSE gets WM_NCDESTROY alone;
//   - one whose WM_CREATE answered -1 is destroyed as DestroyWindow
//     destroys it.
// WindowLifecycle checks a stream of window procedure calls against that.
//
// The watch wraps RegisterClassA and DispatchMessageA at link time. The
// target links test_window_lifecycle, which adds -Wl,--wrap for both.
// Each window procedure registered gets a watching one in front of it, so
// the program's windows and the tests' own are watched alike. The watch:
//   - tells the oracle every call, except that a message taken from the
//     queue and dispatched is not a lifecycle message, whatever its number
//     (a program may post WM_DESTROY);
//   - checks that the procedure is called for a live window only.
// Violations go to a handler. By default it prints and aborts.
//
// A window destroyed without messages (ShutdownProcess, the fake's Reset)
// is not seen ending: Unfinished names it, and Clear forgets it.
#ifndef PYRAMID_TESTS_SUPPORT_WINDOW_LIFECYCLE_H
#define PYRAMID_TESTS_SUPPORT_WINDOW_LIFECYCLE_H

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

class WindowLifecycle {
public:
    void Clear();
    // A call of a window procedure about to be made: `sent` by the host (as
    // SendMessageA would), or dispatched from the queue. Returns what is
    // wrong with it, empty when nothing is.
    std::string Calling(HWND hwnd, UINT message, bool sent);
    // The procedure's answer to a sent message (WM_NCCREATE's decides which
    // end the window is due).
    void Answered(HWND hwnd, UINT message, LRESULT result);
    // Empty when every window seen has ended as Win32 ends one; otherwise
    // names the first that has not, and what it lacks.
    std::string Unfinished() const;
    // Calls seen since Clear, sent or dispatched.
    std::size_t Calls() const { return calls_; }

private:
    struct Life {
        HWND hwnd = nullptr;
        bool refused = false;     // WM_NCCREATE answered FALSE
        bool destroying = false;  // WM_DESTROY came
        bool ended = false;       // WM_NCDESTROY came
    };
    Life &Find(HWND hwnd);

    std::vector<Life> lives_;
    std::size_t calls_ = 0;
};

// The oracle the watch feeds. A test clears it when it starts.
WindowLifecycle &WatchedWindows();

// Where the watch reports a violation (null: print it and abort).
using LifecycleViolationHandler = void (*)(const std::string &what);
void SetLifecycleViolationHandler(LifecycleViolationHandler handler);

}  // namespace testing_support

#endif  // PYRAMID_TESTS_SUPPORT_WINDOW_LIFECYCLE_H
