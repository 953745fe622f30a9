// sway.cpp: sway started with a configuration of ours, its seat given a
// keyboard, its Xwayland opened to us, and its windows read and closed
// through swaymsg.
#include "e2e/sway.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/test_env.h"
#include "e2e/wayland_util.h"
#include "e2e/x_client.h"

namespace e2e {

namespace {

// The outputs, of the size and scale asked for (their mode in pixels), side
// by side, and nothing else on them: no bar (none without a bar block), no
// idle daemon, and no Xwayland unless asked for.
constexpr const char *kSwayConfig = R"(xwayland @XWAYLAND@
)";
constexpr const char *kOutputLine = "output @NAME@ mode @SIZE@ position @X@ 0 scale @SCALE@\n";

// "HEADLESS-N", wlroots' name of its headless backend's output N (from 1).
std::string OutputName(int index) { return "HEADLESS-" + std::to_string(index + 1); }

void Replace(std::string *text, const std::string &what, const std::string &with) {
    text->replace(text->find(what), what.size(), with);
}

// How long our keyboard and a held key's wtype wait before they would go on
// (the keyboard to type F24, the key to be let go): far beyond any test; they
// are ended sooner, the keyboard with the compositor, the key by KeyUp.
constexpr const char *kKeyboardHoldMs = "3600000";
constexpr const char *kKeyHoldMs = "120000";

// Flattens `swaymsg -r -t get_tree` into a line per view: container id, pid,
// where its surface is shown (x y width height: rect plus window_rect, which
// is relative to it), app_id and title; tabs and newlines in the strings
// made spaces.
// Then a line "end", so that a cut-off answer is not taken for a whole one.
constexpr const char *kTreeScript = R"(import json, subprocess, sys
out = subprocess.run(["swaymsg", "-s", sys.argv[1], "-r", "-t", "get_tree"],
                     capture_output=True, text=True, check=True).stdout
def clean(s):
    return (s or "").replace("\t", " ").replace("\n", " ")
def walk(n):
    if n.get("pid") and n.get("type") in ("con", "floating_con"):
        r, w = n["rect"], n["window_rect"]
        print("\t".join(str(v) for v in [n["id"], n["pid"], r["x"] + w["x"], r["y"] + w["y"],
                                          w["width"], w["height"], clean(n.get("app_id")),
                                          clean(n.get("name"))]))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.loads(out))
print("end")
)";

}  // namespace

Sway::Sway(const SwayOptions &options) : options_(options) {
    installed_ = OnPath("sway") && OnPath("swaymsg") && OnPath("wtype") && OnPath("grim") &&
                 OnPath("python3");
    if (!installed_) {
        why_ =
            "sway is not installed here (packages sway, wtype and grim; python3 reads "
            "swaymsg's answers)";
        return;
    }
    if (options.xwayland && !(OnPath("Xwayland") && OnPath("xhost"))) {
        installed_ = false;
        why_ = "Xwayland is not installed here (packages xwayland and x11-xserver-utils)";
        return;
    }
    ok_ = Start();
}

Sway::~Sway() {
    key_.Stop();
    keyboard_.Stop();
    sway_.Stop();
}

bool Sway::Running() { return sway_.Running(); }

std::vector<Rect> Sway::Outputs() const {
    std::vector<Rect> outputs;
    for (int i = 0; i < options_.outputs; ++i) {
        outputs.push_back({i * options_.width, 0, options_.width, options_.height});
    }
    return outputs;
}

bool Sway::Start() {
    std::vector<std::string> argv;
    if (!MakeFoldersForUser(&argv)) {
        return false;
    }
    log_ = dir_ + "/sway.log";
    const std::string config = dir_ + "/sway.config";
    std::string text = kSwayConfig;
    Replace(&text, "@XWAYLAND@", options_.xwayland ? "enable" : "disable");
    const std::vector<Rect> outputs = Outputs();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Rect &output = outputs[i];
        std::string line = kOutputLine;
        Replace(&line, "@NAME@", OutputName(static_cast<int>(i)));
        Replace(&line, "@SIZE@",
                std::to_string(options_.width * options_.scale) + "x" +
                    std::to_string(options_.height * options_.scale));
        Replace(&line, "@X@", std::to_string(output.x));
        Replace(&line, "@SCALE@", std::to_string(options_.scale));
        text += line;
    }
    std::ofstream(config) << text;
    chmod(config.c_str(), 0644);

    for (const char *word : {"sway", "-c"}) {
        argv.push_back(word);
    }
    argv.push_back(config);
    const std::vector<std::string> environment = {
        "XDG_RUNTIME_DIR=" + runtime_,
        "HOME=" + runtime_,
        "WLR_BACKENDS=headless",
        "WLR_HEADLESS_OUTPUTS=" + std::to_string(options_.outputs),
        "WLR_LIBINPUT_NO_DEVICES=1",
        "WLR_RENDERER=pixman",
        "WAYLAND_DISPLAY",
        "WAYLAND_SOCKET",
        "DISPLAY",
        "SWAYSOCK",
        "LD_PRELOAD",
        "DBUS_SESSION_BUS_ADDRESS"};
    if (!sway_.Start(argv, environment, log_)) {
        why_ = "sway could not be started";
        return false;
    }
    if (!WaitReady() || !PlugKeyboard() ||
        (options_.keyboardUsedAndGone && !TypeOnAKeyboardThatGoes()) ||
        (options_.xwayland && !OpenXwayland())) {
        why_ += LogEnd(log_);
        return false;
    }
    return true;
}

