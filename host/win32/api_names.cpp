// api_names.cpp: the name of each Win32 function the fault injection knows,
// for test messages.
#include <cstddef>

#include "native.h"

namespace host::native {

// Turns an Api value into its function's name by using the value as an index into a constant
// table, so the strings stay valid for the whole run.
const char *ApiName(Api api) {
    static constexpr const char *kNames[] = {
        "GetModuleHandleA", "RegisterClassA", "UnregisterClassA", "LoadIconA", "LoadCursorA",
        "AdjustWindowRectEx", "CreateWindowExA", "DestroyWindow", "ShowWindow",
        "SetForegroundWindow", "SetFocus", "ShowCursor", "MessageBoxA",
        "ChangeDisplaySettingsA", "GetDC", "ReleaseDC", "ChoosePixelFormat", "SetPixelFormat",
        "DescribePixelFormat", "wglCreateContext", "wglMakeCurrent", "wglDeleteContext",
        "SwapBuffers", "PeekMessageA", "TranslateMessage", "DispatchMessageA",
        "PostQuitMessage", "PostMessageA", "SendMessageA", "DefWindowProcA",
    };
    // An enumerator added before Count without a name here stops the build.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<std::size_t>(Api::Count));
    const auto i = static_cast<std::size_t>(api);
    // The bound is tested before indexing, so Count or a larger cast value yields "?".
    return i < static_cast<std::size_t>(Api::Count) ? kNames[i] : "?";
}

}  // namespace host::native
