// fake_events.cpp: the fake desktop's event queue: events a test injects,
// events held back until enough frames were presented, the pump hook, the
// poll limit, and the builders of plausible events.
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "fake_control.h"
#include "fake_internal.h"
#include "native.h"
#include "windows.h"

namespace host::fake {
namespace {

using native::Event;
using native::EventType;

struct Queued {
    Event event;
    bool injected = false;  // from a test: resolve the window and apply it on delivery
};

struct Delayed {
    int frames = 0;
    Event event;
};

struct EventState {
    std::deque<Queued> queue;
    std::vector<Delayed> delayed;  // in injection order
    std::function<void(int)> pumpHook;
    bool inPumpHook = false;
    long pollLimit = 0;  // 0: no limit
    long polls = 0;      // PollEvent calls since the limit was set
    bool pollLimitHit = false;
};

EventState &Events() {
    static EventState state;
    return state;
}

struct KeyFacts {
    std::uint8_t vk;
    std::uint8_t scanCode;
    bool extended;
    char character;
};

// Set-1 scan codes of the keys programs commonly look at; the rest report 0.
constexpr KeyFacts kKeys[] = {
    {VK_ESCAPE, 0x01, false, 0x1B},
    {VK_BACK, 0x0E, false, 0x08},
    {VK_TAB, 0x0F, false, 0x09},
    {VK_RETURN, 0x1C, false, 0x0D},
    {VK_SPACE, 0x39, false, ' '},
    {VK_SHIFT, 0x2A, false, 0},
    {VK_LSHIFT, 0x2A, false, 0},
    {VK_RSHIFT, 0x36, false, 0},
    {VK_CONTROL, 0x1D, false, 0},
    {VK_LCONTROL, 0x1D, false, 0},
    {VK_RCONTROL, 0x1D, true, 0},
    {VK_MENU, 0x38, false, 0},
    {VK_LMENU, 0x38, false, 0},
    {VK_RMENU, 0x38, true, 0},
    {VK_PAUSE, 0x45, false, 0},
    {VK_CAPITAL, 0x3A, false, 0},
    {VK_PRIOR, 0x49, true, 0},
    {VK_NEXT, 0x51, true, 0},
    {VK_END, 0x4F, true, 0},
    {VK_HOME, 0x47, true, 0},
    {VK_LEFT, 0x4B, true, 0},
    {VK_UP, 0x48, true, 0},
    {VK_RIGHT, 0x4D, true, 0},
    {VK_DOWN, 0x50, true, 0},
    {VK_INSERT, 0x52, true, 0},
    {VK_DELETE, 0x53, true, 0},
    {VK_F1, 0x3B, false, 0},
    {VK_F1 + 1, 0x3C, false, 0},
    {VK_F1 + 2, 0x3D, false, 0},
    {VK_F1 + 3, 0x3E, false, 0},
    {VK_F1 + 4, 0x3F, false, 0},
    {VK_F1 + 5, 0x40, false, 0},
    {VK_F1 + 6, 0x41, false, 0},
    {VK_F1 + 7, 0x42, false, 0},
    {VK_F1 + 8, 0x43, false, 0},
    {VK_F1 + 9, 0x44, false, 0},
    {VK_F1 + 10, 0x57, false, 0},
    {VK_F12, 0x58, false, 0},
};

// Scan codes of 'A'..'Z' and of '0'..'9' on a US keyboard.
constexpr std::uint8_t kLetterScanCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
constexpr std::uint8_t kDigitScanCodes[10] = {0x0B, 0x02, 0x03, 0x04, 0x05,
                                              0x06, 0x07, 0x08, 0x09, 0x0A};

void DescribeKey(std::uint8_t vk, native::KeyInfo *key) {
    key->vk = vk;
    if (vk >= 'A' && vk <= 'Z') {
        key->scanCode = kLetterScanCodes[vk - 'A'];
        key->character = static_cast<char>(vk - 'A' + 'a');
        return;
    }
    if (vk >= '0' && vk <= '9') {
        key->scanCode = kDigitScanCodes[vk - '0'];
        key->character = static_cast<char>(vk);
        return;
    }
    for (const KeyFacts &facts : kKeys) {
        if (facts.vk == vk) {
            key->scanCode = facts.scanCode;
            key->extended = facts.extended;
            key->character = facts.character;
            return;
        }
    }
}

void Enqueue(const Event &event, bool injected) { Events().queue.push_back({event, injected}); }

}  // namespace

void ResetEvents() { Events() = EventState{}; }

void QueueNativeEvent(const native::Event &event) { Enqueue(event, /*injected=*/false); }

void OnFramePresented(int frames) {
    auto &delayed = Events().delayed;
    std::vector<Delayed> waiting;
    for (const Delayed &entry : delayed) {
        if (frames >= entry.frames) {
            Enqueue(entry.event, /*injected=*/true);
        } else {
            waiting.push_back(entry);
        }
    }
    delayed = std::move(waiting);
}

native::Event KeyEvent(std::uint8_t vk, bool down, bool repeat) {
    Event event;
    event.type = down ? EventType::KeyDown : EventType::KeyUp;
    DescribeKey(vk, &event.key);
    event.key.repeat = repeat;
    return event;
}

native::Event ResizeEvent(int width, int height) {
    Event event;
    event.type = EventType::Resized;
    event.width = width;
    event.height = height;
    return event;
}

native::Event SimpleEvent(native::EventType type) {
    Event event;
    event.type = type;
    return event;
}

void Inject(const native::Event &event) { Enqueue(event, /*injected=*/true); }

void InjectAfterFrames(int frames, const native::Event &event) {
    if (FramesPresented() >= frames) {
        Inject(event);
        return;
    }
    Events().delayed.push_back({frames, event});
}

void SetPumpHook(std::function<void(int framesPresented)> hook) {
    Events().pumpHook = std::move(hook);
}

void SetPollLimit(long polls) {
    Events().pollLimit = polls > 0 ? polls : 0;
    Events().polls = 0;
    Events().pollLimitHit = false;
}

bool PollLimitHit() { return Events().pollLimitHit; }

}  // namespace host::fake

namespace host::native {

bool PollEvent(Event *event) {
    auto &events = fake::Events();
    fake::AdvanceTicksForPoll();
    if (events.pollLimit > 0 && !events.pollLimitHit && events.polls >= events.pollLimit) {
        events.pollLimitHit = true;
        events.pumpHook = nullptr;  // a runaway hook must not keep the loop alive
        fake::Inject(fake::SimpleEvent(EventType::Terminate));
        fake::Inject(fake::SimpleEvent(EventType::CloseRequest));
    }
    ++events.polls;
    // A hook that polls itself must not run itself again.
    if (events.queue.empty() && events.pumpHook && !events.inPumpHook) {
        events.inPumpHook = true;
        auto hook = events.pumpHook;  // the hook may replace itself
        hook(fake::FramesPresented());
        events.inPumpHook = false;
    }
    if (events.queue.empty()) return false;
    fake::Queued next = events.queue.front();
    events.queue.pop_front();
    if (next.injected) {
        if (next.event.windowId == 0 && next.event.type != EventType::Terminate) {
            next.event.windowId = fake::NewestWindowId();
        }
        fake::ApplyInjectedEvent(next.event);
    }
    if (event != nullptr) *event = next.event;
    return true;
}

}  // namespace host::native
