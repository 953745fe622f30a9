// main.cpp: the process start-up that calls WinMain, as a Windows runtime's
// GUI start-up would. WinMain gets:
//   - the module handle;
//   - no previous instance;
//   - the command line as one string, without the program's name;
//   - SW_SHOWDEFAULT.
// Its result is the exit code. Nothing here needs a display; the backend
// opens it on the first call that does.
//
// Before any of that, `--help` and `--version` as the first argument are
// answered here, as Debian and GNU users expect of any program. The process
// then ends without WinMain or the backend. The program itself takes no
// options, and gets its command line as it always has.
// The version is the project's (PYRAMID_VERSION), and the copyright line
// LICENSE's (PYRAMID_COPYRIGHT). The build gives both.
#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "native.h"
#include "win32/state.h"

namespace {

// A process started with a standard stream closed (`>&- 2>&-`) hands that
// number to the first descriptor it opens, its X connection say, and whatever
// is then written to stderr (by us, SDL or Mesa) goes into that connection.
// So each of 0, 1 and 2 that is closed is opened on /dev/null before anything
// else opens a descriptor. Lowest numbers come first, so each open lands on
// the number that is missing.
void OpenMissingStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

constexpr const char kHelp[] =
    "Usage: pyramid [--help | --version]\n"
    "Asks whether to run fullscreen, then shows a colour-shaded pyramid tumbling\n"
    "in an 800x600 OpenGL window until Escape, Alt+F4 or the close box ends it.\n"
    "Any other argument is ignored.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and the licence and exit\n"
    "\n"
    "Exit status:\n"
    "  27  after Escape (as a rule: it is the wParam of the last message)\n"
    "  0   after the close box, Alt+F4, a window destroyed from outside, SIGINT,\n"
    "      SIGTERM or SIGHUP; when no window opens or no display answers (stderr)\n"
    "  1   when the display's server goes away while the program runs\n"
    "\n"
    "Environment:\n"
    "  DISPLAY           the X server to use\n"
    "  WAYLAND_DISPLAY   the Wayland compositor's socket, in XDG_RUNTIME_DIR\n"
    "  WAYLAND_SOCKET    a connection to a compositor, handed over\n"
    "  SDL_VIDEODRIVER   x11 or wayland: that one only (else Wayland, if it answers)\n"
    "  PATH              where kdialog and zenity are looked for (message boxes)\n"
    "  XDG_CURRENT_DESKTOP  KDE: boxes by kdialog; else zenity, else SDL's box\n"
    "  PYRAMID_MESSAGE_BOX  sdl, zenity or kdialog: that one shows the boxes\n"
    "  LIBGL_ALWAYS_INDIRECT  Mesa's indirect GLX (said where the server refuses it)\n"
    "\n"
    "The manual: man 6 pyramid\n";

constexpr const char kVersion[] =
    "pyramid " PYRAMID_VERSION "\n" PYRAMID_COPYRIGHT
    "\n"
    "MIT licence (Expat): free to use, copy, change and share; no warranty.\n";

// When argv[1] is --help or --version, writes its answer to standard output
// and returns the exit code: 0, or 1 when the answer could not be written (a
// full disk, say), which standard error then says. Else returns -1.
int AnswerInformationOption(int argc, char **argv) {
    if (argc < 2) {
        return -1;
    }
    const char *answer = std::strcmp(argv[1], "--help") == 0      ? kHelp
                         : std::strcmp(argv[1], "--version") == 0 ? kVersion
                                                                  : nullptr;
    if (answer == nullptr) {
        return -1;
    }
    // Buffered, so a failed write shows only at the flush.
    const bool written = std::fputs(answer, stdout) >= 0 && std::fflush(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "pyramid: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    OpenMissingStandardStreams();
    if (const int answered = AnswerInformationOption(argc, argv); answered >= 0) {
        return answered;
    }
    if (const int helper = host::native::RunHelperProcess(); helper >= 0) {
        return helper;
    }
    host::native::Startup();
    std::string commandLine = host::win32::JoinCommandLine(argc, argv);
    const int result =
        WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
    host::win32::ShutdownProcess();
    host::native::Shutdown();
    return result;
}
