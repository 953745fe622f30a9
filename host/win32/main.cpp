// main.cpp: the process start-up that calls WinMain, as a Windows runtime's
// GUI start-up would: the module handle, no previous instance, the command
// line as one string without the program's name, and SW_SHOWDEFAULT. Its
// result is the exit code. Nothing here needs a display; the backend opens it
// on the first call that does.
#include <windows.h>

#include <string>

#include "native.h"
#include "win32/state.h"

int main(int argc, char **argv) {
    if (const int helper = host::native::RunHelperProcess(); helper >= 0) {
        return helper;
    }
    host::native::Startup();
    std::string commandLine = host::win32::JoinCommandLine(argc, argv);
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
    host::win32::ShutdownProcess();
    host::native::Shutdown();
    return result;
}
