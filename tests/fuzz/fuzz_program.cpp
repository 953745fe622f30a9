// fuzz_program.cpp: the libFuzzer targets that run pyramid's WinMain on the
// fake backend, against an arbitrary stream of desktop events and posted
// messages. Built as two targets:
//   fuzz_events  on host_fake_nogl: nothing drawn, OpenGL calls free. It is
//                for the event, message, window, cursor, display-mode and
//                teardown logic, at the speed of that logic.
//   fuzz_gl      (PYRAMID_FUZZ_GL) on host_fake with real OpenGL, one
//                context and small surfaces kept across inputs.
// fuzz_events_planted is fuzz_events again, on a host with a fault planted
// in its message queue (tests/fuzz/CMakeLists.txt).
//
// Every input checks what the host promises whatever happens:
//   - WM_QUIT comes out of PeekMessageA only when no posted message waits;
//   - PeekMessageA leaves the MSG untouched when it returns FALSE;
//   - ChangeDisplaySettingsA(NULL, 0) returns with the desktop's mode back;
//   - every call of the window procedure is for a live window;
//   - a window gets WM_DESTROY then WM_NCDESTROY, once each, and nothing
//     after (WM_NCDESTROY alone when its WM_NCCREATE answered FALSE);
//   - after WinMain: every window created has had that end, no window and
//     no GL context is left, the display mode is the desktop's, and
//     ShowCursor's counter is back at 0, where it started.
// The first three are watched by wrapping PeekMessageA and
// ChangeDisplaySettingsA at link time (--wrap), so the program's own calls
// go through the checks. The window procedure calls are watched by the unit
// tests' lifecycle watch (support/window_lifecycle.h), which wraps
// RegisterClassA and DispatchMessageA the same way.
//
// Input layout:
//   - the first byte answers the start-up question: Yes, No, Escape, or no
//     dialog at all;
//   - the rest is a sequence of operations. Each is a frame-delay byte, an
//     opcode byte and the opcode's arguments. Missing argument bytes read
//     as 0.
// Operations land at frames that only grow and never pass kMaxFrame, so one
// input costs at most a few dozen frames. An operation that makes a platform
// call fail takes effect from the start.
// After the last operation a close request is delivered, so every run ends
// through the program's own shutdown. A poll limit backs that up.
//
// Violations abort, which libFuzzer reports as a crash with the input saved.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_control.h"
#include "native.h"
#include "scene/scene.h"
#include "support/program_globals.h"
#include "support/window_lifecycle.h"
#include "win32/state.h"
#include "window/scene_window.h"

namespace fake = host::fake;
using host::native::Event;
using host::native::EventType;

