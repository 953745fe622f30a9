// process.cpp: child processes started with fork and exec, waited for with
// waitpid, and read from /proc.
#include "e2e/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// ---- The reaper -------------------------------------------------------------------

// What the test process writes to the reaper: a group to kill at the end,
// or one to forget.
struct ReaperNote {
    char forget = 0;
    pid_t group = 0;
};

pid_t g_reaper = -1;

// The entry every Child of this test process has in its environment,
// "PYRAMID_E2E_RUN=PID.NANOSECONDS" (the test process's), and so every
// process they start that keeps its environment: a display guardian, which
// leaves the program's group and session, or a server's helper that makes a
// session of its own. Made before the reaper is forked.
constexpr const char *kRunMarkerVariable = "PYRAMID_E2E_RUN";
char g_runMarker[64];

// Whether /proc/PID/environ (`path`) holds g_runMarker as one entry. Only
// system calls, as the reaper's loop.
bool CarriesRunMarker(const char *path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::size_t length = std::strlen(g_runMarker);
    static char buffer[1 << 16];
    std::size_t have = 0;
    bool found = false;
    // Entries are NUL-terminated; a buffer's last entry cut short is carried
    // over to the next read.
    for (;;) {
        const ssize_t n = read(fd, buffer + have, sizeof buffer - have);
        if (n <= 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
        std::size_t start = 0;
        for (std::size_t i = 0; i < have && !found; ++i) {
            if (buffer[i] == '\0') {
                found =
                    i - start == length && std::memcmp(buffer + start, g_runMarker, length) == 0;
                start = i + 1;
            }
        }
        if (found) {
            break;
        }
        if (start == 0 && have == sizeof buffer) {
            have = 0;  // an entry longer than the buffer: not ours
        } else {
            std::memmove(buffer, buffer + start, have - start);
            have -= start;
        }
    }
    close(fd);
    return found;
}

// Kills every process that carries g_runMarker; how many there were.
int KillMarkedProcesses() {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return 0;
    }
    int killed = 0;
    static char entries[1 << 15];
    for (;;) {
        const long n = syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (n <= 0) {
            break;
        }
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen = 0;
            std::memcpy(&reclen, entries + at + 16, sizeof reclen);
            const char *name = entries + at + 19;
            at += reclen;
            pid_t pid = 0;
            for (const char *c = name; *c != '\0'; ++c) {
                pid = *c >= '0' && *c <= '9' ? pid * 10 + (*c - '0') : -1;
                if (pid < 0) {
                    break;
                }
            }
            if (pid <= 0 || pid == getpid()) {
                continue;
            }
            char path[48];
            std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
            if (CarriesRunMarker(path) && kill(pid, SIGKILL) == 0) {
                ++killed;
            }
        }
    }
    close(proc);
    return killed;
}

// In the reaper: reads notes until the test process has gone, then kills
// every group still listed, and every process left that carries the run's
// marker. Only system calls: it is a fork of a process that may have threads.
[[noreturn]] void RunReaper(int fd) {
    setsid();  // a signal to the test's group or session does not reach it
    prctl(PR_SET_NAME, "e2e-reaper", 0, 0, 0);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
    }
    if (fd != 3) {
        dup2(fd, 3);
    }
    close_range(4, ~0U, 0);
    constexpr int kMost = 4096;
    static pid_t groups[kMost];
    int count = 0;
    ReaperNote note;
    for (;;) {
        const ssize_t n = read(3, &note, sizeof note);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != static_cast<ssize_t>(sizeof note)) {
            break;  // the test process has gone
        }
        if (note.forget == 0) {
            if (count < kMost) {
                groups[count++] = note.group;
            }
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (groups[i] == note.group) {
                groups[i] = groups[--count];
                break;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        kill(-groups[i], SIGKILL);
    }
    // A killed process's children may still be starting one more: looked
    // for again until a look finds none, a bounded number of times.
    for (int round = 0; round < 100 && KillMarkedProcesses() > 0; ++round) {
    }
    _exit(0);
}

