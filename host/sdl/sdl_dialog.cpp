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
//   - on Wayland it runs zenity itself, or shows on Xwayland without it.
// SDL's box works before SDL_Init as well as after, tries X11 first, and has
// no parent window here. Its X11 box is given its own colours for the X
// server's visual (sdl_box_colours.h).
//
// What is said when a box cannot be shown as chosen (sdl_box_failure.h):
//   - a tool that showed no box: one line, with the tool's own words, before
//     SDL's box stands in;
//   - no box at all: why, from SDL's errors, for MessageBoxA to say before
//     the box's text goes to standard error.
//
// A box must never outlive the program, and a terminate request must not
// leave it on screen. So:
//   - a child of ours shows the box, in a process group of its own that
//     holds the tool or whatever SDL starts for it;
//   - the child reports on a socket;
//   - a terminate signal while it waits ends the group, and the box counts
//     as dismissed (as Escape would). The request stays pending for the
//     message loop, which closes the program through its own shutdown;
//   - if the program dies, the kernel tells the child (PR_SET_PDEATHSIG),
//     which ends its group.
//
// While the box is up the program only waits; the first box's wait is when
// it loads the GL driver (sdl_gl_driver.cpp).
//
// A display that goes away while a box is up takes the box with it. There
// is nothing left to show anything on, so the program ends as a lost display
// ends it in the window: exit 1, and one line naming the display.
// What the box's process wrote on the way (Xlib's broken connection, the
// tool's "cannot open display") is kept aside. It is shown only when the
// display is still there. A tool that showed no box is reported while the
// child waits: the program asks the display first, then says the tool's words.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "sdl_box_colours.h"
#include "sdl_box_failure.h"
#include "sdl_box_tool.h"
#include "sdl_internal.h"
#include "sdl_x11.h"