namespace {

// The last frame an operation may ask for; the close request comes one later.
constexpr int kMaxFrame = 48;
// Far more polls than kMaxFrame frames and every operation need.
constexpr long kPollLimit = 50000;

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t Word() {
        std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }
    std::uint32_t Dword() {
        std::uint32_t low = Word();
        return low | (static_cast<std::uint32_t>(Word()) << 16);
    }
    std::uint64_t Qword() {
        std::uint64_t low = Dword();
        return low | (static_cast<std::uint64_t>(Dword()) << 32);
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// What happens at one frame: a native event, or a message posted to the
// program's window.
struct Action {
    int frame = 0;
    bool posted = false;
    Event event;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct Schedule {
    std::vector<Action> actions;  // in frame order
    std::size_t next = 0;
};

Schedule &Pending() {
    static Schedule schedule;
    return schedule;
}

[[noreturn]] void Violation(const char *what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

Event Native(EventType type) { return fake::SimpleEvent(type); }

// The calls an input may make fail. Left out are:
//   - those whose failure leaves by design what the checks after WinMain
//     look for: a release that fails leaves its object, a failed
//     ShowCursor(TRUE) the pointer hidden, a failed restore the mode
//     switched. The unit tests' failure tables hold the releases and the
//     restore;
//   - those whose failure loses the close that ends the run:
//     PostQuitMessage, DispatchMessageA, DefWindowProcA;
//   - DescribePixelFormat and SendMessageA. The program never calls them, so
//     their failures would only waste inputs.
struct Failure {
    host::win32::Api api;
    int maxSkip;
};
using host::win32::Api;
constexpr Failure kFailures[] = {
    {Api::GetModuleHandleA, 3},  {Api::RegisterClassA, 3},         {Api::LoadIconA, 3},
    {Api::LoadCursorA, 3},       {Api::AdjustWindowRectEx, 3},     {Api::CreateWindowExA, 3},
    {Api::ShowWindow, 3},        {Api::SetForegroundWindow, 3},    {Api::SetFocus, 3},
    {Api::MessageBoxA, 3},       {Api::ChangeDisplaySettingsA, 0}, {Api::GetDC, 3},
    {Api::ChoosePixelFormat, 3}, {Api::SetPixelFormat, 3},         {Api::wglCreateContext, 3},
    {Api::SwapBuffers, 3},       {Api::PeekMessageA, 3},           {Api::TranslateMessage, 3},
    {Api::PostMessageA, 3},
};

// Decodes one operation at `frame`, appending what it asks for.
void DecodeOperation(Reader &in, int frame, std::vector<Action> *out) {
    auto native = [&](const Event &event) {
        Action a;
        a.frame = frame;
        a.event = event;
        out->push_back(a);
    };
    auto post = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        Action a;
        a.frame = frame;
        a.posted = true;
        a.message = message;
        a.wParam = wParam;
        a.lParam = lParam;
        out->push_back(a);
    };
    const std::uint8_t op = in.Byte();
    switch (op % 21) {
    case 0:
        native(fake::KeyEvent(in.Byte(), true));
        break;
    case 1:
        native(fake::KeyEvent(in.Byte(), false));
        break;
    case 2:
        native(fake::KeyEvent(in.Byte(), true, /*repeat=*/true));
        break;
    case 3: {
        // The whole 16-bit range X11 carries; the fake renders at most
        // a small surface of it (fuzz_gl) or nothing (fuzz_events).
        const int w = in.Word();
        native(fake::ResizeEvent(w, in.Word()));
        break;
    }
    case 4:
        native(Native(EventType::Minimized));
        break;
    case 5:
        native(Native(EventType::Restored));
        break;
    case 6:
        native(Native(EventType::Maximized));
        break;
    case 7:
        native(Native(EventType::FocusGained));
        break;
    case 8:
        native(Native(EventType::FocusLost));
        break;
    case 9: {
        Event e = Native(EventType::Moved);
        e.x = static_cast<std::int16_t>(in.Word());
        e.y = static_cast<std::int16_t>(in.Word());
        native(e);
        break;
    }
    case 10: {
        // A storm: up to 64 window-state changes delivered together.
        static constexpr EventType kStorm[] = {EventType::Minimized, EventType::Restored,
                                               EventType::Maximized, EventType::FocusGained,
                                               EventType::FocusLost};
        const int count = in.Byte() % 65;
        for (int i = 0; i < count; ++i) {
            native(Native(kStorm[in.Byte() % 5]));
        }
        break;
    }
    case 11:
        native(Native(EventType::CloseRequest));
        break;
    case 12:
        native(Native(EventType::Terminate));
        break;
    case 13: {
        // Key codes from the whole 32-bit range, 256 and above included.
        const WPARAM w = in.Dword();
        post(WM_KEYDOWN, w, static_cast<LPARAM>(in.Dword()));
        break;
    }
    case 14: {
        const WPARAM w = in.Dword();
        post(WM_KEYUP, w, static_cast<LPARAM>(in.Dword()));
        break;
    }
    case 15: {
        const WPARAM w = in.Dword();
        post(WM_SIZE, w, static_cast<LPARAM>(in.Qword()));
        break;
    }
    case 16: {
        const WPARAM w = in.Dword();
        post(WM_ACTIVATE, w, static_cast<LPARAM>(in.Qword()));
        break;
    }
    case 17: {
        const WPARAM w = static_cast<WPARAM>(in.Qword());
        post(WM_SYSCOMMAND, w, static_cast<LPARAM>(in.Qword()));
        break;
    }
    case 18:
        post(WM_CLOSE, 0, 0);
        break;
    case 19: {
        const UINT message = in.Dword();
        const WPARAM w = static_cast<WPARAM>(in.Qword());
        post(message, w, static_cast<LPARAM>(in.Qword()));
        break;
    }
    case 20: {
        // A platform call failing, from the start: one of the calls that
        // acquire or deliver, after 0 to 3 calls of it have worked.
        const Failure &f = kFailures[in.Byte() % (sizeof kFailures / sizeof kFailures[0])];
        fake::FailAfter(f.api, in.Byte() % (f.maxSkip + 1));
        break;
    }
    }
}

// Runs, one shot each, every action whose frame has come.
void Pump(int framesPresented) {
    Schedule &s = Pending();
    while (s.next < s.actions.size() && s.actions[s.next].frame <= framesPresented) {
        const Action &a = s.actions[s.next++];
        if (a.posted) {
            // A thread's WM_QUIT comes from PostQuitMessage alone (see the
            // check in PeekMessageA).
            if (hWnd == nullptr && a.message == WM_QUIT) continue;
            PostMessageA(hWnd, a.message, a.wParam, a.lParam);
        } else {
            fake::Inject(a.event);
        }
    }
}

}  // namespace

// ---- The host's promises, checked on every call ---------------------------------

extern "C" {

BOOL WINAPI __real_PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove);
LONG WINAPI __real_ChangeDisplaySettingsA(DEVMODEA *mode, DWORD flags);

BOOL WINAPI __wrap_PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    MSG before = {};
    if (msg != nullptr) before = *msg;
    const BOOL got = __real_PeekMessageA(msg, hwnd, min, max, remove);
    if (msg == nullptr) return got;
    if (!got && std::memcmp(&before, msg, sizeof before) != 0) {
        Violation("PeekMessageA changed the MSG and returned FALSE");
    }
    // WM_QUIT may also be posted like any message (the fuzzer posts it to
    // the window), and then comes in its turn; only PostQuitMessage's, for
    // no window, must wait for an empty queue.
    if (got && msg->message == WM_QUIT && msg->hwnd == nullptr && hwnd == nullptr && min == 0 &&
        max == 0 && host::win32::GetState().queue.Size() != 0) {
        Violation("WM_QUIT came out of PeekMessageA while posted messages waited");
    }
    return got;
}

// Win32 gives the desktop's mode back here and nowhere else: destroying the
// fullscreen window leaves the display switched. The fake, like SDL under
// it, gives the mode back when that window goes. So a restore that did
// nothing would be hidden by the DestroyWindow that follows it. The mode is
// therefore checked as the call returns, on the fake's display and in the
// Win32 layer's own record.
LONG WINAPI __wrap_ChangeDisplaySettingsA(DEVMODEA *mode, DWORD flags) {
    const LONG result = __real_ChangeDisplaySettingsA(mode, flags);
    if (mode == nullptr && flags == 0 && result == DISP_CHANGE_SUCCESSFUL &&
        (fake::CurrentMode() != nullptr || host::win32::GetState().displaySwitched)) {
        Violation("ChangeDisplaySettingsA(NULL, 0) succeeded with the display still switched");
    }
    return result;
}

}  // extern "C"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    testing_support::SetLifecycleViolationHandler(
        [](const std::string &what) { Violation(what.c_str()); });
