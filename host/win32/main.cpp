// main.cpp: the process start-up that calls WinMain, as a Windows runtime's
// GUI start-up would: the module handle, no previous instance, the command
// line as one string without the program's name, and SW_SHOWDEFAULT. Its
// result is the exit code. Nothing here needs a display; the backend opens it
// on the first call that does.
#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

int main(int argc, char **argv) {
    OpenMissingStandardStreams();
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
