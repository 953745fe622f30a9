// harness_test.cpp: the end-to-end harness itself.
//   - A test process killed with SIGKILL leaves nothing of its own running:
//     its X server, compositor and helpers go with it, and their children,
//     those in a session of their own too (the reaper).
//   - A stopped child's grandchildren go with it (Child::Stop).
//   - A wait for the program's window gives up at once once the program has
//     ended, rather than at its deadline (ProgramWatch), and a wait so given
//     up on is not met, and says why (WaitWhileRunning).
//   - Xvnc listens on no network port: a viewer comes in on its socket alone.
// The killed process is this executable run again with PYRAMID_HARNESS_ORPHANS
// set: before any test, it starts what a scenario starts, lists it, and waits.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/weston.h"
#include "e2e/x_harness.h"

namespace {

using e2e::Child;

constexpr const char *kOrphansVariable = "PYRAMID_HARNESS_ORPHANS";
// A failure bound only, as the scenarios' (program_test.h).
constexpr double kDeadline = 60.0;

// In the process run again: starts an X server, weston on it where weston is
// installed, and a tool, writes "PID NAME" for each and then "ready" to the
// file the variable names, and waits to be killed.
[[noreturn]] void StartOrphansAndWait(const std::string &listPath) {
    std::ostringstream list;
    auto xvfb = std::make_unique<e2e::XServer>(e2e::ServerOptions{});
    std::unique_ptr<e2e::Weston> weston;
    if (xvfb->Ok()) {
        weston = std::make_unique<e2e::Weston>(xvfb.get(), e2e::WestonOptions{});
    }
    auto tool = std::make_unique<Child>();
    tool->Start({"sleep", "3600"}, {}, "");
    // Two grandchildren, as a server's helpers: one in the shell's group with
    // an environment of its own, the other in a session of its own.
    auto shell = std::make_unique<Child>();
    shell->Start({"sh", "-c", "env -i sleep 3601 & setsid sleep 3602 & wait"}, {}, "");
    std::vector<pid_t> grandchildren;
    e2e::WaitUntil(kDeadline, [&] {
        grandchildren = e2e::ChildrenNamed(shell->Pid(), "sleep");
        return grandchildren.size() == 2;
    });
    // Every child of this process: the servers' own and the tool.
    for (const char *name : {"Xvfb", "weston", "sleep"}) {
        for (const pid_t pid : e2e::ChildrenNamed(getpid(), name)) {
            list << pid << " " << name << "\n";
        }
    }
    for (const pid_t pid : grandchildren) {
        list << pid << " grandchild\n";
    }
    list << "ready\n";
    std::ofstream(listPath) << list.str();
    for (;;) {
        pause();
    }
}

// Before any test: the process run again does its part and never returns.
const bool kOrphanHelper = [] {
    if (const char *list = std::getenv(kOrphansVariable); list && *list) {
        StartOrphansAndWait(list);
    }
    return false;
}();

TEST(HarnessTest, AKilledTestLeavesNoServerOrToolRunning) {
    if (!e2e::OnPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    }
    const std::string list = e2e::ArtifactPath(e2e::TestName() + ".orphans");
    std::remove(list.c_str());
    Child test;
    ASSERT_TRUE(test.Start({"/proc/self/exe"}, {std::string(kOrphansVariable) + "=" + list},
                           e2e::ArtifactPath(e2e::TestName() + ".stderr")));
    // /proc/self/exe is the child's own, so it names this executable.
    ASSERT_TRUE(e2e::WaitUntil(kDeadline, [&] {
        return e2e::ReadFile(list).find("ready\n") != std::string::npos || !test.Running();
    }));
    ASSERT_TRUE(test.Running()) << "the process run again ended: " << test.Ending();

    std::vector<std::pair<pid_t, std::string>> started = e2e::ParseProcessList(e2e::ReadFile(list));
    bool sawServer = false, sawTool = false;
    int grandchildren = 0;
    for (auto &[pid, name] : started) {
        sawServer = sawServer || name == "Xvfb";
        sawTool = sawTool || name == "sleep";
        if (name == "grandchild") {
            ++grandchildren;
            name = "sleep";
        }
    }
    ASSERT_TRUE(sawServer && sawTool && grandchildren == 2)
        << "it did not start an X server, a tool and two grandchildren: " << e2e::ReadFile(list);

    test.Signal(SIGKILL);
    ASSERT_TRUE(test.WaitGone(kDeadline));
    for (const auto &[pid, name] : started) {
        EXPECT_TRUE(e2e::WaitGoneOrReused(pid, name, kDeadline))
            << name << " (pid " << pid << ") outlived the test process that started it";
    }
}

TEST(HarnessTest, AWaitForTheProgramsWindowEndsOnceTheProgramHasEnded) {
    e2e::XServer server(e2e::ServerOptions{});
    if (!server.Ok()) {
        GTEST_SKIP() << server.Why();
    }
    e2e::XClient x(server.Name());
    ASSERT_TRUE(x.Ok());
    Child program;
    const std::string stderrPath = e2e::ArtifactPath(e2e::TestName() + ".stderr");
    ASSERT_TRUE(program.Start({"sh", "-c", "echo 'no window today' >&2; exit 3"}, {}, stderrPath));
    e2e::ProgramWatch watch;
    watch.Set(&program, stderrPath);
    x.WatchProgram(&watch);
    // A deadline no machine comes near: the wait must give up before it.
    constexpr double kLong = 300.0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(x.WaitWindow("never shown", kLong), 0u);
    EXPECT_LT(e2e::SecondsSince(start), kLong)
        << "the wait ran to its deadline: it did not notice that the program had ended";
    EXPECT_EQ(program.Ending(), "exited with code 3");
}

TEST(HarnessTest, AWaitThatNeverHoldsIsNotMetWhenTheProgramEnds) {
    Child program;
    const std::string stderrPath = e2e::ArtifactPath(e2e::TestName() + ".stderr");
    ASSERT_TRUE(program.Start({"sh", "-c", "echo 'gone early' >&2; exit 4"}, {}, stderrPath));
    e2e::ProgramWatch watch;
    watch.Set(&program, stderrPath);
    constexpr double kLong = 300.0;
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    const bool held = e2e::WaitWhileRunning(&watch, kLong, "sign of life", [] { return false; });
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(held) << "a wait whose state never came counts as met";
    EXPECT_LT(e2e::SecondsSince(start), kLong) << "the wait ran to its deadline";
    EXPECT_NE(said.find("[ PROGRAM ENDED ] no sign of life"), std::string::npos) << said;
    EXPECT_NE(said.find("gone early"), std::string::npos) << "its standard error is not shown";
}

TEST(HarnessTest, AStoppedChildsGrandchildrenGoWithIt) {
    Child shell;
    ASSERT_TRUE(shell.Start({"sh", "-c", "sleep 3600 & wait"}, {}, ""));
    std::vector<pid_t> grandchildren;
    ASSERT_TRUE(e2e::WaitUntil(kDeadline, [&] {
        grandchildren = e2e::ChildrenNamed(shell.Pid(), "sleep");
        return grandchildren.size() == 1;
    }));
    shell.Stop();
    EXPECT_FALSE(shell.Running());
    const pid_t grandchild = grandchildren[0];
    EXPECT_TRUE(e2e::WaitGoneOrReused(grandchild, "sleep", kDeadline))
        << "the shell's child (pid " << grandchild << ") outlived Stop()";
}

// The inodes of the sockets in a /proc/net table ("tcp", "tcp6", "unix")
// whose line passes `keep`, given the line's words.
template <class Keep>
std::vector<std::string> SocketsIn(const std::string &table, Keep keep) {
    std::vector<std::string> inodes;
    std::istringstream lines(e2e::ReadFile("/proc/net/" + table));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        if (const std::string inode = keep(words); !inode.empty()) {
            inodes.push_back("socket:[" + inode + "]");
        }
    }
    return inodes;
}

