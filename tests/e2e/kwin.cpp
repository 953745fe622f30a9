// kwin.cpp: a copy of kwin_wayland started on a bus of its own, the kwin
// scripts and bus calls that read it, and its pictures parsed.
#include "e2e/kwin.h"

#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/pictures.h"
#include "e2e/test_env.h"
#include "e2e/wayland_util.h"
#include "e2e/x_client.h"

namespace e2e {

namespace {

// What the harness's clients of kwin do on its bus, run by Debian's python3
// (screensaver_bus.h): `state` prints kwin's compositing type and whether
// its ScreenShot2 service is there; `shot` prints "WIDTH HEIGHT STRIDE
// FORMAT" (a QImage::Format) and a line feed, then CaptureWorkspace's raw
// picture; `script FILE BODY ARGS...` writes BODY to FILE as a kwin script,
// after a function put(text) that calls back the tool over the bus and an
// array args of ARGS, runs it, and prints what it put. A failure exits
// non-zero; the waits in it are bounds, shorter than kToolSeconds.
constexpr const char *kKWinTool = R"(import json, os, sys
import dbus, dbus.mainloop.glib, dbus.service
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
def kwin(path, interface):
    return dbus.Interface(bus.get_object("org.kde.KWin", path, introspect=False), interface)
mode = sys.argv[1]
if mode == "state":
    kind = kwin("/Compositor", "org.freedesktop.DBus.Properties").Get(
        "org.kde.kwin.Compositing", "compositingType")
    try:
        xml = kwin("/org/kde/KWin/ScreenShot2", "org.freedesktop.DBus.Introspectable").Introspect()
    except dbus.DBusException:
        xml = ""  # no such object: no screenshot effect
    print(kind, "screenshot" if "org.kde.KWin.ScreenShot2" in xml else "no-screenshot")
elif mode == "shot":
    r, w = os.pipe()
    fd = dbus.types.UnixFd(w)
    os.close(w)
    meta = kwin("/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2").CaptureWorkspace(
        {"include-cursor": False, "native-resolution": True}, fd, signature="a{sv}h")
    del fd
    data = []
    while True:
        chunk = os.read(r, 1 << 20)
        if not chunk:
            break
        data.append(chunk)
    out = sys.stdout.buffer
    out.write(b"%d %d %d %d\n" % (meta["width"], meta["height"], meta["stride"], meta["format"]))
    out.write(b"".join(data))
elif mode == "script":
    path, body = sys.argv[2], sys.argv[3]
    loop = GLib.MainLoop()
    answers = []
    class Back(dbus.service.Object):
        @dbus.service.method("org.pyramid.Tests", in_signature="s")
        def Put(self, text):
            answers.append(text)
            loop.quit()
    Back(bus, "/Answer")
    with open(path, "w") as f:
        f.write("function put(text) { callDBus(%s, '/Answer', 'org.pyramid.Tests', 'Put', "
                "String(text)); }\nvar args = %s;\n%s\n"
                % (json.dumps(bus.get_unique_name()), json.dumps(sys.argv[4:]), body))
    scripting = kwin("/Scripting", "org.kde.kwin.Scripting")
    name = "pyramid-%d" % os.getpid()
    number = scripting.loadScript(path, name, signature="ss")
    if number < 0:
        sys.exit("kwin did not load the script")
    try:
        kwin("/%d" % number, "org.kde.kwin.Script").run()
        GLib.timeout_add_seconds(15, loop.quit)
        loop.run()
    finally:
        scripting.unloadScript(name)
    if not answers:
        sys.exit("the script never answered")
    sys.stdout.write(answers[0])
)";

// A line per window: pid, where its surface is shown (x y width height),
// internalId, resourceClass and caption, tabs and line feeds in the strings
// made spaces; then a line "end", so that a cut-off answer is not taken for
// a whole one.
constexpr const char *kKWinListScript = R"(
function clean(s) { return String(s === undefined || s === null ? "" : s).replace(/[\t\n]/g, " "); }
var lines = [];
var windows = workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i], b = w.bufferGeometry;
    lines.push([w.pid, Math.round(b.x), Math.round(b.y), Math.round(b.width), Math.round(b.height),
                clean(w.internalId), clean(w.resourceClass), clean(w.caption)].join("\t"));
}
lines.push("end");
put(lines.join("\n") + "\n");
)";

