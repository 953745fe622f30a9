// classes.cpp: the module handle, the window-class registry and the stock
// icon and cursor.
#include "win32/state.h"

using host::win32::Api;
using host::win32::Enter;

namespace {

// The program's one module; any non-null value identifies it.
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
const HICON kWinLogoIcon = reinterpret_cast<HICON>(std::uintptr_t{0x10000 + 32517});
const HCURSOR kArrowCursor = reinterpret_cast<HCURSOR>(std::uintptr_t{0x20000 + 32512});

bool SameInstance(HINSTANCE a, HINSTANCE b) {
    // A null instance names the program's own module.
    return (a ? a : kModule) == (b ? b : kModule);
}

}  // namespace

namespace host::win32 {

// True when the class's icon is our stock window logo.
bool IsStockIcon(HICON icon) { return icon == kWinLogoIcon; }

WindowClass *FindClass(LPCSTR name, HINSTANCE instance) {
    if (name == nullptr) {
        return nullptr;
    }
    for (WindowClass &c : GetState().classes) {
        if (c.name == name && SameInstance(c.instance, instance)) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace host::win32

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (Enter(Api::GetModuleHandleA)) {
        return nullptr;
    }
    // Only the program's own module is known by handle.
    return lpModuleName == nullptr ? kModule : nullptr;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA *lpWndClass) {
    if (Enter(Api::RegisterClassA)) {
        return 0;
    }
    if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr ||
        lpWndClass->lpszClassName[0] == '\0' || lpWndClass->lpfnWndProc == nullptr ||
        lpWndClass->cbClsExtra < 0 || lpWndClass->cbWndExtra < 0) {
        return 0;
    }
    if (host::win32::FindClass(lpWndClass->lpszClassName, lpWndClass->hInstance) != nullptr) {
        return 0;  // already registered for this module
    }
    auto &classes = host::win32::GetState().classes;
    static ATOM nextAtom = 0xC000;
    host::win32::WindowClass c;
    c.name = lpWndClass->lpszClassName;
    c.instance = lpWndClass->hInstance;
    c.fields = *lpWndClass;
    c.fields.lpszClassName = nullptr;  // the copy in `name` is the one kept
    c.fields.lpszMenuName = nullptr;
    c.atom = nextAtom == 0xFFFF ? 0xC000 : nextAtom++;
    classes.push_back(c);
    return classes.back().atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
    if (Enter(Api::UnregisterClassA)) {
        return FALSE;
    }
    auto &classes = host::win32::GetState().classes;
    host::win32::WindowClass *c = host::win32::FindClass(lpClassName, hInstance);
    if (c == nullptr || c->windows > 0) {
        return FALSE;
    }
    classes.erase(classes.begin() + (c - classes.data()));
    return TRUE;
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    if (Enter(Api::LoadIconA)) {
        return nullptr;
    }
    // Only the stock logo exists: the program ships no icon resources.
    if (hInstance == nullptr && lpIconName == IDI_WINLOGO) {
        return kWinLogoIcon;
    }
    return nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    if (Enter(Api::LoadCursorA)) {
        return nullptr;
    }
    if (hInstance == nullptr && lpCursorName == IDC_ARROW) {
        return kArrowCursor;
    }
    return nullptr;
}

}  // extern "C"
