// web_dialog.cpp: message boxes as modal dialogs in the page.
// The page draws the box (web_page.js: caption, icon, text, the buttons in
// the page's language) and the program waits for the answer (ASYNCIFY), the
// page's events and painting going on meanwhile.
#include <emscripten.h>

#include "native.h"

namespace {

EM_ASYNC_JS(int, PageShowBox,
            (const char *text, const char *caption, int icon, const char *const *labels, int count,
             int escapeButton),
            {
                const names = [];
                for (let i = 0; i < count; ++i) names.push(UTF8ToString(HEAP32[(labels >> 2) + i]));
                return await PyramidPage.showBox(UTF8ToString(text), UTF8ToString(caption), icon,
                                                 names, escapeButton);
            });

}  // namespace

namespace host::native {

DialogResult ShowMessageBox(const char *text, const char *caption, DialogIcon icon,
                            const std::vector<const char *> &buttons, int escapeButton) {
    DialogResult result;
    result.shown = true;
    result.button = PageShowBox(text != nullptr ? text : "", caption != nullptr ? caption : "",
                                static_cast<int>(icon), buttons.data(),
                                static_cast<int>(buttons.size()), escapeButton);
    return result;
}

}  // namespace host::native