namespace host::sdl {
namespace {

// What the child says on its socket, in this order: at most one
// kToolFailed, which the program answers with one byte, the SdlBoxPlace
// SDL's box is to stand in at; then kDone.
struct BoxMessage {
    enum Kind : int { kToolFailed, kDone };
    int kind = kDone;
    ToolEnd tool;            // kToolFailed: how the tool ended
    int status = -1;         // kDone: 0 when a box was shown
    int chosen = -1;         // kDone: the button id, -1 when closed without one
    char errors[1536] = {};  // kDone: SDL's errors, one a line
};

extern "C" void EndDialogGroup(int) { kill(0, SIGKILL); }

// The tool, chosen once; its note, if any, said with the first box.
const BoxToolChoice &ChosenBoxTool() {
    static const BoxToolChoice choice =
        ChooseBoxTool(std::getenv(kBoxToolVariable), std::getenv("XDG_CURRENT_DESKTOP"), OnPath);
    return choice;
}

bool SendAll(int fd, const void *data, std::size_t size) {
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// False at the end of the stream or on an error before `size` bytes.
bool ReadAll(int fd, void *data, std::size_t size) {
    char *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// In the tool's process: what it reaches is the program's display. GTK and
// Qt would take the Wayland compositor over the X server (or the other way
// round) where a desktop names both.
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

// In the box's process: runs the tool, in this process's group, and says
// how it ended.
ToolEnd RunTool(BoxTool tool, const std::vector<std::string> &command) {
    std::vector<char *> argv;
    for (const std::string &arg : command) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const std::vector<std::string> environment = BoxToolEnvironment(tool);
    const pid_t pid = fork();
    if (pid == 0) {
        ShowToolOnChosenDisplay();
        for (const std::string &entry : environment) {
            putenv(const_cast<char *>(entry.c_str()));
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ToolEnd end;
    if (pid < 0) {
        return end;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return end;
        }
    }
    if (WIFEXITED(status)) {
        end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

// In the box's process, and in the X11 box SDL forks from it: SDL says each
// error it sets to its log at debug priority, where it is asked to. They go
// to memory both share, one a line (no descriptor: SDL's box may have few to
// spare); the rest of the log goes on as it would.
struct SdlErrors {
    std::size_t used = 0;
    char text[sizeof BoxMessage::errors] = {};
};
SdlErrors *sdlErrors = nullptr;
SDL_LogOutputFunction sdlLog = nullptr;
void *sdlLogData = nullptr;

extern "C" void NoteSdlLog(void *, int category, SDL_LogPriority priority, const char *message) {
    if (category == SDL_LOG_CATEGORY_ERROR && priority == SDL_LOG_PRIORITY_DEBUG) {
        const std::size_t room = sizeof sdlErrors->text - 1 - sdlErrors->used;
        const std::size_t size = std::strlen(message) + 1;
        if (size <= room) {
            std::memcpy(sdlErrors->text + sdlErrors->used, message, size - 1);
            sdlErrors->text[sdlErrors->used + size - 1] = '\n';
            sdlErrors->used += size;
        }
        return;
    }
    if (sdlLog) {
        sdlLog(sdlLogData, category, priority, message);
    }
}

// In the box's process: SDL's box at `place`, with *errors what SDL set on
// the way, one a line. SDL_ShowMessageBox's result.
int ShowSdlBox(const SDL_MessageBoxData &shown, SdlBoxPlace place, BoxTool failed, int *chosen,
               std::string *errors) {
    SDL_MessageBoxData box = shown;
    std::optional<SDL_MessageBoxColorScheme> colours;
    if (place != SdlBoxPlace::Zenity) {
        // SDL's X11 box, in its own colours on the X server's visual.
        if (const std::optional<VisualMasks> masks = DefaultVisualMasks()) {
            colours = BoxSchemeFor(*masks);
        }
        box.colorScheme = colours ? &*colours : nullptr;
    }
    if (place == SdlBoxPlace::Zenity) {
        unsetenv("DISPLAY");  // this process's own copy: SDL goes to zenity
    } else if (failed == BoxTool::Zenity) {
        // SDL's own zenity would fail as ours did, and take that for a box
        // closed without a button.
        setenv("PATH", "/nonexistent", 1);
    }
    void *shared =
        mmap(nullptr, sizeof(SdlErrors), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) {
        sdlErrors = new (shared) SdlErrors;
        SDL_LogGetOutputFunction(&sdlLog, &sdlLogData);
        SDL_LogSetOutputFunction(NoteSdlLog, nullptr);
        SDL_LogSetPriority(SDL_LOG_CATEGORY_ERROR, SDL_LOG_PRIORITY_DEBUG);
    }
    const int status = SDL_ShowMessageBox(&box, chosen);
    if (sdlErrors) {
        errors->assign(sdlErrors->text, sdlErrors->used);
    }
    if (status != 0 && errors->empty()) {
        *errors = std::string(SDL_GetError()) + "\n";
    }
    return status;
}

// In the child: shows the box and reports it; never returns. `command` is
// the tool's, empty for SDL's box at `place`.
[[noreturn]] void RunBoxChild(const SDL_MessageBoxData &box,
                              const std::vector<std::string> &command, SdlBoxPlace place,
                              int reportFd, pid_t parent) {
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
    BoxMessage done;
    BoxTool failed = BoxTool::Sdl;
    if (!command.empty()) {
        const BoxTool tool = ChosenBoxTool().tool;
        BoxMessage report;
        report.kind = BoxMessage::kToolFailed;
        report.tool = RunTool(tool, command);
        const int answer = report.tool.signal == 0 && report.tool.status >= 0
                               ? BoxToolAnswer(tool, box.numbuttons == 2, report.tool.status)
                               : -2;
        if (answer != -2) {
            done.status = 0;
            done.chosen = answer;
            SendAll(reportFd, &done, sizeof done);
            _exit(0);
        }
        unsigned char standIn = 0;
        if (!SendAll(reportFd, &report, sizeof report) || !ReadAll(reportFd, &standIn, 1)) {
            _exit(1);
        }
        place = static_cast<SdlBoxPlace>(standIn);
        failed = tool;
    }
    if (place != SdlBoxPlace::Nowhere) {
        std::string errors;
        done.status = ShowSdlBox(box, place, failed, &done.chosen, &errors);
        if (done.status != 0) {
            SDL_strlcpy(done.errors, errors.c_str(), sizeof done.errors);
        }
    }
    SendAll(reportFd, &done, sizeof done);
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

// How the child ended.
struct ChildOutcome {
    std::string error;       // it could not be started, and why
    bool dismissed = false;  // ended by a terminate request
    bool ended = false;      // ended as toolFailed gave no place
    bool reported = false;   // `done` holds its report
    BoxMessage done;
    std::string childErrors;  // what it wrote to its standard error
};

// Given how a tool that showed no box ended, and what it wrote: where SDL's
// box stands in, or nullopt to end the child.
using ToolFailed = std::function<std::optional<SdlBoxPlace>(const ToolEnd &, const std::string &)>;

// Shows the box in a child (see the file's comment), by the tool's command,
// or by SDL at `place` where it is empty; toolFailed is asked while the
// child waits. whileUp runs once the child is started, with the terminate
// signals let through (a request it meets is taken up when it returns).
// The child closes watchFd (the host's own connection to the display), and
// keeps only the descriptors it needs, as before there was a watch: a low
// descriptor limit leaves SDL's box few to spare.
ChildOutcome ShowBoxInChild(const SDL_MessageBoxData &box, const std::vector<std::string> &command,
                            SdlBoxPlace place, const ToolFailed &toolFailed, int watchFd,
                            const std::function<void()> &whileUp) {
    ChildOutcome outcome;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        outcome.error = std::string("no socket for the box: ") + std::strerror(errno);
        return outcome;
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
        RunBoxChild(box, command, place, fds[1], parent);
    }
    close(fds[1]);
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &unmasked, nullptr);
        close(fds[0]);
        if (errors >= 0) {
            close(errors);
        }
        outcome.error = std::string("could not start the box: ") + std::strerror(errno);
        return outcome;
    }
    setpgid(child, child);  // also here, so the group exists whoever runs first
    sigprocmask(SIG_SETMASK, &unmasked, nullptr);
    whileUp();
    sigprocmask(SIG_BLOCK, &terminate, nullptr);
    for (;;) {
        if (TerminatePending()) {
            kill(-child, SIGKILL);
            outcome.dismissed = true;
            break;
        }
        pollfd p = {fds[0], POLLIN, 0};
        const int ready = ppoll(&p, 1, nullptr, &unmasked);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        BoxMessage message;
        if (ready <= 0 || !ReadAll(fds[0], &message, sizeof message)) {
            break;
        }
        if (message.kind == BoxMessage::kDone) {
            outcome.reported = true;
            outcome.done = message;
            break;
        }
        // The tool's words so far, and only later ones at the end.
        std::string words;
        if (errors >= 0) {
            words = ReadBack(errors);
            if (ftruncate(errors, 0) == 0) {
                lseek(errors, 0, SEEK_SET);
            }
        }
        const std::optional<SdlBoxPlace> standIn = toolFailed(message.tool, words);
        const auto reply = static_cast<unsigned char>(standIn.value_or(SdlBoxPlace::Nowhere));
        if (!standIn || !SendAll(fds[0], &reply, 1)) {
            kill(-child, SIGKILL);
            outcome.ended = !standIn;
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &unmasked, nullptr);
    close(fds[0]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (errors >= 0) {
        outcome.childErrors = ReadBack(errors);
        close(errors);
    }
    return outcome;
}

// The lines of `text`, without their ends.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

[[noreturn]] void EndForTheLostDisplay(const std::string &gone) {
    std::fprintf(stderr, "pyramid: lost the display while a message box was up (%s)\n",
                 gone.c_str());
    std::fflush(stderr);
    _exit(1);
}

}  // namespace
}  // namespace host::sdl

namespace host::native {

DialogResult ShowMessageBox(const char *text, const char *caption, DialogIcon icon,
                            const std::vector<const char *> &buttons, int escapeButton) {
    using host::sdl::BoxTool;
    using host::sdl::SdlBoxPlace;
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

    result.shown = false;
    result.button = -1;
    if (const std::string reason = host::sdl::NoDisplayReason(); !reason.empty()) {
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
    if (tool.tool != BoxTool::Sdl && (data.size() == 1 || data.size() == 2)) {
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

    // Where SDL's box shows, found when it is to be shown.
    host::sdl::NoBoxFacts facts;
    facts.driver = host::sdl::ChosenDisplay().driver;
    facts.zenityInstalled = host::sdl::OnPath("zenity");
    const auto findPlace = [&facts](BoxTool failed) {
        facts.failed = failed;
        facts.place = host::sdl::SdlBoxPlaceFor(facts.driver, failed, facts.zenityInstalled, [&] {
            facts.xProblem = host::sdl::XServerProblem();
            return facts.xProblem;
        });
    };
    if (command.empty()) {
        findPlace(BoxTool::Sdl);
    }
    static bool noted = false;
    if (const std::string note = host::sdl::BoxToolNoteToSay(tool, facts.place);
        !note.empty() && !noted) {
        noted = true;
        std::fprintf(stderr, "pyramid: %s\n", note.c_str());
        std::fflush(stderr);
    }
    if (command.empty() && facts.place == SdlBoxPlace::Nowhere) {
        result.why = host::sdl::NoBoxReason(facts);
        return result;
    }

    host::sdl::DisplayWatch display;
    std::string gone;
    const auto toolFailed = [&](const host::sdl::ToolEnd &end,
                                const std::string &words) -> std::optional<SdlBoxPlace> {
        gone = display.GoneReason();
        if (!gone.empty()) {
            return std::nullopt;
        }
        findPlace(tool.tool);
        const std::string line = host::sdl::ToolFailedLine(tool.tool, end, facts.driver,
                                                           facts.place != SdlBoxPlace::Nowhere);
        std::fwrite(words.data(), 1, words.size(), stderr);
        std::fprintf(stderr, "pyramid: %s\n", line.c_str());
        std::fflush(stderr);
        return facts.place;
    };
    const host::sdl::ChildOutcome outcome = host::sdl::ShowBoxInChild(
        box, command, facts.place, toolFailed, display.Fd(), [] { host::sdl::PreloadGLDriver(); });
    if (outcome.ended) {
        host::sdl::EndForTheLostDisplay(gone);
    }
    const bool shown = outcome.dismissed || (outcome.reported && outcome.done.status == 0);
    const int chosen = outcome.dismissed ? -1 : outcome.done.chosen;
    if (outcome.error.empty() && (!shown || chosen < 0 || !command.empty())) {
        // A box that failed, or went without an answer, may have gone with
        // the display; so may a tool's, whose status for a lost display is
        // the one it gives for No.
        if (const std::string lost = display.GoneReason(); !lost.empty()) {
            host::sdl::EndForTheLostDisplay(lost);
        }
    }
    std::fwrite(outcome.childErrors.data(), 1, outcome.childErrors.size(), stderr);
    if (shown) {
        result.shown = true;
        result.button = chosen;  // -1: closed by the window manager
        return result;
    }
    if (!outcome.error.empty()) {
        result.why = outcome.error;
    } else if (!outcome.reported) {
        result.why = "the box's process ended without an answer";
    } else {
        facts.sdlErrors = host::sdl::Lines(outcome.done.errors);
        result.why = host::sdl::NoBoxReason(facts);
    }
    return result;
}

}  // namespace host::native
