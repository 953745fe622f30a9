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
#include "win32/us_keyboard.h"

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

// A key as a US keyboard reports it (the left one of a pair); a code no key
// reports gets scan code 0.
void DescribeKey(std::uint8_t vk, native::KeyInfo *key) {
    key->vk = vk;
    if (const win32::UsKey *us = win32::UsKeyForVk(vk)) {
        key->scanCode = us->scan;
        key->extended = us->extended;
    }
    key->character = win32::DefaultKeyChar(vk);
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
