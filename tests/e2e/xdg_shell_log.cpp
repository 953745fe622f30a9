// xdg_shell_log.cpp: the xdg-shell protocol's requests and events, parsed
// from libwayland's log lines.
#include "e2e/xdg_shell_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e {

// ---- The xdg-shell protocol, as a compositor logs it ------------------------------------

namespace {

// "[ 363332.638] xdg_toplevel@42.set_app_id("pyramid")" or, for an event,
// "[ 363332.720]  -> xdg_toplevel@42.configure(800, 624, array[4])": the
// interface, object id, request or event and what is between its brackets.
struct Call {
    std::string interface;
    int id = 0;
    std::string name;
    std::string args;
};

// False means the line is not a logged call, and Feed passes over it. `call` is written only on
// success, and then in all four fields, so one Call can serve line after line.
bool ParseCall(const std::string &line, Call *call) {
    std::size_t at = line.find("] ");
    if (line.empty() || line[0] != '[' || at == std::string::npos) {
        return false;
    }
    at = line.find_first_not_of(' ', at + 2);
    // The arrow marks what the logging side sent: events in a compositor's log, requests in a
    // client's. Dropping it lets both kinds of log parse alike.
    if (at != std::string::npos && line.compare(at, 3, "-> ") == 0) {
        at += 3;
    }
    // Each search starts where the last one ended. A failed one gives npos, which makes the later
    // ones fail too, so the single check below covers them all.
    const std::size_t sign = line.find('@', at);
    const std::size_t dot = line.find('.', sign);
    const std::size_t open = line.find('(', dot);
    // The last bracket on the line, since a title among the arguments may hold a ")" of its own.
    const std::size_t close = line.rfind(')');
    if (at == std::string::npos || sign == std::string::npos || dot == std::string::npos ||
        open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    call->interface = line.substr(at, sign - at);
    // atoi stops at the dot: "42.configure(" gives 42.
    call->id = std::atoi(line.c_str() + sign + 1);
    call->name = line.substr(dot + 1, open - dot - 1);
    call->args = line.substr(open + 1, close - open - 1);
    return true;
}

// A string argument as libwayland prints it: between quotes, as it is.
std::string Unquoted(const std::string &arg) {
    if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') {
        return arg.substr(1, arg.size() - 2);
    }
    return "";  // nil
}

}  // namespace

// The pointer goes into windows_, so it holds only until a window is added or erased.
XdgShellLog::Record *XdgShellLog::Find(int toplevel) {
    for (auto &[id, window] : windows_) {
        if (id == toplevel) {
            return &window;
        }
    }
    return nullptr;
}

void XdgShellLog::Forget(int toplevel) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const auto &w) { return w.first == toplevel; }),
                   windows_.end());
}

