// sdl_dialog.cpp: ShowMessageBox on SDL_ShowMessageBox.
//
// SDL_ShowMessageBox works before SDL_Init as well as after: on X11 it opens
// a connection of its own (in a process it forks), on Wayland it runs zenity.
// It is modal (it runs its own loop until a button is chosen) and has no
// parent window here. Before SDL_Init it tries X11 first; where the program's
// window goes to Wayland and zenity is there, the box is shown by zenity too,
// so both are on one display; without zenity it falls back to X11 (Xwayland)
// where DISPLAY answers.
//
// A box must never outlive the program, and a terminate request must not
// leave it on screen. So the box is shown by a child of ours, in a process
// group of its own that holds whatever SDL starts for it; the child reports
// the button on a pipe. A terminate signal while it waits ends the group, the
// box counts as dismissed (as Escape would), and the request stays pending
// for the message loop, which closes the program through its own shutdown.
// If the program dies, the kernel tells the child (PR_SET_PDEATHSIG), which
// ends its group.
//
// A display that goes away while a box is up takes the box with it; there
// is nothing left to show anything on, so the program ends as a lost display
// ends it in the window: exit 1, and one line naming the display. What the
// box's process wrote on the way (Xlib's broken connection, SDL trying
// zenity) is kept aside and shown only when the display is still there.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdl_internal.h"

namespace host::sdl {
namespace {

// What the child reports on the pipe.
struct BoxReport {
    int status = -1;  // SDL_ShowMessageBox's result
    int chosen = -1;  // the button id, -1 when closed by the window manager
    char error[200] = {};
};

extern "C" void EndDialogGroup(int) { kill(0, SIGKILL); }

// Whether an executable zenity is on PATH, which SDL runs for a box on Wayland.
bool ZenityInstalled() {
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (access((folder + "/zenity").c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// In the child: shows the box and reports it; never returns.
[[noreturn]] void RunBoxChild(const SDL_MessageBoxData &box, int reportFd, pid_t parent) {
    setpgid(0, 0);
    struct sigaction end {};
    end.sa_handler = EndDialogGroup;
    sigemptyset(&end.sa_mask);
    sigaction(SIGTERM, &end, nullptr);
    // Terminal signals reach the program, which ends this group itself.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        _exit(1);  // the program went before we could watch it
    }
    const sigset_t terminate = TerminateSignals();
    sigprocmask(SIG_UNBLOCK, &terminate, nullptr);
    if (ChosenDisplay().driver == "wayland" && ZenityInstalled()) {
        unsetenv("DISPLAY");  // this process's own copy: SDL goes to zenity
    }
    BoxReport report;
    report.status = SDL_ShowMessageBox(&box, &report.chosen);
    if (report.status != 0) {
        SDL_strlcpy(report.error, SDL_GetError(), sizeof report.error);
    }
    ssize_t written;
    do {
        written = write(reportFd, &report, sizeof report);
    } while (written < 0 && errno == EINTR);
    _exit(0);
}

// What the box's process wrote to its standard error, from the file it was
// given for it.
std::string ReadBack(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
    }
    return text;
}

// Shows the box in a child (see the file's comment). False with *error set
// when it could not be shown; true with *chosen (-1: dismissed) otherwise.
// *childErrors gets what the child wrote to its standard error. The child
// closes watchFd (the host's own connection to the display), and keeps only
// the descriptors it needs, as before there was a watch: a low descriptor
// limit leaves SDL's box few to spare.
bool ShowBoxInChild(const SDL_MessageBoxData &box, int *chosen, std::string *error,
                    std::string *childErrors, int watchFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("no pipe for the box: ") + std::strerror(errno);
        return false;
    }
    // Without a file for it, the child writes to ours directly.
    const int errors = memfd_create("pyramid-box-stderr", MFD_CLOEXEC);
    // Masked from before the fork, so no request slips between the check
    // below and the wait that ppoll lets it interrupt.
    const sigset_t terminate = TerminateSignals();
    sigset_t unmasked;
    sigprocmask(SIG_BLOCK, &terminate, &unmasked);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (watchFd >= 0) {
            close(watchFd);
        }
        if (errors >= 0) {
            dup2(errors, STDERR_FILENO);
            close(errors);
        }
        RunBoxChild(box, fds[1], parent);
    }
    close(fds[1]);
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &unmasked, nullptr);
        close(fds[0]);
        if (errors >= 0) {
            close(errors);
        }
        *error = std::string("could not start the box: ") + std::strerror(errno);
        return false;
    }
    setpgid(child, child);  // also here, so the group exists whoever runs first
    BoxReport report;
    bool reported = false, dismissed = false;
    for (;;) {
        if (TerminatePending()) {
            kill(-child, SIGKILL);
            dismissed = true;
            break;
        }
        pollfd p = {fds[0], POLLIN, 0};
        const int ready = ppoll(&p, 1, nullptr, &unmasked);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0) {
            ssize_t n;
            do {
                n = read(fds[0], &report, sizeof report);
            } while (n < 0 && errno == EINTR);
            reported = n == static_cast<ssize_t>(sizeof report);
        }
        break;
    }
    sigprocmask(SIG_SETMASK, &unmasked, nullptr);
    close(fds[0]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (errors >= 0) {
        *childErrors = ReadBack(errors);
        close(errors);
    }
    if (dismissed) {
        *chosen = -1;
        return true;
    }
    if (!reported) {
        *error = "the box's process ended without an answer";
        return false;
    }
    if (report.status != 0) {
        *error = report.error;
        return false;
    }
    *chosen = report.chosen;
    return true;
}

}  // namespace
}  // namespace host::sdl

namespace host::native {

DialogResult ShowMessageBox(const char *text, const char *caption, DialogIcon icon,
                            const std::vector<const char *> &buttons, int escapeButton) {
    DialogResult result;
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        SDL_MessageBoxButtonData button{};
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
        data.push_back(
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0,
             "OK"});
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
    case DialogIcon::Question:  // SDL has no question icon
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

    SDL_MessageBoxData box{};
    box.flags = flags;
    box.window = nullptr;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    box.colorScheme = nullptr;

    int chosen = -1;
    std::string error, childErrors;
    host::sdl::DisplayWatch display;
    const bool shown = host::sdl::ShowBoxInChild(box, &chosen, &error, &childErrors, display.Fd());
    if (!shown || chosen < 0) {
        // A box that failed, or went without an answer, may have gone with
        // the display.
        if (const std::string gone = display.GoneReason(); !gone.empty()) {
            std::fprintf(stderr, "pyramid: lost the display while a message box was up (%s)\n",
                         gone.c_str());
            std::fflush(stderr);
            _exit(1);
        }
    }
    std::fwrite(childErrors.data(), 1, childErrors.size(), stderr);
    if (!shown) {
        result.shown = false;
        result.button = -1;
        if (host::sdl::ChosenDisplay().driver == "wayland" && !host::sdl::ZenityInstalled()) {
            result.why =
                "on Wayland, message boxes are shown by zenity, which is not installed "
                "(apt install zenity)";
        } else {
            result.why =
                "SDL could show its message box neither on an X11 display nor with "
                "zenity on Wayland" +
                (error.empty() ? std::string() : " (" + error + ")");
        }
        return result;
    }
    result.shown = true;
    result.button = chosen;  // -1: closed by the window manager
    return result;
}

}  // namespace host::native
