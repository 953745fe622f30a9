// fuzz_events.cpp: a libFuzzer target that runs pyramid's WinMain on the fake
// backend against an arbitrary stream of desktop events and posted messages,
// and checks that every run ends with the desktop given back: no window, no
// GL context, the desktop's display mode and a visible pointer.
//
// Input layout: the first byte answers the start-up question (Yes, No,
// Escape, or no dialog at all); the rest is a sequence of operations, each an
// opcode byte, a frame-delay byte and the opcode's arguments. Operations land
// at frames that only grow and never pass kMaxFrame, so one input costs at
// most a few dozen llvmpipe frames. Missing argument bytes read as 0. After
// the last operation a close request is delivered, so every run ends through
// the program's own shutdown; a poll limit backs that up.
//
// Violations abort, which libFuzzer reports as a crash with the input saved.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_control.h"
#include "native.h"
#include "scene/scene.h"
#include "support/program_globals.h"
#include "window/scene_window.h"

namespace fake = host::fake;
using host::native::Event;
using host::native::EventType;

namespace {

// The last frame an operation may ask for; the close request comes one later.
constexpr int kMaxFrame = 48;
// Native resizes the fake turns into pbuffers of that size; llvmpipe draws
// every frame at it, so the area that is actually rendered is capped (see
// NativeSize).
constexpr long kMaxRenderedArea = 256L * 256L;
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
    std::fprintf(stderr, "fuzz_events: %s\n", what);
    std::abort();
}

// A native client size from 16 bits each way, the range X11 carries. The
// fake makes its pbuffer at the client size whatever it is, and llvmpipe
// allocates it in full: 16385x16385 takes 1.7 GB and a third of a second per
// frame, 65535x65535 fails inside Mesa and then crashes it on a read-back.
// So sizes of a larger area than kMaxRenderedArea are folded into a small
// one here; 0x0 and thin extremes such as 65535x1 pass unchanged, and the
// full range reaches the program through posted WM_SIZE messages.
void NativeSize(std::uint16_t rawWidth, std::uint16_t rawHeight, int *width, int *height) {
    int w = rawWidth, h = rawHeight;
    if (static_cast<long>(w) * h > kMaxRenderedArea) {
        w %= 257;
        h %= 257;
    }
    *width = w;
    *height = h;
}

Event Native(EventType type) { return fake::SimpleEvent(type); }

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
    switch (op % 20) {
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
            int w = 0, h = 0;
            std::uint16_t rw = in.Word();
            NativeSize(rw, in.Word(), &w, &h);
            native(fake::ResizeEvent(w, h));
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
    }
}

// Runs, one shot each, every action whose frame has come.
void Pump(int framesPresented) {
    Schedule &s = Pending();
    while (s.next < s.actions.size() && s.actions[s.next].frame <= framesPresented) {
        const Action &a = s.actions[s.next++];
        if (a.posted) {
            PostMessageA(hWnd, a.message, a.wParam, a.lParam);
        } else {
            fake::Inject(a.event);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Mesa's surfaceless platform, as the unit tests run it.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fake::Reset();
    testing_support::ResetProgramGlobals();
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
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);

    if (fake::PollLimitHit()) Violation("the loop did not end on the close request");
    if (fake::LiveWindows() != 0) Violation("a native window is left after WinMain");
    if (fake::LiveContexts() != 0) Violation("a GL context is left after WinMain");
    if (fake::CurrentMode() != nullptr) Violation("the display mode is not restored");
    if (!fake::CursorVisible()) Violation("the pointer is left hidden");

    fake::SetPumpHook(nullptr);
    fake::Reset();
    return 0;
}
