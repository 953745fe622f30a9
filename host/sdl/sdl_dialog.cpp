// sdl_dialog.cpp: ShowMessageBox on SDL_ShowMessageBox.
//
// SDL_ShowMessageBox works before SDL_Init as well as after: on X11 it opens
// a connection of its own, on Wayland it runs zenity. It is modal (it runs
// its own loop until a button is chosen) and has no parent window here.
#include <string>
#include <vector>

#include "sdl_internal.h"

namespace host::native {

DialogResult ShowMessageBox(const char *text, const char *caption, DialogIcon icon,
                            const std::vector<const char *> &buttons, int escapeButton) {
    DialogResult result;
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        SDL_MessageBoxButtonData button {};
        button.buttonid = static_cast<int>(i);
        button.text = buttons[i] ? buttons[i] : "";
        if (i == 0) {
            button.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        }
        if (static_cast<int>(i) == escapeButton) {
            button.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        }
        data.push_back(button);
    }
    if (data.empty()) {
        // A box needs a way out; Win32 never shows one without a button.
        data.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                        0, "OK"});
    }

    Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    switch (icon) {
    case DialogIcon::Error:
        flags |= SDL_MESSAGEBOX_ERROR;
        break;
    case DialogIcon::Warning:
        flags |= SDL_MESSAGEBOX_WARNING;
        break;
    case DialogIcon::Information:
    case DialogIcon::Question:   // SDL has no question icon
        flags |= SDL_MESSAGEBOX_INFORMATION;
        break;
    case DialogIcon::None:
        break;
    }

    if (const std::string reason = host::sdl::NoDisplayReason(); !reason.empty()) {
        result.shown = false;
        result.button = -1;
        result.why = reason;
        return result;
    }

    SDL_MessageBoxData box {};
    box.flags = flags;
    box.window = nullptr;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    box.colorScheme = nullptr;

    // While the box waits for the user, Ctrl+C in the terminal (or a kill)
    // ends the process as it would any program waiting on a question; our
    // handlers, which only count signals for the message loop, come back
    // after. The display mode is not switched while a box is up.
    host::sdl::SuspendSignalHandlers();
    int chosen = -1;
    const int status = SDL_ShowMessageBox(&box, &chosen);
    host::sdl::ResumeSignalHandlers();

    if (status != 0) {
        result.shown = false;
        result.button = -1;
        const std::string error = SDL_GetError();
        result.why = "SDL could show its message box neither on an X11 display nor with "
                     "zenity on Wayland" +
                     (error.empty() ? std::string() : " (" + error + ")");
        return result;
    }
    result.shown = true;
    result.button = chosen;   // -1: closed by the window manager
    return result;
}

}  // namespace host::native
