// web_events.cpp: the page's events, as the backend's events.
// The page (web_page.js) queues each window event and key it sees; keys come
// as the USB HID usage of the key's position (KeyboardEvent.code), which the
// US keyboard table turns into what Win32 reports.
#include <emscripten.h>

#include "native.h"
#include "win32/us_keyboard.h"

namespace {

// The fields of one queued event, in the order web_page.js writes them.
enum Field { kType, kWindow, kWidth, kHeight, kUsage, kRepeat, kFieldCount };

EM_JS(int, PageTakeEvent, (int *fields), {
    const event = PyramidPage.takeEvent();
    if (!event) return 0;
    const values =
        [ event.type, event.window, event.width, event.height, event.usage, event.repeat ];
    for (let i = 0; i < values.length; ++i) HEAP32[(fields >> 2) + i] = values[i] | 0;
    return 1;
});

}  // namespace

namespace host::native {

bool PollEvent(Event *event) {
    int fields[kFieldCount] = {};
    while (PageTakeEvent(fields)) {
        Event taken;
        taken.type = static_cast<EventType>(fields[kType]);
        taken.windowId = static_cast<std::uint32_t>(fields[kWindow]);
        taken.width = fields[kWidth];
        taken.height = fields[kHeight];
        if (taken.type == EventType::KeyDown || taken.type == EventType::KeyUp) {
            const win32::UsKey *key =
                win32::UsKeyAtUsage(static_cast<std::uint16_t>(fields[kUsage]));
            if (key == nullptr) {
                continue;  // a key Win32 has no code for
            }
            taken.key.vk = key->vk;
            taken.key.scanCode = key->scan;
            taken.key.extended = key->extended;
            taken.key.repeat = fields[kRepeat] != 0;
            taken.key.character = win32::DefaultKeyChar(key->vk);
        }
        *event = taken;
        return true;
    }
    return false;
}

}  // namespace host::native