// Asks every window of client args[0] titled args[1] to close; how many.
constexpr const char *kKWinCloseScript = R"(
var asked = 0;
var windows = workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    if (String(w.pid) === args[0] && w.caption === args[1]) {
        w.closeWindow();
        ++asked;
    }
}
put(asked);
)";

// No animation (a window fading or zooming in or out would be half drawn in
// a picture) and no launch feedback by the pointer; kwin's own animations
// follow the desktop's duration factor.
constexpr const char *kKdeGlobals = R"([KDE]
AnimationDurationFactor=0
)";
constexpr const char *kKWinRc = R"([Plugins]
startupfeedbackEnabled=false
)";

// The evdev codes of the keys the scenarios hold (linux/input-event-codes.h).
struct EvdevKey {
    const char *keysym;
    int code;
};
constexpr EvdevKey kEvdevKeys[] = {
    {"Escape", KEY_ESC}, {"Return", KEY_ENTER},  {"space", KEY_SPACE},
    {"F4", KEY_F4},      {"Alt_L", KEY_LEFTALT},
};

int g_kwins = 0;

std::string KWinFakeKeyPath() {
    return Setting("PYRAMID_KWIN_FAKE_KEY", PYRAMID_DEFAULT_KWIN_FAKE_KEY);
}

// The picture of `shot`'s output: its header line, then its rows, top first,
// of 32-bit pixels in one of QImage's formats.
Image ParseKWinShot(const std::string &raw) {
    struct Format {
        int qt;              // QImage::Format
        bool bgra;           // a native-endian 0xAARRGGBB word: bytes B, G, R, A here
        bool premultiplied;  // colours already times alpha (or opaque)
    };
    static constexpr Format kFormats[] = {
        {4, true, true},     // RGB32: alpha ignored, opaque
        {5, true, false},    // ARGB32
        {6, true, true},     // ARGB32_Premultiplied
        {16, false, true},   // RGBX8888
        {17, false, false},  // RGBA8888
        {18, false, true},   // RGBA8888_Premultiplied
    };
    Image image;
    int width = 0, height = 0, stride = 0, qt = -1;
    const std::size_t eol = raw.find('\n');
    if (eol == std::string::npos ||
        std::sscanf(raw.c_str(), "%d %d %d %d", &width, &height, &stride, &qt) != 4 || width <= 0 ||
        height <= 0 || stride < width * 4 ||
        raw.size() - eol - 1 <
            static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)) {
        return image;
    }
    const Format *format = nullptr;
    for (const Format &f : kFormats) {
        format = f.qt == qt ? &f : format;
    }
    if (format == nullptr) {
        return image;
    }
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const unsigned char *data = reinterpret_cast<const unsigned char *>(raw.data()) + eol + 1;
    for (int row = 0; row < height; ++row) {
        const unsigned char *from = data + static_cast<std::size_t>(row) * stride;
        std::uint8_t *to = image.At(0, height - 1 - row);
        for (int x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = format->bgra ? from[2] : from[0];
            to[1] = from[1];
            to[2] = format->bgra ? from[0] : from[2];
            // Over black, a premultiplied (or opaque) colour is what shows.
            to[3] = format->premultiplied ? 255 : from[3];
        }
    }
    return FlattenOntoBlack(image);
}

}  // namespace

KWin::KWin(const KWinOptions &options) : options_(options) {
    const std::string tool = KWinFakeKeyPath();
    installed_ = OnPath("kwin_wayland") && SessionBusInstalled() && !tool.empty() &&
                 access(tool.c_str(), X_OK) == 0 && (!options_.xwayland || OnPath("Xwayland"));
    if (!installed_) {
        why_ =
            "kwin is not installed here (packages kwin-wayland and, for its Xwayland, xwayland; "
            "dbus-daemon, python3-dbus and python3-gi for its bus), or kwin_fake_key was not "
            "built (plasma-wayland-protocols and wayland-scanner at configure time)";
        return;
    }
    ok_ = Start();
}

KWin::~KWin() {
    key_.Stop();
    kwin_.Stop();
    bus_.Stop();
    RemoveScratchDir(dir_);
}

bool KWin::Running() { return kwin_.Running(); }

