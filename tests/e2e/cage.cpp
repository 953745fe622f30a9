// cage.cpp: cage started on an X server with a stand-in client, and its
// windows read from the program's protocol log and its output's picture.
#include "e2e/cage.h"

#include <algorithm>

#include "e2e/wayland_util.h"

namespace e2e {

namespace {

// cage's own client: holds until cage has gone (tail polls for it), so that
// cage lives until it is stopped or killed and leaves nothing behind.
constexpr const char *kCageStandIn = "exec tail --pid=\"$PPID\" -f /dev/null";

}  // namespace

Cage::Cage(const XServer *server, const CageOptions &options) {
    installed_ = OnPath("cage") && OnPath("grim");
    if (!installed_) {
        why_ = "cage is not installed here (packages cage and grim)";
        return;
    }
    ok_ = Start(server, options);
}

Cage::~Cage() { cage_.Stop(); }

bool Cage::Start(const XServer *server, const CageOptions &options) {
    if (server == nullptr || !server->Ok()) {
        why_ = "cage's x11 backend needs an X server";
        return false;
    }
    std::vector<std::string> argv;
    if (!MakeFoldersForUser(&argv)) {
        return false;
    }
    log_ = dir_ + "/cage.log";
    argv.push_back("cage");
    if (options.undecorated) {
        argv.push_back("-d");
    }
    for (const char *word : {"--", "sh", "-c", kCageStandIn}) {
        argv.push_back(word);
    }
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime_,
                                                  "HOME=" + runtime_,
                                                  "DISPLAY=" + server->Name(),
                                                  "WLR_BACKENDS=x11",
                                                  "WLR_X11_OUTPUTS=1",
                                                  "WLR_RENDERER=pixman",
                                                  "WAYLAND_DISPLAY",
                                                  "WAYLAND_SOCKET",
                                                  "LD_PRELOAD",
                                                  "DBUS_SESSION_BUS_ADDRESS"};
    x_ = std::make_unique<XClient>(server->Name());
    if (!x_->Ok()) {
        why_ = "no connection of cage's harness to " + server->Name();
        return false;
    }
    if (!cage_.Start(argv, environment, log_)) {
        why_ = "cage could not be started";
        return false;
    }
    // Ready once its socket accepts clients and its output's window is shown
    // on the X server.
    const bool ready = WaitUntil(60.0, [&] {
        if (!cage_.Running()) {
            return true;
        }
        if (!FindSocket()) {
            return false;
        }
        for (XID w : x_->ViewableTopLevels()) {
            const Geometry g = x_->WindowGeometry(w);
            if (g.width == kWidth && g.height == kHeight) {
                window_ = w;
            }
        }
        return window_ != 0;
    });
    if (!cage_.Running() || !ready) {
        why_ = !cage_.Running()  ? "cage ended as it started"
               : socket_.empty() ? "cage made no socket in " + runtime_
                                 : "cage's window never showed on " + server->Name();
        why_ += LogEnd(log_);
        return false;
    }
    // Its seat's keyboard in use before any client comes (as weston's).
    if (!FocusKeyboard()) {
        why_ = "cage's window never had the X focus";
        return false;
    }
    return true;
}

bool Cage::FocusKeyboard() { return window_ != 0 && x_->Focus(window_, kInputSeconds); }

std::vector<std::string> Cage::ProgramEnvironment(const std::string &stderrPath) {
    programLogPath_ = stderrPath;
    programLog_ = std::make_unique<XdgShellLog>();
    std::vector<std::string> environment = ClientEnvironment();
    environment.push_back("WAYLAND_DEBUG=client");
    return environment;
}

std::optional<std::vector<TopLevel>> Cage::ListTopLevels() {
    if (!programLog_) {
        return std::vector<TopLevel>{};  // no client of ours yet
    }
    if (!programLog_->FeedFrom(programLogPath_)) {
        return std::nullopt;
    }
    std::vector<TopLevel> found = programLog_->TopLevels();
    for (TopLevel &t : found) {
        // cage 0.1.4 puts a window's main surface, not its window geometry,
        // at the output's corner: a frame the client draws above it (libdecor's
        // title bar) lies outside the output.
        t.rect.x = 0;
        t.rect.y = 0;
    }
    if (!found.empty() && !ShowsAWindow()) {
        found.clear();
    }
    return found;
}

bool Cage::ShowsAWindow() {
    const Image output = Screenshot();
    for (std::size_t i = 4; i + 4 <= output.rgba.size(); i += 4) {
        if (!std::equal(output.rgba.begin(), output.rgba.begin() + 3,
                        output.rgba.begin() + static_cast<std::ptrdiff_t>(i))) {
            return true;
        }
    }
    return false;
}

std::string Cage::DescribeWindows() {
    const std::optional<std::vector<TopLevel>> all = ListTopLevels();
    if (!all) {
        return "the program's protocol log " + programLogPath_ + " cannot be read";
    }
    std::string out = "top-level windows in the program's protocol log " + programLogPath_ +
                      (ShowsAWindow() ? "" : " (the output shows none)") + ":\n";
    for (const TopLevel &t : *all) {
        out += "  xdg_toplevel@" + std::to_string(t.id) + " " + Describe(t.rect) + " app_id '" +
               t.appId + "' '" + t.title + "'\n";
    }
    return out;
}

bool Cage::KeyDown(const std::string &keysym) {
    if (!FocusKeyboard()) {
        return false;
    }
    x_->KeyDown(keysym);
    return true;
}

void Cage::KeyUp(const std::string &keysym) {
    if (x_) {
        x_->KeyUp(keysym);
    }
}

}  // namespace e2e