bool Sway::OpenXwayland() {
    // Run by sway, as its user and with the DISPLAY of its Xwayland (which
    // the first X client, xhost here, starts): our user let in, then that
    // DISPLAY written where we read it.
    const passwd *us = getpwuid(geteuid());
    if (us == nullptr) {
        why_ = "no name for our user, to let it into sway's Xwayland";
        return false;
    }
    // A script of its own, as sway's command line splits at every ';'.
    const std::string said = runtime_ + "/xwayland";
    const std::string script = runtime_ + "/open-xwayland.sh";
    std::ofstream(script) << "xhost +si:localuser:" << us->pw_name << " > '" << said
                          << ".log' 2>&1\necho \"$? $DISPLAY\" > '" << said << ".part' && mv '"
                          << said << ".part' '" << said << "'\n";
    chmod(script.c_str(), 0644);
    const std::optional<std::string> ran = Ask("command", "exec sh " + script);
    if (!ran || ran->find("\"success\": true") == std::string::npos) {
        why_ = "swaymsg exec did not run xhost";
        return false;
    }
    int status = -1;
    char display[64] = "";
    if (!WaitUntil(kInputSeconds, [&] {
            return std::sscanf(ReadFile(said).c_str(), "%d %63s", &status, display) >= 1;
        })) {
        why_ = "xhost, run by sway, never ended";
        return false;
    }
    if (status != 0 || display[0] != ':') {
        why_ = "xhost on sway's Xwayland (DISPLAY '" + std::string(display) + "') failed with " +
               std::to_string(status) + ": " + ReadFile(said + ".log");
        return false;
    }
    // Named once it answers us.
    if (!WaitUntil(kInputSeconds, [&] { return XClient(display).Ok(); })) {
        why_ = std::string("sway's Xwayland ") + display + " does not answer";
        return false;
    }
    xDisplay_ = display;
    return true;
}

bool Sway::WaitReady() {
    // Ready once it has made its sockets in the runtime folder (it names the
    // Wayland one itself), that one accepts clients, and swaymsg lists the
    // output.
    const bool ready = WaitUntil(60.0, [&] {
        if (!sway_.Running()) {
            return true;
        }
        if (ipc_.empty()) {
            if (DIR *d = opendir(runtime_.c_str())) {
                while (dirent *entry = readdir(d)) {
                    const std::string name = entry->d_name;
                    if (name.rfind("sway-ipc.", 0) == 0) {
                        ipc_ = runtime_ + "/" + name;
                    }
                }
                closedir(d);
            }
            return false;
        }
        if (!FindSocket()) {
            return false;
        }
        const std::optional<std::string> outputs = Ask("get_outputs");
        const std::string last = "\"" + OutputName(options_.outputs - 1) + "\"";
        return outputs && outputs->find(last) != std::string::npos;
    });
    if (!sway_.Running()) {
        why_ = "sway ended as it started";
        return false;
    }
    if (!ready) {
        why_ = socket_.empty() ? "sway made no socket in " + runtime_
                               : "sway does not answer on " + SocketPath() + " and " + ipc_;
        return false;
    }
    return true;
}