TEST(HarnessTest, XvncListensOnNoNetworkPort) {
    e2e::XServer server(e2e::ServerOptions{e2e::ServerKind::Xvnc});
    if (!server.Ok()) {
        GTEST_SKIP() << server.Why();
    }
    const std::vector<pid_t> xvnc = e2e::ChildrenNamed(getpid(), "Xvnc");
    ASSERT_EQ(xvnc.size(), 1u);
    const std::vector<std::string> own = e2e::SocketsOf(xvnc[0]);
    const auto ours = [&](const std::string &socket) {
        return std::find(own.begin(), own.end(), socket) != own.end();
    };
    // tcp: "sl local remote st ... uid timeout inode"; st 0A is LISTEN.
    for (const char *table : {"tcp", "tcp6"}) {
        for (const std::string &socket : SocketsIn(table, [](const std::vector<std::string> &w) {
                 return w.size() > 9 && w[3] == "0A" ? w[9] : std::string();
             })) {
            EXPECT_FALSE(ours(socket)) << "Xvnc listens on a " << table << " port";
        }
    }
    // unix: "Num RefCount Protocol Flags Type St Inode Path"; a path naming
    // the scratch folder's socket.
    const std::vector<std::string> viewers =
        SocketsIn("unix", [](const std::vector<std::string> &w) {
            return w.size() > 7 && w[7].find("/vnc.socket") != std::string::npos ? w[6]
                                                                                 : std::string();
        });
    EXPECT_TRUE(std::any_of(viewers.begin(), viewers.end(), ours))
        << "Xvnc does not listen on the socket for its viewers";
}

}  // namespace
