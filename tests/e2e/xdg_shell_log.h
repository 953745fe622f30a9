// xdg_shell_log.h: libwayland's protocol log (WAYLAND_DEBUG), read:
//   - XdgShellLog: the top-level windows that a log of the xdg-shell
//     protocol tells of, a compositor's (mutter's) or one client's (for cage);
//   - WithoutProtocolLog: a program's standard error without that log.
// The compositors that read their windows from it are mutter.h and cage.h.
#ifndef PYRAMID_TESTS_E2E_XDG_SHELL_LOG_H
#define PYRAMID_TESTS_E2E_XDG_SHELL_LOG_H

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/compositor.h"

namespace e2e {

// The text without the lines of libwayland's protocol log (WAYLAND_DEBUG),
// each of which starts with its time in brackets: "[ 848755.594] ".
std::string WithoutProtocolLog(const std::string &text);

// What a log of the xdg-shell protocol (libwayland's WAYLAND_DEBUG=server of
// a compositor, or =client of one client, in its standard error) says of the
// top-level windows, read as it grows. A compositor's log names no client,
// and object ids are each client's own: it tells the windows of one
// xdg-shell client at a time apart (the tests' program; an Xwayland does not
// use xdg-shell, but its wl_surface ids may be taken for another client's).
class XdgShellLog {
public:
    // The log's next lines, whole ones only.
    void Feed(const std::string &lines);
    // The lines the file at `path` has gained since the last call, up to its
    // last whole one; false when it cannot be read.
    bool FeedFrom(const std::string &path);
    // The clients connected now, by the inode of the compositor's end of
    // their connection. A client that goes may leave its last requests
    // unread, and the log never says it went: a window is taken to be of
    // one of the clients connected when it was first told of here, and is
    // gone once none of them is.
    void ClientsNow(const std::set<unsigned long> &connected);
    // The top-level windows with a title, as the compositor last configured
    // them: id the xdg_toplevel's, pid 0 (unknown), and rect their main
    // surface's, were the window at (0, 0) (the protocol does not tell where
    // a window is): below and right of the frame the client draws above and
    // left of it (by its window geometry), and of the size the compositor
    // asked for, less that frame; 0x0 while the compositor leaves the size
    // to the client.
    std::vector<TopLevel> TopLevels() const;

private:
    struct Record {
        int surface = 0;  // its xdg_surface
        std::string title, appId;
        int configuredWidth = 0, configuredHeight = 0;
        Rect geometry;
        std::optional<std::set<unsigned long>> clients;  // one of which made it
    };
    std::size_t fileRead_ = 0;                      // how much of FeedFrom's file it has had
    std::vector<std::pair<int, Record>> windows_;   // by xdg_toplevel id, oldest first
    std::vector<std::pair<int, int>> wlSurfaceOf_;  // xdg_surface id -> wl_surface id
    Record *Find(int toplevel);
    void Forget(int toplevel);
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_XDG_SHELL_LOG_H