bool Sway::PlugKeyboard() {
    // A wtype with nothing to type for an hour: its virtual keyboard, with its
    // keymap, is the seat's keyboard from now on (see the class comment).
    std::vector<std::string> environment = ToolEnvironment();
    if (!keyboard_.Start({"wtype", "-s", kKeyboardHoldMs, "-k", "F24"}, environment, "")) {
        why_ = "wtype could not be started";
        return false;
    }
    const bool plugged = WaitUntil(kInputSeconds, [&] {
        const std::optional<std::string> seats = Ask("get_seats");
        const std::size_t at = seats ? seats->find("\"capabilities\": ") : std::string::npos;
        return at != std::string::npos &&
               (std::atoi(seats->c_str() + at + 16) & 2) != 0;  // WL_SEAT_CAPABILITY_KEYBOARD
    });
    if (!plugged) {
        why_ = keyboard_.Running() ? "sway's seat never had wtype's keyboard"
                                   : "wtype could not make a keyboard on sway";
        return false;
    }
    return true;
}

bool Sway::TypeOnAKeyboardThatGoes() {
    // wtype's own keyboard types F24 to no one (nothing has the focus yet),
    // and goes with wtype; sway then puts no other in use until one types.
    const Captured typed =
        RunCapture({"wtype", "-k", "F24"}, ToolEnvironment(), "", dir_, kToolSeconds);
    if (typed.status != 0) {
        why_ = "wtype could not type on a keyboard of its own";
        return false;
    }
    const bool gone = WaitUntil(kInputSeconds, [&] { return KeyboardsOnTheSeat() == 1; });
    if (!gone) {
        why_ = "sway's seat still lists the keyboard of a wtype that has ended";
        return false;
    }
    return true;
}

// The keyboards sway's seat lists (from `swaymsg -t get_seats`).
std::optional<int> Sway::KeyboardsOnTheSeat() {
    const std::optional<std::string> seats = Ask("get_seats");
    if (!seats) {
        return std::nullopt;
    }
    int keyboards = 0;
    const std::string device = "\"type\": \"keyboard\"";
    for (std::size_t at = seats->find(device); at != std::string::npos;
         at = seats->find(device, at + 1)) {
        ++keyboards;
    }
    return keyboards;
}

std::vector<std::string> Sway::ToolEnvironment() const {
    std::vector<std::string> environment = WlrootsCompositor::ToolEnvironment();
    environment.push_back("SWAYSOCK=" + ipc_);
    return environment;
}

std::optional<std::string> Sway::Ask(const std::string &type, const std::string &command) {
    std::vector<std::string> argv = {"swaymsg", "-s", ipc_, "-t", type};
    if (!command.empty()) {
        argv.push_back(command);
    }
    const Captured run = RunCapture(argv, ToolEnvironment(), "", dir_, kToolSeconds);
    if (run.status != 0) {
        return std::nullopt;
    }
    return run.out;
}

std::optional<std::vector<TopLevel>> Sway::ListTopLevels() {
    const Captured run =
        RunCapture({"python3", "-c", kTreeScript, ipc_}, ToolEnvironment(), "", dir_, kToolSeconds);
    if (run.status != 0 || run.out.find("end\n") == std::string::npos) {
        return std::nullopt;
    }
    std::vector<TopLevel> found;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line) && line != "end") {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() != 8) {
            return std::nullopt;
        }
        TopLevel t;
        t.id = std::atoi(f[0].c_str());
        t.pid = static_cast<pid_t>(std::atol(f[1].c_str()));
        t.rect = {std::atoi(f[2].c_str()), std::atoi(f[3].c_str()), std::atoi(f[4].c_str()),
                  std::atoi(f[5].c_str())};
        t.appId = f[6];
        t.title = f[7];
        found.push_back(t);
    }
    return found;
}

std::string Sway::DescribeWindows() {
    const std::optional<std::vector<TopLevel>> all = ListTopLevels();
    if (!all) {
        return "swaymsg -t get_tree did not answer";
    }
    std::string out = "sway's views:\n";
    for (const TopLevel &t : *all) {
        out += "  con " + std::to_string(t.id) + " pid " + std::to_string(t.pid) + " " +
               Describe(t.rect) + " app_id '" + t.appId + "' '" + t.title + "'\n";
    }
    return out;
}

bool Sway::KeyDown(const std::string &keysym) {
    key_.Stop();
    return key_.Start({"wtype", "-P", keysym, "-s", kKeyHoldMs, "-p", keysym}, ToolEnvironment(),
                      "");
}

void Sway::KeyUp(const std::string &) { key_.Stop(); }

bool Sway::RequestClose(const TopLevel &window) {
    const std::optional<std::string> said =
        Ask("command", "[con_id=" + std::to_string(window.id) + "] kill");
    return said && said->find("\"success\": true") != std::string::npos;
}

}  // namespace e2e
