// process.h: the processes of the end-to-end tests, and how the tests wait:
//   - WaitUntil: the poll every step that needs a state waits with;
//   - Child: a process of the test's own (a server, a compositor, a tool or
//     the program), stopped by its destructor;
//   - ChildrenNamed, ProcessAlive: processes read from /proc.
// Nothing here sleeps for a fixed time: a wait polls, and its deadline only
// bounds a failure. What each child is, is left to the files that start it.
#ifndef PYRAMID_TESTS_E2E_PROCESS_H
#define PYRAMID_TESTS_E2E_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// Polls `done` every few milliseconds until it returns true or `seconds`
// have passed; true when it did. The deadline is a failure bound only.
template <class Done>
bool WaitUntil(double seconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The seconds since `start` on the steady clock.
double SecondsSince(std::chrono::steady_clock::time_point start);

// A child process with its standard error kept in a file.
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    // Starts argv with `environment` added to ours (an entry without "="
    // removes that variable), its standard error into stderrPath. It gets
    // no other descriptor of ours, but keepFd (for a server's -displayfd).
    // With closeOutputs, standard output and error are closed instead, as a
    // shell's `>&- 2>&-` leaves them. False when it could not start.
    bool Start(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
               const std::string &stderrPath, bool closeOutputs = false, int keepFd = -1);
    // For the next Start: standard output into this file rather than
    // /dev/null, and this working folder rather than ours.
    void SetOutput(const std::string &stdoutPath) { stdoutPath_ = stdoutPath; }
    void SetFolder(const std::string &folder) { folder_ = folder; }
    bool Running();
    // Waits up to `seconds` for the exit; the exit code, or nullopt on time
    // out or when killed by a signal.
    std::optional<int> Wait(double seconds);
    // Waits up to `seconds` for the process to end, however it ends; false
    // while it still runs.
    bool WaitGone(double seconds);
    // The signal that ended the process, or 0 when it exited or still runs.
    int KilledBy();
    void Signal(int sig);
    // SIGTERM, then SIGKILL after a moment, then reaps.
    void Stop();
    pid_t Pid() const { return pid_; }
    // User plus system CPU time so far, in seconds (from /proc).
    double CpuSeconds() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string stdoutPath_;
    std::string folder_;
};

// Live (not zombie) processes whose parent is `parent` and whose name is
// `name`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string &name);
// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_PROCESS_H
