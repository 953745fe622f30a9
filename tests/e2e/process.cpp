// process.cpp: child processes started with fork and exec, waited for with
// waitpid, and read from /proc.
#include "e2e/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Child ----------------------------------------------------------------------

Child::~Child() { Stop(); }

bool Child::Start(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                  const std::string &stderrPath, bool closeOutputs, int keepFd) {
    if (argv.empty()) {
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
        }
        if (!stdoutPath_.empty()) {
            const int out = open(stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
            }
        }
        const int err = stderrPath.empty()
                            ? devnull
                            : open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, STDERR_FILENO);
        }
        if (closeOutputs) {
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
        }
        // Nothing of ours (or of CTest's) leaks into the child: it starts with
        // the three standard descriptors at most, as from a terminal.
        if (keepFd > 3) {
            close_range(3, static_cast<unsigned>(keepFd) - 1, 0);
        }
        close_range(keepFd >= 3 ? static_cast<unsigned>(keepFd) + 1 : 3, ~0U, 0);
        if (!folder_.empty() && chdir(folder_.c_str()) != 0) {
            _exit(126);
        }
        for (const std::string &entry : environment) {
            const auto eq = entry.find('=');
            if (eq == std::string::npos) {
                unsetenv(entry.c_str());
            } else {
                setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
        }
        std::vector<char *> args;
        for (const std::string &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    pid_ = pid;
    reaped_ = false;
    return true;
}

bool Child::Running() {
    if (pid_ <= 0 || reaped_) {
        return false;
    }
    const pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

std::optional<int> Child::Wait(double seconds) {
    const auto start = Clock::now();
    while (Running()) {
        if (SecondsSince(start) > seconds) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ <= 0 || !WIFEXITED(status_)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status_);
}

bool Child::WaitGone(double seconds) {
    return WaitUntil(seconds, [this] { return !Running(); });
}

int Child::KilledBy() {
    if (Running() || pid_ <= 0 || !WIFSIGNALED(status_)) {
        return 0;
    }
    return WTERMSIG(status_);
}

void Child::Signal(int sig) {
    if (Running()) {
        kill(pid_, sig);
    }
}

void Child::Stop() {
    if (!Running()) {
        return;
    }
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    if (Wait(3.0)) {
        return;
    }
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Wait(3.0);
}

double Child::CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(in, line);
    // Fields after the command name, which is in parentheses and may hold
    // blanks: utime and stime are the 12th and 13th of them.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return -1.0;
    }
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
        if (i == 12) {
            utime = std::stol(field);
        } else if (i == 13) {
            stime = std::stol(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- Processes read from /proc -----------------------------------------------------

namespace {

// The name and state in /proc/PID/stat, and the parent's pid.
bool ReadStat(pid_t pid, std::string *name, char *state, pid_t *parent) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) {
        return false;
    }
    *name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    long ppid = 0;
    rest >> *state >> ppid;
    *parent = static_cast<pid_t>(ppid);
    return true;
}

}  // namespace

std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string &name) {
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (dirent *entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        std::string n;
        char state = 0;
        pid_t up = 0;
        if (pid > 0 && ReadStat(pid, &n, &state, &up) && up == parent && n == name &&
            state != 'Z') {
            found.push_back(pid);
        }
    }
    closedir(proc);
    return found;
}

bool ProcessAlive(pid_t pid) {
    std::string name;
    char state = 0;
    pid_t parent = 0;
    return ReadStat(pid, &name, &state, &parent) && state != 'Z';
}

}  // namespace e2e
