// process.h: the processes of the end-to-end tests, and how the tests wait:
//   - WaitUntil: the poll every step that needs a state waits with;
//   - Child: a process of the test's own (a server, a compositor, a tool or
//     the program), stopped by its destructor, and by the reaper should the
//     test process end without its destructors (a crash, SIGKILL), with
//     whatever it started that keeps the test's marker in its environment;
//   - ProgramWatch: the program a scenario's waits watch, so that they give
//     up at once once it has ended;
//   - ChildrenNamed, SocketsOf, ProcessAlive, ProcessName: processes read
//     from /proc.
// Nothing here sleeps for a fixed time: a wait polls, and its deadline only
// bounds a failure. What each child is, is left to the files that start it.
#ifndef PYRAMID_TESTS_E2E_PROCESS_H
#define PYRAMID_TESTS_E2E_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
    // For the next Start: these signals blocked in the child, as a parent
    // that blocked them leaves them across exec.
    void SetBlockedSignals(const std::vector<int> &signals) { blocked_ = signals; }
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
    // How it ended ("exited with code 1", "was killed by signal 9"), or
    // "is still running".
    std::string Ending();
    pid_t Pid() const { return pid_; }
    // User plus system CPU time so far, in seconds (from /proc).
    double CpuSeconds() const;

private:
    void Reaped();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string stdoutPath_;
    std::string folder_;
    std::vector<int> blocked_;
};

// Every Child's process group is handed to the reaper as it starts: a
// process of its own session, started with the first Child. When the test
// process ends without stopping a child (a crash, an abort, SIGKILL), the
// reaper kills the groups still running, so no server, compositor or bus
// outlives its test. A group is taken off its list once its Child is reaped.
// Each Child also carries the test process's own PYRAMID_E2E_RUN entry in
// its environment; whatever ends the test process, the reaper then kills
// every process left that carries it: those that left their group for a
// session of their own, as the program's display guardian does.
// The reaper's pid, for the test that checks it; -1 before the first Child.
pid_t ReaperPid();

// The program a scenario's waits watch. A wait for something only the
// program can show (a window, a question) polls Ended() beside its state,
// and gives up at once once the program was started and has ended, rather
// than at its deadline.
class ProgramWatch {
public:
    void Set(Child *program, const std::string &stderrPath) {
        program_ = program;
        stderrPath_ = stderrPath;
    }
    // True once the watched program was started and has ended.
    bool Ended() const;
    // Says on the console that the wait for `what` gave up: how the program
    // ended, and the end of what it wrote to its standard error.
    void Report(const std::string &what) const;

private:
    Child *program_ = nullptr;
    std::string stderrPath_;
};

// Polls `done` as WaitUntil does, and gives up at once once the program
// `watch` watches has ended (a null watch watches nothing). True when `done`
// held. A wait given up on says so on the console (Report), naming `what`.
template <class Done>
bool WaitWhileRunning(const ProgramWatch *watch, double seconds, const std::string &what,
                      Done done) {
    bool ended = false;
    const bool held = WaitUntil(seconds, [&] {
        if (done()) {
            return true;
        }
        ended = watch != nullptr && watch->Ended();
        return ended;
    });
    if (ended) {
        watch->Report(what);
    }
    return held && !ended;
}

// Live (not zombie) processes whose parent is `parent` and whose name is
// `name` (any name where it is empty).
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string &name);
// The sockets the process has open, as /proc names them ("socket:[INODE]").
std::vector<std::string> SocketsOf(pid_t pid);
// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);
// The process's name in /proc, "" when there is none.
std::string ProcessName(pid_t pid);

// The processes a test run again lists for the test that started it (the
// killed-test rows): "PID NAME" a line, up to a line "ready".
std::vector<std::pair<pid_t, std::string>> ParseProcessList(const std::string &text);
// Waits until the process is gone, or its number taken by another process
// since (its name no longer `name`); false when the deadline passes first.
bool WaitGoneOrReused(pid_t pid, const std::string &name, double seconds);

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_PROCESS_H