bool KWin::Start() {
    if (!MakeFolders(&dir_) || !MakeHome(dir_)) {
        return false;
    }
    const std::string config = Home() + "/.config";
    if (mkdir((dir_ + "/bin").c_str(), 0700) != 0) {
        why_ = "cannot make kwin's folder " + dir_ + "/bin";
        return false;
    }
    std::ofstream(config + "/kdeglobals") << kKdeGlobals;
    std::ofstream(config + "/kwinrc") << kKWinRc;
    // The copy without the file capability (see the class comment), under
    // the name kwin gives itself.
    const std::string binary = dir_ + "/bin/kwin_wayland";
    std::error_code copied;
    std::filesystem::copy_file(FindOnPath("kwin_wayland"), binary, copied);
    if (copied || chmod(binary.c_str(), 0755) != 0) {
        why_ = "cannot copy kwin_wayland to " + binary;
        return false;
    }
    if (!bus_.Start(dir_, &why_)) {
        return false;
    }
    socket_ = "pyramid-kwin-" + std::to_string(getpid()) + "-" + std::to_string(++g_kwins);
    log_ = dir_ + "/kwin.log";
    std::vector<std::string> argv = {binary,
                                     "--virtual",
                                     "--width",
                                     std::to_string(options_.width),
                                     "--height",
                                     std::to_string(options_.height),
                                     "--socket",
                                     socket_,
                                     "--no-lockscreen",
                                     "--no-kactivities"};
    if (options_.xwayland) {
        // kwin picks the display itself and gives it to the programs it
        // starts, once Xwayland is up; this one writes it down (whole, before
        // anyone reads it).
        const std::string file = dir_ + "/display";
        argv.push_back("--xwayland");
        argv.push_back("/bin/sh -c 'echo \"$DISPLAY\" > " + file + ".part && mv " + file +
                       ".part " + file + "'");
    }
    std::vector<std::string> environment = HomeEnvironment();
    for (const char *entry :
         {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1",
          "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "LD_PRELOAD"}) {
        environment.push_back(entry);
    }
    environment.push_back(bus_.ClientEnvironment());
    if (!kwin_.Start(argv, environment, log_)) {
        why_ = "kwin could not be started";
        return false;
    }
    if (!WaitReady() || (options_.xwayland && !WaitXwayland())) {
        why_ += LogEnd(log_);
        return false;
    }
    return true;
}

bool KWin::WaitReady() {
    // Ready once its socket accepts clients, a script sees the output's size
    // and its compositor is set up: with OpenGL, once its screenshot effect
    // is loaded too.
    const std::string want = std::to_string(options_.width) + "x" + std::to_string(options_.height);
    bool listening = false, scripted = false;
    std::string state;
    const bool ready = WaitUntil(60.0, [&] {
        if (!kwin_.Running()) {
            return true;
        }
        listening = listening || SocketAccepts(SocketPath());
        if (!listening) {
            return false;
        }
        scripted =
            scripted ||
            RunScript("put(workspace.displayWidth + 'x' + workspace.displayHeight);") == want;
        if (!scripted) {
            return false;
        }
        const Captured run = RunCapture({kPython, "-c", kKWinTool, "state"}, ToolEnvironment(), "",
                                        dir_, kToolSeconds);
        state = run.status == 0 ? run.out.substr(0, run.out.find('\n')) : "";
        return state.rfind("gl", 0) != 0 ? !state.empty()
                                         : state.find(" screenshot") != std::string::npos;
    });
    if (!kwin_.Running()) {
        why_ = "kwin ended as it started";
        return false;
    }
    if (!ready) {
        why_ = !listening      ? "kwin's socket " + SocketPath() + " does not accept connections"
               : !scripted     ? "kwin accepts clients but runs no script of ours"
               : state.empty() ? "kwin does not say how it composites"
                               : "kwin composites with OpenGL but has no ScreenShot2 service";
        return false;
    }
    if (state.rfind("gl", 0) != 0) {
        noPictures_ = "kwin composites with " + state.substr(0, state.find(' ')) +
                      " here (no OpenGL, or KWIN_COMPOSE=Q), and its screenshot effect, "
                      "which gives ScreenShot2, needs OpenGL";
    }
    return true;
}

bool KWin::WaitXwayland() {
    const std::string file = dir_ + "/display";
    const bool up = WaitUntil(60.0, [&] {
        if (!kwin_.Running()) {
            return true;
        }
        const std::string text = ReadFile(file);
        if (text.empty()) {
            return false;
        }
        const std::string display = text.substr(0, text.find('\n'));
        if (!XClient(display).Ok()) {
            return false;
        }
        xDisplay_ = display;
        return true;
    });
    if (!up || xDisplay_.empty()) {
        why_ = access(file.c_str(), F_OK) != 0
                   ? "kwin never started the programs it starts once Xwayland is up"
                   : "kwin's Xwayland " + ReadFile(file) + " does not answer X clients";
        return false;
    }
    return true;
}

std::vector<std::string> KWin::ToolEnvironment() const {
    std::vector<std::string> environment = ClientEnvironment();
    environment.push_back("LD_PRELOAD");
    environment.push_back(bus_.ClientEnvironment());
    return environment;
}

std::optional<std::string> KWin::RunScript(const std::string &body,
                                           const std::vector<std::string> &args) {
    std::vector<std::string> argv = {
        kPython, "-c", kKWinTool, "script", dir_ + "/script-" + std::to_string(++runs_) + ".js",
        body};
    argv.insert(argv.end(), args.begin(), args.end());
    const Captured run = RunCapture(argv, ToolEnvironment(), "", dir_, kToolSeconds);
    if (run.status != 0) {
        return std::nullopt;
    }
    return run.out;
}

std::optional<std::vector<TopLevel>> KWin::ListTopLevels() {
    const std::optional<std::string> listed = RunScript(kKWinListScript);
    if (!listed || listed->find("end\n") == std::string::npos) {
        return std::nullopt;
    }
    std::vector<TopLevel> found;
    std::istringstream lines(*listed);
    std::string line;
    while (std::getline(lines, line) && line != "end") {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() != 8) {
            return std::nullopt;
        }
        TopLevel t;
        t.pid = static_cast<pid_t>(std::atol(f[0].c_str()));
        t.rect = {std::atoi(f[1].c_str()), std::atoi(f[2].c_str()), std::atoi(f[3].c_str()),
                  std::atoi(f[4].c_str())};
        t.appId = f[6];
        t.title = f[7];
        found.push_back(t);
    }
    return found;
}