void XdgShellLog::Feed(const std::string &lines) {
    std::istringstream in(lines);
    std::string line;
    Call c;
    while (std::getline(in, line)) {
        if (!ParseCall(line, &c)) {
            continue;
        }
        // Reset for each line. A branch is taken only when sscanf filled every number it needs, so
        // a half-read call changes nothing.
        int a = 0, b = 0, w = 0, h = 0;
        if (c.interface == "xdg_wm_base" && c.name == "get_xdg_surface" &&
            std::sscanf(c.args.c_str(), "new id xdg_surface@%d, wl_surface@%d", &a, &b) == 2) {
            wlSurfaceOf_.emplace_back(a, b);
        } else if (c.interface == "xdg_surface" && c.name == "get_toplevel" &&
                   std::sscanf(c.args.c_str(), "new id xdg_toplevel@%d", &a) == 1) {
            Forget(a);  // an id the client had used before
            Record window;
            // The call is made on the xdg_surface, so c.id is that surface's id and `a` the new
            // toplevel's. The geometry and destroy branches find the window through it.
            window.surface = c.id;
            windows_.emplace_back(a, window);
        } else if (c.interface == "xdg_surface" && c.name == "set_window_geometry" &&
                   std::sscanf(c.args.c_str(), "%d, %d, %d, %d", &a, &b, &w, &h) == 4) {
            for (auto &entry : windows_) {
                if (entry.second.surface == c.id) {
                    entry.second.geometry = {a, b, w, h};
                }
            }
        } else if (c.interface == "xdg_toplevel") {
            Record *window = Find(c.id);
            if (window == nullptr) {
                continue;
            }
            if (c.name == "set_title") {
                window->title = Unquoted(c.args);
            } else if (c.name == "set_app_id") {
                window->appId = Unquoted(c.args);
            } else if (c.name == "configure" &&
                       std::sscanf(c.args.c_str(), "%d, %d", &w, &h) == 2) {
                window->configuredWidth = w;
                window->configuredHeight = h;
            } else if (c.name == "destroy") {
                Forget(c.id);
            }
        } else if (c.name == "destroy" &&
                   (c.interface == "xdg_surface" || c.interface == "wl_surface")) {
            // The window goes with its surface: SDL destroys the wl_surface
            // alone as it ends.
            for (const auto &[xdg, wl] : wlSurfaceOf_) {
                // The xdg_surface whose window goes: the destroyed one itself, or the one paired
                // with the destroyed wl_surface; 0 stands for no match.
                const int surface = c.interface == "xdg_surface" ? c.id : wl == c.id ? xdg : 0;
                // Backwards, so that erasing an entry does not shift those still to be looked at.
                for (std::size_t i = windows_.size(); i-- > 0;) {
                    if (surface != 0 && windows_[i].second.surface == surface) {
                        windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                }
            }
        }
    }
}

bool XdgShellLog::FeedFrom(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // The file is opened afresh on each call and resumed at a byte offset. There is one offset per
    // object, so keep to one path.
    in.seekg(static_cast<std::streamoff>(fileRead_));
    std::string grown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A line being written is read next time, whole.
    const std::size_t end = grown.rfind('\n');
    if (end != std::string::npos) {
        Feed(grown.substr(0, end + 1));
        // Counts the newline too: from "ab\ncd" it feeds three bytes, and "cd" is read again next
        // time.
        fileRead_ += end + 1;
    }
    return true;
}

void XdgShellLog::ClientsNow(const std::set<unsigned long> &connected) {
    windows_.erase(
        std::remove_if(windows_.begin(), windows_.end(),
                       [&](auto &entry) {
                           std::optional<std::set<unsigned long>> &made = entry.second.clients;
                           // The first call after a window appears fixes its set for good; later
                           // clients are not added. With {11, 12} kept, {12, 13} connected leaves
                           // the window and {13} removes it. If nobody is connected, the kept set
                           // is empty and the window goes in this same call.
                           if (!made) {
                               made = connected;
                           }
                           return std::none_of(
                               made->begin(), made->end(),
                               [&](unsigned long client) { return connected.count(client) != 0; });
                       }),
        windows_.end());
}

std::vector<TopLevel> XdgShellLog::TopLevels() const {
    std::vector<TopLevel> found;
    for (const auto &[id, window] : windows_) {
        // Untitled until set_title is logged, so a window just created is left out.
        if (window.title.empty()) {
            continue;
        }
        TopLevel t;
        t.id = id;
        t.title = window.title;
        t.appId = window.appId;
        // A frame above the main surface gives the geometry a negative origin. Geometry y of -24
        // with 800x624 configured gives a rect at y 24 of 800x600. A positive origin counts as no
        // frame.
        t.rect.x = std::max(0, -window.geometry.x);
        t.rect.y = std::max(0, -window.geometry.y);
        if (window.configuredWidth > 0 && window.configuredHeight > 0) {
            t.rect.width = window.configuredWidth - t.rect.x;
            t.rect.height = window.configuredHeight - t.rect.y;
        }
        found.push_back(t);
    }
    return found;
}

// ---- A client's protocol log ----------------------------------------------------------

std::string WithoutProtocolLog(const std::string &text) {
    std::string kept;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t close = line.find("] ");
        // Only digits, dots and spaces may stand between the brackets: "[ 848755.594] " is
        // dropped, while "[info] " is kept as the program's own.
        const bool logged = line.rfind("[", 0) == 0 && close != std::string::npos &&
                            line.find_first_not_of(" 0123456789.", 1) == close;
        if (!logged) {
            // Ends every kept line with a newline, even a last one that had none.
            kept += line + "\n";
        }
    }
    return kept;
}

}  // namespace e2e
