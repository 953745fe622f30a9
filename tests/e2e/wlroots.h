// wlroots.h: what the wlroots compositors here (sway, cage) share
// (WlrootsCompositor):
//   - they refuse to run as root: as root, the harness runs them as the
//     system user pyramid-test, in a runtime folder that user owns;
//   - their socket is the one they name in that folder;
//   - grim takes their pictures (wlr-screencopy).
// Each of them is in a file of its own (sway.h, cage.h).
#ifndef PYRAMID_TESTS_E2E_WLROOTS_H
#define PYRAMID_TESTS_E2E_WLROOTS_H

#include <string>
#include <vector>

#include "e2e/compositor.h"
#include "e2e/test_env.h"

namespace e2e {

// What the wlroots compositors here (sway, cage) share: they refuse to run
// as root, so when the tests run as root they run as the system user
// pyramid-test (made with useradd when missing) through setpriv, in a
// runtime folder that user owns (mode 0700); the clients stay ours, and root
// reaches its sockets all the same. Their socket is the one they name in that
// folder, and grim takes their pictures (wlr-screencopy).
class WlrootsCompositor : public Compositor {
public:
    ~WlrootsCompositor() override { RemoveScratchDir(dir_); }
    // The output as grim takes it, in the output's pixels.
    Image Screenshot() override;

protected:
    WlrootsCompositor() = default;
    // The scratch folder (dir_) and the runtime folder in it (MakeFolders),
    // that one given to the user when we are root, and in argv the command
    // that runs what follows it as the user (empty when not root).
    bool MakeFoldersForUser(std::vector<std::string> *argv);
    // True once the compositor has made its socket in the runtime folder and
    // it accepts clients.
    bool FindSocket();
    virtual std::vector<std::string> ToolEnvironment() const;

    std::string dir_;
    int shots_ = 0;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_WLROOTS_H
