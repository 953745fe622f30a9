// wayland_util.cpp: sockets probed, tools run and logs read for the
// compositor files.
#include "e2e/wayland_util.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "e2e/process.h"
#include "e2e/test_env.h"

namespace e2e {

bool SocketAccepts(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL, so a path exactly as long as sun_path is
    // refused; this check is what keeps the copy of size() + 1 bytes within the array.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool accepted =
        connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

Captured RunCapture(const std::vector<std::string> &argv,
                    const std::vector<std::string> &environment, const std::string &folder,
                    const std::string &scratch, double seconds) {
    static int runs = 0;
    // The counter gives each run in this process its own file name, so two runs sharing one
    // scratch folder do not overwrite each other's output.
    const std::string outPath = scratch + "/run-" + std::to_string(++runs) + ".out";
    Captured result;
    Child child;
    child.SetOutput(outPath);
    child.SetFolder(folder);
    if (child.Start(argv, environment, "")) {
        // No exit status within the time becomes -1. The child is then stopped before the file is
        // read, so a tool that overran still has what it wrote returned.
        result.status = child.Wait(seconds).value_or(-1);
        child.Stop();
        result.out = ReadFile(outPath);
    }
    std::remove(outPath.c_str());
    return result;
}

std::string LogEnd(const std::string &path) {
    const std::string log = ReadFile(path);
    return "; its log (" + path +
           ") ends: " + log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
}

std::vector<std::string> SplitTabs(const std::string &line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields are kept: "a\t\tb" gives "a", "" and "b", and an empty line gives one empty
    // field.
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace e2e
