// command_line.cpp: the command line WinMain is given, joined from argv as a
// Windows runtime's start-up passes it: without the program's name, with
// quotes round arguments that need them.
#include "win32/state.h"

namespace host::win32 {

std::string JoinCommandLine(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        const std::string arg = argv[i] ? argv[i] : "";
        const bool quote = arg.empty() || arg.find_first_of(" \t\"") != std::string::npos;
        if (!quote) {
            line += arg;
            continue;
        }
        line += '"';
        for (char c : arg) {
            if (c == '"') {
                line += '\\';
            }
            line += c;
        }
        line += '"';
    }
    return line;
}

}  // namespace host::win32
