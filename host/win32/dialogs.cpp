// dialogs.cpp: MessageBoxA over the backend's modal dialog, or over standard
// error where no dialog can be shown.
#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <vector>

#include "win32/state.h"

using host::native::DialogIcon;
using host::win32::Api;
using host::win32::Enter;

namespace {

DialogIcon IconFor(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return DialogIcon::Error;
    case MB_ICONQUESTION:
        return DialogIcon::Question;
    case MB_ICONWARNING:
        return DialogIcon::Warning;
    case MB_ICONINFORMATION:
        return DialogIcon::Information;
    default:
        return DialogIcon::None;
    }
}

}  // namespace

extern "C" {

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    if (Enter(Api::MessageBoxA)) {
        return 0;
    }
    const char *text = lpText ? lpText : "";
    const char *caption = lpCaption ? lpCaption : "Error";
    const bool yesNo = (uType & MB_TYPEMASK) == MB_YESNO;
    // Button labels, their results, and the one Escape picks. Other button
    // sets are not offered: they show as a plain OK box.
    const std::vector<const char *> labels =
        yesNo ? std::vector<const char *>{"Yes", "No"} : std::vector<const char *>{"OK"};
    const int results[] = {yesNo ? IDYES : IDOK, IDNO};
    const int escapeButton = yesNo ? 1 : 0;

    const host::native::DialogResult r =
        host::native::ShowMessageBox(text, caption, IconFor(uType), labels, escapeButton);
    if (!r.shown) {
        auto &s = host::win32::GetState();
        if (!s.dialogWhyShown) {
            s.dialogWhyShown = true;
            std::fprintf(stderr, "%s: no dialog can be shown (%s); messages follow here\n",
                         program_invocation_short_name,
                         r.why.empty() ? "no display" : r.why.c_str());
        }
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
        return 0;
    }
    const int button =
        (r.button < 0 || r.button >= static_cast<int>(labels.size())) ? escapeButton : r.button;
    return results[button];
}

}  // extern "C"
