// api.cpp: the entry check (api.h) and each checked function's name, for
// test messages.
#include "win32/api.h"

#include <cstddef>

namespace host::win32 {

namespace {
// Holds the one process-wide hook that can make a Win32 call fail: SetEntryCheck replaces it,
// Enter consults it, and ApiName turns the same Api values into text.
EntryCheck g_check = nullptr;
}  // namespace

// The null test short-circuits, so without a check this is false and callers such as
// RegisterClassA carry on.
bool Enter(Api api) { return g_check != nullptr && g_check(api); }

void SetEntryCheck(EntryCheck check) { g_check = check; }

const char *ApiName(Api api) {
    static constexpr const char *kNames[] = {
        "GetModuleHandleA",
        "RegisterClassA",
        "UnregisterClassA",
        "LoadIconA",
        "LoadCursorA",
        "AdjustWindowRectEx",
        "CreateWindowExA",
        "DestroyWindow",
        "ShowWindow",
        "SetForegroundWindow",
        "SetFocus",
        "ShowCursor",
        "MessageBoxA",
        "ChangeDisplaySettingsA",
        "GetDC",
        "ReleaseDC",
        "ChoosePixelFormat",
        "SetPixelFormat",
        "DescribePixelFormat",
        "wglCreateContext",
        "wglMakeCurrent",
        "wglDeleteContext",
        "SwapBuffers",
        "PeekMessageA",
        "TranslateMessage",
        "DispatchMessageA",
        "PostQuitMessage",
        "PostMessageA",
        "SendMessageA",
        "DefWindowProcA",
    };
    // Catches a missing or extra name, but not two swapped ones: the order must be kept by hand.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<std::size_t>(Api::Count));
    const auto i = static_cast<std::size_t>(api);
    // RegisterClassA is 1 and gives kNames[1]; Count itself, 30, gives "?".
    return i < static_cast<std::size_t>(Api::Count) ? kNames[i] : "?";
}

}  // namespace host::win32
