// ssh_server.cpp: sshd of the test's own, on a free loopback port, and the
// ssh command that runs the program on its far side (see ssh_server.h).
#include "e2e/ssh_server.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "e2e/test_env.h"

namespace e2e {
namespace {

constexpr double kStartDeadline = 60.0;

// A loopback port nothing listens on now. Another process may take it
// before sshd does; Start then tries again.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// The word as the far side's shell reads it back: in single quotes.
std::string Quoted(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string Sshd() {
    const std::string found = FindOnPath("sshd");
    if (!found.empty()) {
        return found;
    }
    return access("/usr/sbin/sshd", X_OK) == 0 ? "/usr/sbin/sshd" : "";
}

bool Run(const std::vector<std::string> &argv, const std::string &log) {
    Child child;
    return child.Start(argv, {}, log) && child.Wait(kStartDeadline) == std::optional<int>(0);
}

}  // namespace

SshServer::SshServer() {
    dir_ = MakeScratchDir();
    if (dir_.empty()) {
        why_ = "no scratch folder";
        return;
    }
    ok_ = Start();
}

SshServer::~SshServer() {
    sshd_.Stop();
    RemoveScratchDir(dir_);
}

bool SshServer::Start() {
    const std::string sshd = Sshd();
    if (sshd.empty() || !OnPath("ssh") || !OnPath("ssh-keygen") || !OnPath("xauth")) {
        why_ = "sshd, ssh or xauth is missing (packages openssh-server, openssh-client, xauth)";
        return false;
    }
    const passwd *user = getpwuid(getuid());
    if (user == nullptr) {
        why_ = "the test's user has no passwd entry for sshd to log in";
        return false;
    }
    const std::string shell = user->pw_shell ? user->pw_shell : "";
    if (shell.find("nologin") != std::string::npos || shell.find("false") != std::string::npos) {
        why_ = "the test's user " + std::string(user->pw_name) + " has no login shell (" + shell +
               "): sshd runs no command for it";
        return false;
    }
    // sshd run by root insists on its privilege separation folder; run by
    // another user, it needs none.
    if (geteuid() == 0 && access("/run/sshd", F_OK) != 0 && mkdir("/run/sshd", 0755) != 0) {
        why_ = "sshd run by root needs /run/sshd, which cannot be made";
        return false;
    }
    const std::string keygenLog = dir_ + "/ssh-keygen.log";
    for (const char *key : {"host_key", "client_key"}) {
        if (!Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "/" + key},
                 keygenLog)) {
            why_ = "ssh-keygen failed: " + ReadFile(keygenLog);
            return false;
        }
    }
    // Both X authority files there from the start: xauth complains of one
    // that is not.
    std::ofstream(dir_ + "/far.Xauthority");
    std::ofstream(dir_ + "/near.Xauthority");
    {
        std::ofstream keys(dir_ + "/authorized_keys");
        keys << ReadFile(dir_ + "/client_key.pub");
    }
    {
        std::ofstream config(dir_ + "/sshd_config");
        config << "ListenAddress 127.0.0.1\n"
               << "HostKey " << dir_ << "/host_key\n"
               << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
               << "PubkeyAuthentication yes\n"
               << "PasswordAuthentication no\n"
               << "KbdInteractiveAuthentication no\n"
               << "PermitRootLogin prohibit-password\n"
               // The scratch folder is the test's, not the user's home: its
               // modes are not sshd's business.
               << "StrictModes no\n"
               << "UsePAM no\n"
               << "PidFile none\n"
               << "PrintMotd no\n"
               << "X11Forwarding yes\n"
               << "X11UseLocalhost yes\n"
               << "X11DisplayOffset 10\n"
               << "XAuthLocation " << FindOnPath("xauth")
               << "\n"
               // The far side's xauth entry goes here, not to ~/.Xauthority.
               << "SetEnv XAUTHORITY=" << dir_ << "/far.Xauthority\n";
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLoopbackPort();
        if (port_ == 0) {
            why_ = "no free loopback port";
            return false;
        }
        std::ofstream(dir_ + "/sshd.log", std::ios::trunc);
        if (!sshd_.Start(
                {sshd, "-D", "-e", "-f", dir_ + "/sshd_config", "-p", std::to_string(port_)}, {},
                dir_ + "/sshd.log")) {
            why_ = "sshd did not start";
            return false;
        }
        const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_);
        WaitUntil(kStartDeadline,
                  [&] { return !sshd_.Running() || Log().find(listening) != std::string::npos; });
        if (sshd_.Running() && Log().find(listening) != std::string::npos) {
            std::ofstream known(dir_ + "/known_hosts");
            known << "[127.0.0.1]:" << port_ << " " << ReadFile(dir_ + "/host_key.pub");
            return true;
        }
        const std::string said = Log();
        sshd_.Stop();
        if (said.find("Bind to port") == std::string::npos) {
            why_ = "sshd did not listen: " + said;
            return false;
        }
    }
    why_ = "sshd found no free loopback port: " + Log();
    return false;
}

std::string SshServer::Log() const { return ReadFile(dir_ + "/sshd.log"); }

std::vector<std::string> SshServer::ClientEnvironment() const {
    return {"XAUTHORITY=" + dir_ + "/near.Xauthority"};
}

std::vector<std::string> SshServer::Command(Forwarding forwarding,
                                            const std::vector<std::string> &environment,
                                            const std::vector<std::string> &command,
                                            const std::string &pidFile) const {
    std::string remote = "echo $$ > " + Quoted(pidFile) + " && exec env";
    for (const std::string &entry : environment) {
        remote += (entry.find('=') == std::string::npos ? " -u " : " ") + Quoted(entry);
    }
    for (const std::string &word : command) {
        remote += " " + Quoted(word);
    }
    const passwd *user = getpwuid(getuid());
    // -F none: nothing of the machine's or the user's ssh configuration. Its
    // built-in ForwardX11Trusted is no, so -X is trusted only when told.
    std::vector<std::string> argv = {
        "ssh", "-F", "none", "-p", std::to_string(port_), "-i", dir_ + "/client_key", "-o",
        "IdentitiesOnly=yes", "-o", "UserKnownHostsFile=" + dir_ + "/known_hosts", "-o",
        "GlobalKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=yes", "-o", "BatchMode=yes",
        // ssh's own "No xauth data" warning
        // would stand among the program's lines.
        "-o", "LogLevel=ERROR"};
    switch (forwarding) {
    case Forwarding::Trusted:
        argv.insert(argv.end(), {"-X", "-o", "ForwardX11Trusted=yes"});
        break;
    case Forwarding::Untrusted:
        argv.insert(argv.end(), {"-X", "-o", "ForwardX11Trusted=no"});
        break;
    case Forwarding::TrustedY:
        argv.push_back("-Y");
        break;
    }
    argv.push_back(std::string(user ? user->pw_name : "root") + "@127.0.0.1");
    argv.push_back(remote);
    return argv;
}

}  // namespace e2e