// The write end of the reaper's pipe, the reaper started the first time;
// -1 where it could not be.
int ReaperFd() {
    static const int fd = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::snprintf(g_runMarker, sizeof g_runMarker, "%s=%d.%lld", kRunMarkerVariable,
                      static_cast<int>(getpid()),
                      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return -1;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[1]);
            RunReaper(fds[0]);
        }
        close(fds[0]);
        if (pid < 0) {
            close(fds[1]);
            return -1;
        }
        g_reaper = pid;
        return fds[1];
    }();
    return fd;
}

void TellReaper(bool forget, pid_t group) {
    const int fd = ReaperFd();
    if (fd < 0) {
        return;
    }
    ReaperNote note;
    note.forget = forget ? 1 : 0;
    note.group = group;
    ssize_t n;
    do {
        n = write(fd, &note, sizeof note);
    } while (n < 0 && errno == EINTR);
}

}  // namespace

pid_t ReaperPid() { return g_reaper; }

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
    ReaperFd();  // before the fork: the child must not start a reaper of its own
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
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int sig : blocked_) {
            sigaddset(&blocked, sig);
        }
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        if (g_runMarker[0] != '\0') {
            putenv(g_runMarker);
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
    // Also here, so the group exists whoever runs first.
    setpgid(pid, pid);
    pid_ = pid;
    reaped_ = false;
    TellReaper(false, pid);
    return true;
}

void Child::Reaped() {
    reaped_ = true;
    TellReaper(true, pid_);
}

bool Child::Running() {
    if (pid_ <= 0 || reaped_) {
        return false;
    }
    const pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
        Reaped();
        return false;
    }
    return true;
}

std::optional<int> Child::Wait(double seconds) {
    if (!WaitGone(seconds)) {
        return std::nullopt;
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

std::string Child::Ending() {
    if (Running()) {
        return "is still running";
    }
    if (pid_ <= 0) {
        return "was never started";
    }
    if (WIFSIGNALED(status_)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status_));
    }
    return "exited with code " + std::to_string(WEXITSTATUS(status_));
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

// ---- ProgramWatch ----------------------------------------------------------------------

bool ProgramWatch::Ended() const {
    return program_ != nullptr && program_->Pid() > 0 && !program_->Running();
}

void ProgramWatch::Report(const std::string &what) const {
    std::ifstream in(stderrPath_, std::ios::binary);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t kMost = 2000;
    if (said.size() > kMost) {
        said = "..." + said.substr(said.size() - kMost);
    }
    std::printf("[ PROGRAM ENDED ] no %s: the program %s; its standard error (%s):\n%s\n",
                what.c_str(), program_ ? program_->Ending().c_str() : "was not watched",
                stderrPath_.c_str(), said.empty() ? "(nothing)" : said.c_str());
    std::fflush(stdout);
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
        if (pid > 0 && ReadStat(pid, &n, &state, &up) && up == parent &&
            (name.empty() || n == name) && state != 'Z') {
            found.push_back(pid);
        }
    }
    closedir(proc);
    return found;
}

std::vector<std::string> SocketsOf(pid_t pid) {
    std::vector<std::string> found;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *fds = opendir(dir.c_str());
    if (fds == nullptr) {
        return found;
    }
    while (dirent *entry = readdir(fds)) {
        char target[64];
        const ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind("socket:", 0) == 0) {
            found.emplace_back(target, static_cast<std::size_t>(n));
        }
    }
    closedir(fds);
    return found;
}

bool ProcessAlive(pid_t pid) {
    std::string name;
    char state = 0;
    pid_t parent = 0;
    return ReadStat(pid, &name, &state, &parent) && state != 'Z';
}

std::string ProcessName(pid_t pid) {
    std::string name;
    char state = 0;
    pid_t parent = 0;
    return ReadStat(pid, &name, &state, &parent) ? name : std::string();
}

std::vector<std::pair<pid_t, std::string>> ParseProcessList(const std::string &text) {
    std::vector<std::pair<pid_t, std::string>> listed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line) && line != "ready";) {
        std::istringstream words(line);
        pid_t pid = 0;
        std::string name;
        words >> pid >> name;
        listed.emplace_back(pid, name);
    }
    return listed;
}

bool WaitGoneOrReused(pid_t pid, const std::string &name, double seconds) {
    return WaitUntil(seconds, [&] { return !ProcessAlive(pid) || ProcessName(pid) != name; });
}

}  // namespace e2e
