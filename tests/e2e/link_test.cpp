// link_test.cpp: the program on an X server it reaches over a link, the
// test's own Xorg dummy (which can switch to 800x600) on this machine:
//   - through ssh's X11 forwarding (ssh_server.h): -X trusted, -Y, and -X
//     untrusted;
//   - over plain TCP (DISPLAY=localhost:N), without ssh.
// One row per way there (kLinkCases); each row answers the question and
// then, as the row says:
//   - No: the window and the pyramid, Escape -> 27;
//   - Yes: the switch refused, so "Kelu GL" asks; the line that says why on
//     standard error; the display's mode unchanged, and no guardian;
//   - untrusted: the line that names the cause (GLX and RandR hidden) and
//     the cure, then the "ERROR" box (exit 0);
//   - the ssh connection dropped with the window up: the program gone, the
//     mode as before.
// Where sshd or Xorg's dummy driver cannot run here, a row skips, saying why.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_test.h"
#include "e2e/ssh_server.h"

namespace e2e {
namespace {

// What the program says on standard error, in part.
constexpr const char *kOverNetwork = "is reached over the network";
constexpr const char *kUntrusted = "treats the program as an untrusted client";

enum class Link { Ssh, Tcp };
enum class Ending { Escape, ErrorBox, Dropped };

struct LinkCase {
    const char *name;
    Link link;
    Forwarding forwarding;  // for Link::Ssh
    bool yes;               // the question answered Yes (then "Kelu GL" Yes)
    Ending ending;
    // Lines the program must say (in part), and one it must not.
    std::vector<const char *> said;
    const char *unsaid;
};

const LinkCase kLinkCases[] = {
    {"SshTrustedNo", Link::Ssh, Forwarding::Trusted, false, Ending::Escape, {}, kOverNetwork},
    {"SshTrustedYes",
     Link::Ssh,
     Forwarding::Trusted,
     true,
     Ending::Escape,
     {kOverNetwork},
     kUntrusted},
    {"SshYYes", Link::Ssh, Forwarding::TrustedY, true, Ending::Escape, {kOverNetwork}, kUntrusted},
    {"SshUntrustedYes",
     Link::Ssh,
     Forwarding::Untrusted,
     true,
     Ending::ErrorBox,
     {kUntrusted, "ssh -Y", kOverNetwork},
     nullptr},
    {"SshDroppedAfterYes",
     Link::Ssh,
     Forwarding::Trusted,
     true,
     Ending::Dropped,
     {kOverNetwork},
     nullptr},
    {"TcpYes", Link::Tcp, Forwarding::Trusted, true, Ending::Escape, {kOverNetwork}, kUntrusted},
};

class LinkTest : public ProgramTest, public ::testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override {
        if (GetParam().link == Link::Ssh) {
            ssh_ = std::make_unique<SshServer>();
            if (!ssh_->Ok()) {
                GTEST_SKIP() << ssh_->Why();
            }
        }
        pidFile_ = ArtifactPath(TestName() + ".pid");
    }
    void TearDown() override {
        ProgramTest::TearDown();
        ssh_.reset();
    }

    // Over ssh the program runs on the far side with the environment
    // ProgramTest gives it, but for DISPLAY, which sshd sets. The ssh client
    // reaches the local server by TCP too (localhost:N), as the program does
    // over plain TCP: ssh finds a local server by the path of its socket
    // alone, and a compositor of another test that starts Xwayland (kwin)
    // may unlink that path from under a running server.
    std::vector<std::string> ProgramEnvironment(const std::string &swapLog) override {
        std::vector<std::string> environment = ProgramTest::ProgramEnvironment(swapLog);
        const std::string local = "DISPLAY=" + server_->Name();
        if (GetParam().link == Link::Tcp) {
            for (std::string &entry : environment) {
                entry = entry == local ? "DISPLAY=localhost" + server_->Name() : entry;
            }
            return environment;
        }
        std::vector<std::string> client = ssh_->ClientEnvironment();
        client.insert(client.end(),
                      {"DISPLAY=localhost" + server_->Name(), "LD_PRELOAD", "PYRAMID_SWAPLOG"});
        return client;
    }
    std::vector<std::string> ProgramCommand() override {
        if (GetParam().link == Link::Tcp) {
            return {ProgramPath()};
        }
        std::vector<std::string> far;
        for (const std::string &entry :
             ProgramTest::ProgramEnvironment(ArtifactPath(TestName() + ".swaplog"))) {
            if (entry.rfind("DISPLAY=", 0) != 0) {
                far.push_back(entry);
            }
        }
        return ssh_->Command(GetParam().forwarding, far, {ProgramPath()}, pidFile_);
    }

    // The program's own pid: over ssh the far side's, from its pid file.
    pid_t ProgramPid() {
        if (GetParam().link == Link::Tcp) {
            return program_.Pid();
        }
        pid_t pid = 0;
        WaitWhileRunning(&watch_, deadline_, "the far side's pid file", [&] {
            pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile_).c_str()));
            return pid > 0;
        });
        return pid;
    }

    bool WaitSaid(const std::string &part) {
        return WaitForProgram("\"" + part + "\" on its standard error", [&] {
            return ReadFile(stderrPath_).find(part) != std::string::npos;
        });
    }

    std::unique_ptr<SshServer> ssh_;
    std::string pidFile_;
};

TEST_P(LinkTest, TheDisplayKeepsItsModeAndTheCauseIsSaid) {
    const LinkCase &c = GetParam();
    ServerOptions options{ServerKind::XorgDummy, 1024, 768, 24, false};
    options.listenTcp = true;  // the program's way in, or the ssh client's
    LAUNCH_OR_RETURN(Launch(options));
    const std::pair<int, int> desktop{1024, 768};
    ASSERT_EQ(x_->ScreenSize(), desktop);
    const pid_t pid = ProgramPid();
    ASSERT_GT(pid, 0) << "no pid from the far side; ssh said: " << ReadFile(stderrPath_);

    Answer(kQuestion, c.yes ? "Return" : "Escape");
    if (c.yes) {
        // The switch refused over the link: the fallback question asks.
        Answer(kFallback, "Return");
        EXPECT_EQ(x_->ScreenSize(), desktop) << "the mode was switched over the link";
        EXPECT_TRUE(ChildrenNamed(pid, kGuardian).empty()) << "a guardian over the link";
    }
    for (const char *part : c.said) {
        EXPECT_TRUE(WaitSaid(part)) << "no \"" << part << "\" in: " << ReadFile(stderrPath_);
    }
    if (c.ending == Ending::ErrorBox) {
        Answer(kErrorBox, "Return");
        EXPECT_EQ(ExitCode(), 0);
    } else {
        const XID w = MainWindow();
        ASSERT_NE(w, 0u);
        // Over the link the frame goes in strips (no shared memory).
        ExpectPyramidOfOneFrame(w, "over the link");
        EXPECT_EQ(x_->ScreenSize(), desktop);
        if (c.ending == Ending::Escape) {
            EXPECT_EQ(EndWithEscape(w), 27);
        } else {
            program_.Signal(SIGKILL);  // the ssh client: the link is gone
            EXPECT_TRUE(WaitProcessGone(pid)) << "the program outlived its link";
        }
    }
    EXPECT_EQ(x_->ScreenSize(), desktop) << "the mode after the program";
    const std::string said = ReadFile(stderrPath_);
    if (c.unsaid != nullptr) {
        EXPECT_EQ(said.find(c.unsaid), std::string::npos) << said;
    }
    // Each cause once.
    for (const char *part : c.said) {
        EXPECT_EQ(said.find(part), said.rfind(part)) << "said twice: " << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
