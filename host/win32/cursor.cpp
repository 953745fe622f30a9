// cursor.cpp: the cursor counter (ShowCursor): the pointer is shown while the
// counter is at least 0, and the backend is told only when that changes.
#include "win32/state.h"

using host::win32::Api;
using host::win32::Enter;

using namespace host::win32;
namespace native = host::native;

extern "C" {

int WINAPI ShowCursor(BOOL bShow) {
    State &s = GetState();
    if (Enter(Api::ShowCursor)) {
        return s.cursorCount;
    }
    const bool wasVisible = s.cursorCount >= 0;
    s.cursorCount += bShow ? 1 : -1;
    const bool visible = s.cursorCount >= 0;
    if (visible != wasVisible) {
        native::SetNativeCursorVisible(visible);
    }
    return s.cursorCount;
}

}  // extern "C"