#ifdef PYRAMID_FUZZ_GL
    // Mesa's surfaceless platform, as the unit tests run it, on this thread
    // alone (llvmpipe's own threads cost more than they give at this size),
    // with one context and a few 16x16 surfaces for the whole run.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    fake::KeepGLAcrossResets(true);
    fake::SetSurfaceSideLimit(16);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fake::Reset();
    testing_support::ResetProgramGlobals();
    testing_support::WatchedWindows().Clear();
    fake::SetRecording(false);

    Reader in(data, size);
    static const char *const kAnswers[] = {"Yes", "No", fake::kEscape, fake::kNoDialog};
    fake::QueueAnswer(kAnswers[in.Byte() % 4]);

    Schedule &s = Pending();
    s = Schedule{};
    int frame = 1;
    while (!in.AtEnd()) {
        frame += in.Byte() % 8;
        if (frame > kMaxFrame) frame = kMaxFrame;
        DecodeOperation(in, frame, &s.actions);
    }
    Action close;
    close.frame = frame + 1;
    close.event = fake::SimpleEvent(EventType::CloseRequest);
    s.actions.push_back(close);

    fake::SetPumpHook(Pump);
    fake::SetPollLimit(kPollLimit);
    testing_support::RunWinMain(GetModuleHandleA(nullptr));

    if (fake::PollLimitHit()) Violation("the loop did not end on the close request");
    if (const std::string what = testing_support::WatchedWindows().Unfinished(); !what.empty()) {
        Violation(what.c_str());
    }
    if (fake::LiveWindows() != 0) Violation("a native window is left after WinMain");
    if (fake::LiveContexts() != 0) Violation("a GL context is left after WinMain");
    if (fake::CurrentMode() != nullptr) Violation("the display mode is not restored");
    // The fake's mode came back with the window whether or not the program
    // asked; the Win32 layer's record says whether it did, as Windows would
    // show it: still switched after the window is gone.
    if (host::win32::GetState().displaySwitched) {
        Violation(
            "the display is left switched: ChangeDisplaySettingsA(NULL, 0) never restored it");
    }
    if (!fake::CursorVisible()) Violation("the pointer is left hidden");
    const int cursorCount = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    if (cursorCount != 0) Violation("ShowCursor's counter is not back at 0");

    fake::SetPumpHook(nullptr);
    fake::Reset();
    return 0;
}