std::string KWin::DescribeWindows() {
    const std::optional<std::string> listed = RunScript(kKWinListScript);
    if (!listed) {
        return "kwin's script listing its windows did not answer";
    }
    return "kwin's windows (pid, x, y, width, height, internalId, resourceClass, caption):\n" +
           *listed;
}

Image KWin::Screenshot() {
    if (!noPictures_.empty()) {
        return {};
    }
    const Captured run =
        RunCapture({kPython, "-c", kKWinTool, "shot"}, ToolEnvironment(), "", dir_, kToolSeconds);
    return run.status == 0 ? ParseKWinShot(run.out) : Image{};
}

bool KWin::KeyDown(const std::string &keysym) {
    const auto key = std::find_if(std::begin(kEvdevKeys), std::end(kEvdevKeys),
                                  [&](const EvdevKey &k) { return keysym == k.keysym; });
    if (key == std::end(kEvdevKeys)) {
        return false;
    }
    key_.Stop();
    const std::string said = dir_ + "/key.out";
    std::remove(said.c_str());
    key_.SetOutput(said);
    if (!key_.Start({KWinFakeKeyPath(), std::to_string(key->code)}, ToolEnvironment(),
                    dir_ + "/key.err")) {
        return false;
    }
    // Down once kwin has taken the press.
    return WaitUntil(kInputSeconds,
                     [&] { return ReadFile(said) == "ready\n" || !key_.Running(); }) &&
           ReadFile(said) == "ready\n";
}

void KWin::KeyUp(const std::string &) {
    // SIGTERM lets the key go before the tool ends.
    key_.Signal(SIGTERM);
    key_.WaitGone(kToolSeconds);
    key_.Stop();
}

bool KWin::RequestClose(const TopLevel &window) {
    const std::optional<std::string> asked =
        RunScript(kKWinCloseScript, {std::to_string(window.pid), window.title});
    return asked && std::atoi(asked->c_str()) > 0;
}

}  // namespace e2e
