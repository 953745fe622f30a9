// sdl_dialog.cpp: ShowMessageBox, by the desktop's dialog tool or by
// SDL_ShowMessageBox.
//
// The box is the desktop's own where its tool is installed. sdl_box_tool.h
// chooses kdialog or zenity, once. The host runs the tool with the caption,
// the text and the icon as arguments. The tool labels the buttons in the
// user's language. The box is attached to the program's window where one
// exists.
// The box's display is the program's. The other display a desktop names
// (DISPLAY on Wayland, WAYLAND_DISPLAY on X11) is hidden from it.
// SDL's box stands in where no tool is chosen, or the tool shows nothing:
//   - on X11 it opens a connection of its own (in a process it forks);
//   - on Wayland it runs zenity itself.
// SDL's box works before SDL_Init as well as after, tries X11 first, and has
// no parent window here.
//
// A box must never outlive the program, and a terminate request must not
// leave it on screen. So:
//   - a child of ours shows the box, in a process group of its own that
//     holds the tool or whatever SDL starts for it;
//   - the child reports the button on a pipe;
//   - a terminate signal while it waits ends the group, and the box counts
//     as dismissed (as Escape would). The request stays pending for the
//     message loop, which closes the program through its own shutdown;
//   - if the program dies, the kernel tells the child (PR_SET_PDEATHSIG),
//     which ends its group.
//
// A display that goes away while a box is up takes the box with it. There
// is nothing left to show anything on, so the program ends as a lost display
// ends it in the window: exit 1, and one line naming the display.
// What the box's process wrote on the way (Xlib's broken connection, the
// tool's "cannot open display") is kept aside. It is shown only when the
// display is still there.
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

#include "sdl_box_tool.h"
#include "sdl_internal.h"
#include "sdl_x11.h"

namespace host::sdl {
namespace {

// What the child reports on the pipe.
struct BoxReport {
    int status = -1;  // SDL_ShowMessageBox's result
    int chosen = -1;  // the button id, -1 when closed by the window manager
    char error[200] = {};
};

extern "C" void EndDialogGroup(int) { kill(0, SIGKILL); }

// The tool, chosen once; its note, if any, said with the first box.
const BoxToolChoice &ChosenBoxTool() {
    static const BoxToolChoice choice =
        ChooseBoxTool(std::getenv(kBoxToolVariable), std::getenv("XDG_CURRENT_DESKTOP"), OnPath);
    return choice;
}

// In the box's process: what the tool reaches is the program's display. GTK
// and Qt would take the Wayland compositor over the X server (or the other
// way round) where a desktop names both.
void ShowToolOnChosenDisplay() {
    if (ChosenDisplay().driver == "wayland") {
        unsetenv("DISPLAY");
        setenv("GDK_BACKEND", "wayland", 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
    } else {
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("WAYLAND_SOCKET");
        setenv("GDK_BACKEND", "x11", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

// In the box's process: runs the tool, in this process's group, and gives
// the button its exit status answers (BoxToolAnswer: -2 when none was shown).
int RunTool(BoxTool tool, const std::vector<std::string> &command, bool yesNo) {
    std::vector<char *> argv;
    for (const std::string &arg : command) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const std::vector<std::string> environment = BoxToolEnvironment(tool);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string &entry : environment) {
            putenv(const_cast<char *>(entry.c_str()));
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        return -2;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -2;
        }
    }
    return WIFEXITED(status) ? BoxToolAnswer(tool, yesNo, WEXITSTATUS(status)) : -2;
}

// In the child: shows the box and reports it; never returns.
// `command` is the tool's, empty for SDL's box.
[[noreturn]] void RunBoxChild(const SDL_MessageBoxData &box,
                              const std::vector<std::string> &command, int reportFd, pid_t parent) {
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
    BoxReport report;
    if (!command.empty()) {
        ShowToolOnChosenDisplay();
        report.chosen = RunTool(ChosenBoxTool().tool, command, box.numbuttons == 2);
        if (report.chosen != -2) {
            report.status = 0;
        }
    }
    if (report.status != 0) {
        if (ChosenDisplay().driver == "wayland" && OnPath("zenity")) {
            unsetenv("DISPLAY");  // this process's own copy: SDL goes to zenity
        }
        report.status = SDL_ShowMessageBox(&box, &report.chosen);
    }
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

// Shows the box in a child (see the file's comment), by the tool's command,
// or by SDL where it is empty or shows nothing. False with *error set
// when it could not be shown; true with *chosen (-1: dismissed) otherwise.
// *childErrors gets what the child wrote to its standard error. The child
// closes watchFd (the host's own connection to the display), and keeps only
// the descriptors it needs, as before there was a watch: a low descriptor
// limit leaves SDL's box few to spare.
bool ShowBoxInChild(const SDL_MessageBoxData &box, const std::vector<std::string> &command,
                    int *chosen, std::string *error, std::string *childErrors, int watchFd) {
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
        RunBoxChild(box, command, fds[1], parent);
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
    case DialogIcon::Question:  // SDL's box has no question icon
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

    // The tool speaks of Yes and No, or OK: MessageBoxA's only button sets.
    std::vector<std::string> command;
    const host::sdl::BoxToolChoice &tool = host::sdl::ChosenBoxTool();
    if (tool.tool != host::sdl::BoxTool::Sdl && (data.size() == 1 || data.size() == 2)) {
        host::sdl::BoxRequest request;
        request.caption = box.title;
        request.text = box.message;
        request.icon = icon;
        request.yesNo = data.size() == 2;
        if (host::sdl::ChosenDisplay().driver == "x11") {
            request.attachTo = host::sdl::X11WindowId(host::sdl::AnyWindow());
        }
        command = host::sdl::BoxToolCommand(tool.tool, request);
    }
    static bool noted = false;
    if (!tool.note.empty() && !noted) {
        noted = true;
        std::fprintf(stderr, "pyramid: %s\n", tool.note.c_str());
        std::fflush(stderr);
    }

    int chosen = -1;
    std::string error, childErrors;
    host::sdl::DisplayWatch display;
    const bool shown =
        host::sdl::ShowBoxInChild(box, command, &chosen, &error, &childErrors, display.Fd());
    if (!shown || chosen < 0 || !command.empty()) {
        // A box that failed, or went without an answer, may have gone with
        // the display; so may a tool's, whose status for a lost display is
        // the one it gives for No.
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
        if (host::sdl::ChosenDisplay().driver == "wayland" && !host::sdl::OnPath("zenity")) {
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
