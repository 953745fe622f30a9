// api.h: the Win32 layer's entry check.
// Each Win32 function listed in Api calls Enter first. The plain queries,
// such as GetFocus, IsWindow, GetClientRect and wglGetCurrentContext, cannot
// fail and do not call it.
// A test backend installs a check there. The check records the call, and may
// make it fail with its documented failure value (fault injection).
// With no check installed, as in the real program, every call goes ahead.
#ifndef PYRAMID_HOST_WIN32_API_H
#define PYRAMID_HOST_WIN32_API_H

#include <cstdint>

namespace host::win32 {

// The Win32 functions a program calls, for a test backend's record of them
// and its fault injection. Names follow the function; the order is that of
// ApiName's table in api.cpp.
enum class Api : std::uint8_t {
    GetModuleHandleA,
    RegisterClassA,
    UnregisterClassA,
    LoadIconA,
    LoadCursorA,
    AdjustWindowRectEx,
    CreateWindowExA,
    DestroyWindow,
    ShowWindow,
    SetForegroundWindow,
    SetFocus,
    ShowCursor,
    MessageBoxA,
    ChangeDisplaySettingsA,
    GetDC,
    ReleaseDC,
    ChoosePixelFormat,
    SetPixelFormat,
    DescribePixelFormat,
    wglCreateContext,
    wglMakeCurrent,
    wglDeleteContext,
    SwapBuffers,
    PeekMessageA,
    TranslateMessage,
    DispatchMessageA,
    PostQuitMessage,
    PostMessageA,
    SendMessageA,
    DefWindowProcA,
    Count
};
const char *ApiName(Api api);

// True when the call must fail without doing anything.
bool Enter(Api api);
using EntryCheck = bool (*)(Api api);
// Installs the check Enter asks (null: none).
void SetEntryCheck(EntryCheck check);

}  // namespace host::win32

#endif  // PYRAMID_HOST_WIN32_API_H
