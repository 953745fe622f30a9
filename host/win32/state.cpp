// state.cpp: the Win32 layer's state, its handle tables, the posted-message
// ring, and process end.
#include "win32/state.h"

#include <utility>

#include "win32/reset.h"

namespace host::win32 {

namespace {

constexpr std::uintptr_t kDCTag = 0xDC;
constexpr std::uintptr_t kContextTag = 0x6C;

}  // namespace

namespace {

State FreshState() {
    // The default table once per process: a run of many short programs (the
    // fuzz targets) resets often.
    static const std::array<char, 256> kDefaultKeyChars = [] {
        std::array<char, 256> chars = {};
        for (int vk = 0; vk < 256; ++vk) {
            chars[vk] = DefaultKeyChar(static_cast<std::uint8_t>(vk));
        }
        return chars;
    }();
    State s;
    s.keyChars = kDefaultKeyChars;
    return s;
}

}  // namespace

State &GetState() {
    static State state = FreshState();
    return state;
}

Window *FindWindowById(std::uint32_t id) {
    State &s = GetState();
    const std::uint32_t slot = (id & 0xFFFFu);
    if (slot == 0 || slot > s.windows.size()) {
        return nullptr;
    }
    Window *w = s.windows[slot - 1].get();
    if (w == nullptr || !w->alive || w->id != id) {
        return nullptr;
    }
    return w;
}

Window *WindowFromHandle(HWND hwnd) {
    const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
    if (value == 0 || value > 0xFFFFFFFFu) {
        return nullptr;
    }
    return FindWindowById(static_cast<std::uint32_t>(value));
}

HDC DCForWindow(const Window &w) {
    return reinterpret_cast<HDC>((std::uintptr_t{w.id} << 8) | kDCTag);
}

Window *WindowForDC(HDC hdc) {
    const auto value = reinterpret_cast<std::uintptr_t>(hdc);
    if ((value & 0xFF) != kDCTag || (value >> 8) > 0xFFFFFFFFu) {
        return nullptr;
    }
    return FindWindowById(static_cast<std::uint32_t>(value >> 8));
}

// An HGLRC: the tag in the low byte, then the slot (16 bits, from 1), then
// the slot's generation: 16 bits where a pointer has 64, the 8 that fit where
// it has 32 (the web build), so that a stale handle is told apart until its
// slot has been reused that many times.
constexpr std::uint64_t kGenerationMask = sizeof(std::uintptr_t) >= 8 ? 0xFFFF : 0xFF;

HGLRC ContextHandle(std::size_t slot) {
    const Context &c = GetState().contexts[slot];
    const std::uint64_t value =
        ((c.generation & kGenerationMask) << 24) | (std::uint64_t{slot + 1} << 8) | kContextTag;
    return reinterpret_cast<HGLRC>(static_cast<std::uintptr_t>(value));
}

Context *FindContext(HGLRC hglrc) {
    const std::uint64_t value = reinterpret_cast<std::uintptr_t>(hglrc);
    if ((value & 0xFF) != kContextTag || (value >> 24) > kGenerationMask) {
        return nullptr;
    }
    State &s = GetState();
    const std::uint64_t slot = (value >> 8) & 0xFFFF;
    if (slot == 0 || slot > s.contexts.size()) {
        return nullptr;
    }
    Context &c = s.contexts[slot - 1];
    if (c.nativeId == 0 || (c.generation & kGenerationMask) != (value >> 24)) {
        return nullptr;
    }
    return &c;
}

void FreeContext(Context &c) {
    c.nativeId = 0;
    c.pixelFormat = 0;
    ++c.generation;
}

bool MessageRing::Push(const MSG &msg) {
    if (count_ == kCapacity) {
        return false;
    }
    if (slots_.empty()) {
        slots_.resize(kCapacity);
    }
    slots_[(head_ + count_) % kCapacity] = msg;
    ++count_;
    return true;
}

void MessageRing::RemoveAt(std::size_t i) {
    for (std::size_t j = i; j + 1 < count_; ++j) {
        At(j) = At(j + 1);
    }
    --count_;
    if (i == 0 && count_ == 0) {
        head_ = 0;
    }
}

void MessageRing::RemoveWindow(HWND hwnd) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        if (At(i).hwnd != hwnd) {
            At(kept++) = At(i);
        }
    }
    count_ = kept;
}

void MessageRing::Clear() {
    head_ = 0;
    count_ = 0;
}

void ReleaseWindowSilently(Window &w) {
    State &s = GetState();
    if (s.currentDC == DCForWindow(w)) {
        native::MakeGLCurrent(0, 0);
        s.currentDC = nullptr;
        s.currentContext = nullptr;
    }
    if (w.nativeCreated) {
        native::DestroyNativeWindow(w.id);
        w.nativeCreated = false;
    }
    if (s.focus == w.id) {
        s.focus = 0;
    }
    s.queue.RemoveWindow(ToHandle(w));
    s.powerAsked = false;  // the shown windows changed: ask again at once
    for (WindowClass &c : s.classes) {
        if (c.name == w.className && c.windows > 0) {
            --c.windows;
            break;
        }
    }
    w.alive = false;
    const std::uint32_t slot = (w.id & 0xFFFFu) - 1;
    s.generations[slot] = static_cast<std::uint16_t>(s.generations[slot] + 1);
    s.windows[slot].reset();
}

void ShutdownProcess() {
    State &s = GetState();
    for (auto &w : s.windows) {
        if (w && w->alive) {
            ReleaseWindowSilently(*w);
        }
    }
    for (Context &c : s.contexts) {
        if (c.nativeId != 0) {
            native::DeleteGLContext(c.nativeId);
            FreeContext(c);
        }
    }
    // The display mode and the screen-saver hold are the backend's to give
    // back, in its Shutdown.
}

void ResetState() {
    ShutdownProcess();
    State &s = GetState();
    std::vector<std::uint16_t> generations = std::move(s.generations);
    std::vector<Context> contexts = std::move(s.contexts);
    MessageRing queue = std::move(s.queue);
    s = FreshState();
    // Generations survive a reset so that a handle from an earlier test is
    // still recognised as stale.
    s.generations = std::move(generations);
    s.windows.resize(s.generations.size());
    // So do the context slots, all freed by ShutdownProcess above.
    s.contexts = std::move(contexts);
    // The emptied queue keeps its slots: a run of many short programs (the
    // fuzz targets) allocates them once.
    queue.Clear();
    s.queue = std::move(queue);
}

}  // namespace host::win32
