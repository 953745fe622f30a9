// ssh_server.h: an ssh server of the test's own (SshServer), through which
// the program reaches the test's X server as over a link:
//   - openssh-server's sshd on a free loopback port, run by the test's own
//     user, with its own host key, client key, known_hosts and config in a
//     scratch folder, ended by its destructor;
//   - the ssh command that runs a command on the far side (this same
//     machine) with the X11 forwarding asked for (-X, -Y, untrusted), with
//     `-F none`, the test's identity and known_hosts alone.
// sshd gives the far side DISPLAY=localhost:10.0 or the next free one, a
// TCP display. Its xauth entry goes to a file in the scratch folder.
// As root sshd needs its privilege separation folder, /run/sshd; the server
// makes it where it is missing, as the openssh-server package's service
// does at boot.
#ifndef PYRAMID_TESTS_E2E_SSH_SERVER_H
#define PYRAMID_TESTS_E2E_SSH_SERVER_H

#include <string>
#include <vector>

#include "e2e/process.h"

namespace e2e {

// How ssh forwards X11: -X (trusted, as Debian's ssh_config sets it for
// -X), -X with ForwardX11Trusted=no (untrusted: the X server's SECURITY
// extension hides most extensions), or -Y.
enum class Forwarding { Trusted, Untrusted, TrustedY };

class SshServer {
public:
    SshServer();
    ~SshServer();
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    // False, with Why() telling, when sshd cannot be run here.
    bool Ok() const { return ok_; }
    const std::string &Why() const { return why_; }

    // The ssh client's argv that runs `command` (its words quoted for the
    // far side's shell) with `environment` ("NAME=value"; a bare "NAME"
    // unset) on the far side, forwarding the X server that the client's
    // DISPLAY names. The far side writes its shell's pid, which the command
    // then takes over, to pidFile.
    std::vector<std::string> Command(Forwarding forwarding,
                                     const std::vector<std::string> &environment,
                                     const std::vector<std::string> &command,
                                     const std::string &pidFile) const;
    // What the ssh client's own environment needs beside the local DISPLAY:
    // an X authority file of the scratch folder's, so that the user's own is
    // neither read nor written.
    std::vector<std::string> ClientEnvironment() const;
    // The sshd's log (its standard error), for a failure's message.
    std::string Log() const;

private:
    bool Start();

    Child sshd_;
    std::string dir_;
    int port_ = 0;
    std::string why_;
    bool ok_ = false;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_SSH_SERVER_H
