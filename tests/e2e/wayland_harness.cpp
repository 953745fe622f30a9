// wayland_harness.cpp: the compositors of the end-to-end tests on Wayland
// (weston, its scene graph and screenshots; sway and its Xwayland; cage and
// a client's protocol log; mutter and its protocol log; kwin, its scripts,
// keys and pictures over its bus), and a zenity of our own.
#include "e2e/wayland_harness.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <png.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/screensaver_bus.h"

namespace e2e {

namespace {

bool SocketAccepts(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool accepted =
        connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

struct Captured {
    std::string out;
    int status = -1;  // the exit code; -1 when killed, timed out or not started
};

// Runs argv in `folder` with `environment` applied to ours (as Child::Start
// does), and gives its standard output and exit code; it is stopped when it
// takes longer than `seconds`.
Captured RunCapture(const std::vector<std::string> &argv,
                    const std::vector<std::string> &environment, const std::string &folder,
                    const std::string &scratch, double seconds) {
    static int runs = 0;
    const std::string outPath = scratch + "/run-" + std::to_string(++runs) + ".out";
    Captured result;
    Child child;
    child.SetOutput(outPath);
    child.SetFolder(folder);
    if (child.Start(argv, environment, "")) {
        result.status = child.Wait(seconds).value_or(-1);
        child.Stop();
        result.out = ReadFile(outPath);
    }
    std::remove(outPath.c_str());
    return result;
}

// "; its log (PATH) ends: ...", the last of a compositor's log, for a reason
// it did not start.
std::string LogEnd(const std::string &path) {
    const std::string log = ReadFile(path);
    return "; its log (" + path +
           ") ends: " + log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
}

// How long one run of a compositor's tool (weston-debug,
// weston-screenshooter, swaymsg, grim) may take.
constexpr double kToolSeconds = 20.0;
// How long a compositor's step may wait for its input to be ready (weston's
// window given the X focus, sway's seat given our keyboard).
constexpr double kInputSeconds = 60.0;

// "(x0, y0) -> (x1, y1)" after "position:".
bool ParsePosition(const std::string &line, Rect *rect) {
    int x0, y0, x1, y1;
    if (std::sscanf(line.c_str(), "position: (%d, %d) -> (%d, %d)", &x0, &y0, &x1, &y1) != 4) {
        return false;
    }
    *rect = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

// "View N (role R, PID P, surface ID S, DESCRIPTION, 0xADDRESS):"
bool ParseViewLine(const std::string &line, View *view) {
    const std::size_t role = line.find("(role ");
    const std::size_t pid = line.find(", PID ", role);
    const std::size_t surface = line.find(", surface ID ", pid);
    const std::size_t address = line.rfind(", 0x");
    if (role == std::string::npos || pid == std::string::npos || surface == std::string::npos ||
        address == std::string::npos || address < surface) {
        return false;
    }
    view->role = line.substr(role + 6, pid - role - 6);
    view->pid = static_cast<pid_t>(std::atol(line.c_str() + pid + 6));
    const char *number = line.c_str() + surface + 13;
    char *after = nullptr;
    view->surface = static_cast<int>(std::strtol(number, &after, 10));
    if (after == number) {
        return false;
    }
    const std::size_t at = static_cast<std::size_t>(after - line.c_str());
    if (line.compare(at, 2, ", ") == 0 && at + 2 <= address) {
        view->description = line.substr(at + 2, address - at - 2);
    }
    return true;
}

}  // namespace

std::string Describe(const Rect &r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + (r.x < 0 ? "" : "+") +
           std::to_string(r.x) + (r.y < 0 ? "" : "+") + std::to_string(r.y);
}

// ---- The scene graph ---------------------------------------------------------------

std::vector<View> ParseSceneGraph(const std::string &text) {
    std::vector<View> views;
    std::istringstream lines(text);
    std::string line;
    int layer = -1;
    bool inView = false;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of('\t');
        const std::string body = start == std::string::npos ? "" : line.substr(start);
        if (body.rfind("Layer ", 0) == 0) {
            layer = std::atoi(body.c_str() + 6);
            inView = false;
        } else if (body.rfind("Output ", 0) == 0) {
            layer = -1;
            inView = false;
        } else if (layer >= 0 && body.rfind("View ", 0) == 0) {
            View view;
            view.layer = layer;
            inView = ParseViewLine(body, &view);
            if (inView) {
                views.push_back(view);
            }
        } else if (inView && body.rfind("position:", 0) == 0) {
            ParsePosition(body, &views.back().rect);
        }
    }
    return views;
}

std::vector<TopLevel> TopLevelsOf(const std::vector<View> &views) {
    std::vector<TopLevel> found;
    static const std::string kPrefix = "top-level window '";
    for (const View &v : views) {
        if (v.role != "xdg_toplevel" || v.description.rfind(kPrefix, 0) != 0) {
            continue;
        }
        TopLevel t;
        t.pid = v.pid;
        t.id = v.surface;
        t.rect = v.rect;
        const std::string rest = v.description.substr(kPrefix.size());
        // The title may hold quotes of its own ("1er essai d'affichage"): it
        // ends at the last "' of " (app_id follows) or at the last quote.
        const std::size_t of = rest.rfind("' of ");
        if (of != std::string::npos) {
            t.title = rest.substr(0, of);
            t.appId = rest.substr(of + 5);
        } else {
            const std::size_t quote = rest.rfind('\'');
            t.title = quote == std::string::npos ? rest : rest.substr(0, quote);
        }
        found.push_back(t);
    }
    return found;
}

// ---- Pictures --------------------------------------------------------------------

Image ReadPng(const std::string &path) {
    Image image;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return image;
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
    // A negative stride: libpng stores the first (top) row last, so the
    // picture is bottom row first.
    const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), stride, nullptr)) {
        png_image_free(&png);
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba = std::move(pixels);
    png_image_free(&png);
    return image;
}

Image FlattenOntoBlack(const Image &image) {
    Image flat = image;
    for (std::size_t i = 0; i + 3 < flat.rgba.size(); i += 4) {
        const unsigned alpha = flat.rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            flat.rgba[i + c] = static_cast<std::uint8_t>((flat.rgba[i + c] * alpha + 127) / 255);
        }
        flat.rgba[i + 3] = 255;
    }
    return flat;
}

Image Crop(const Image &image, const Rect &rect) {
    Image part;
    if (rect.width <= 0 || rect.height <= 0 || !rect.Inside({0, 0, image.width, image.height})) {
        return part;
    }
    part.width = rect.width;
    part.height = rect.height;
    part.rgba.resize(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) *
                     4);
    for (int row = 0; row < rect.height; ++row) {
        // Row `row` from the rectangle's top is stored `row` rows from the top
        // of each picture, that is at height - 1 - row from the bottom.
        const std::uint8_t *from = image.At(rect.x, image.height - 1 - (rect.y + row));
        std::uint8_t *to = part.At(0, rect.height - 1 - row);
        std::memcpy(to, from, static_cast<std::size_t>(rect.width) * 4);
    }
    return part;
}

// ---- Any compositor -----------------------------------------------------------------

std::vector<std::string> Compositor::ClientEnvironment() const {
    return {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_, "DISPLAY",
            "WAYLAND_SOCKET"};
}

bool Compositor::MakeFolders(std::string *scratch) {
    *scratch = MakeScratchDir();
    if (scratch->empty()) {
        why_ = "no scratch folder";
        return false;
    }
    runtime_ = *scratch + "/runtime";
    if (mkdir(runtime_.c_str(), 0700) != 0 || chmod(runtime_.c_str(), 0700) != 0) {
        why_ = "cannot make the runtime folder " + runtime_;
        return false;
    }
    return true;
}

bool Compositor::MakeHome(const std::string &scratch) {
    home_ = scratch + "/home";
    if (mkdir(home_.c_str(), 0700) != 0 || mkdir((home_ + "/.config").c_str(), 0700) != 0) {
        why_ = "cannot make the home folder " + home_;
        return false;
    }
    return true;
}

std::vector<std::string> Compositor::HomeEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + runtime_,           "HOME=" + home_,
            "XDG_CONFIG_HOME=" + home_ + "/.config", "XDG_DATA_HOME=" + home_ + "/.local/share",
            "XDG_CACHE_HOME=" + home_ + "/.cache",   "XDG_STATE_HOME=" + home_ + "/.local/state"};
}

std::optional<TopLevel> Compositor::FindTopLevel(const std::string &title) {
    for (const TopLevel &t : ListTopLevels().value_or(std::vector<TopLevel>{})) {
        if (t.title == title) {
            return t;
        }
    }
    return std::nullopt;
}

std::optional<TopLevel> Compositor::WaitTopLevel(const std::string &title, double seconds) {
    return WaitTopLevelWhere(title, seconds, [](const TopLevel &) { return true; });
}

bool Compositor::WaitNoTopLevel(const std::string &title, double seconds) {
    return WaitUntil(seconds, [&] {
        const std::optional<std::vector<TopLevel>> all = ListTopLevels();
        if (!all) {
            return false;  // no answer is not an empty desktop
        }
        return std::none_of(all->begin(), all->end(),
                            [&](const TopLevel &t) { return t.title == title; });
    });
}

// ---- Weston ------------------------------------------------------------------------

namespace {

// The compositor shows what the clients draw and nothing else: no panel, no
// fade at start, on mapping or on closing, no screen blanked or locked while
// a test looks at it.
constexpr const char *kWestonConfig = R"([core]
idle-time=0

[shell]
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
)";

int g_westons = 0;

}  // namespace

Weston::Weston(const XServer *server, const WestonOptions &options) : options_(options) {
    installed_ = OnPath("weston") && OnPath("weston-debug") && OnPath("weston-screenshooter");
    if (!installed_) {
        why_ =
            "weston is not installed here (package weston: weston, weston-debug and "
            "weston-screenshooter)";
        return;
    }
    ok_ = Start(server);
}

Weston::~Weston() {
    weston_.Stop();
    RemoveScratchDir(dir_);
}

bool Weston::Running() { return weston_.Running(); }

bool Weston::Start(const XServer *server) {
    const bool x11 = options_.backend == WestonOptions::Backend::X11;
    if (x11 && (server == nullptr || !server->Ok())) {
        why_ = "weston's x11 backend needs an X server";
        return false;
    }
    if (!MakeFolders(&dir_)) {
        return false;
    }
    socket_ = "pyramid-" + std::to_string(getpid()) + "-" + std::to_string(++g_westons);
    log_ = dir_ + "/weston.log";
    const std::string config = dir_ + "/weston.ini";
    std::ofstream out(config);
    out << kWestonConfig;
    if (options_.scale != 1) {
        // The x11 backend's output is screen0 (its window's name says so),
        // the headless backend's headless.
        out << "\n[output]\nname=" << (x11 ? "screen0" : "headless") << "\nscale=" << options_.scale
            << "\n";
    }
    out.close();

    std::vector<std::string> argv = {"weston",
                                     "--config=" + config,
                                     "--socket=" + socket_,
                                     "--width=" + std::to_string(options_.width),
                                     "--height=" + std::to_string(options_.height),
                                     "--use-pixman",
                                     "--debug"};
    argv.push_back(x11 ? "--backend=x11-backend.so" : "--backend=headless-backend.so");
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY",
                                            "WAYLAND_SOCKET"};
    environment.push_back(x11 ? "DISPLAY=" + server->Name() : "DISPLAY");
    if (!weston_.Start(argv, environment, log_)) {
        why_ = "weston could not be started";
        return false;
    }
    if (!WaitReady()) {
        why_ += LogEnd(log_);
        return false;
    }
    if (x11) {
        x_ = std::make_unique<XClient>(server->Name());
        if (!x_->Ok()) {
            why_ = "no connection of weston's harness to " + server->Name();
            return false;
        }
        // Its seat's keyboard is in use before any client comes, as a
        // person's is (and as wayland_test.cpp gave it): given the X focus
        // only when Escape was pressed, the program missed the held key in 2
        // of 9 runs of the desktop scenarios on two busy cores.
        if (!FocusKeyboard(*x_, kInputSeconds)) {
            why_ = "weston's window never had the X focus";
            return false;
        }
    }
    return true;
}

bool Weston::WaitReady() {
    // Ready once its socket accepts clients and it answers weston-debug with
    // its output listed.
    const std::string path = runtime_ + "/" + socket_;
    bool listening = false;
    const bool ready = WaitUntil(60.0, [&] {
        if (!weston_.Running()) {
            return true;
        }
        listening = listening || SocketAccepts(path);
        if (!listening) {
            return false;
        }
        const std::optional<std::string> graph = SceneGraph();
        return graph && graph->find("Output 0") != std::string::npos;
    });
    if (!weston_.Running()) {
        why_ = "weston ended as it started";
        return false;
    }
    if (!ready) {
        why_ = listening ? "weston accepts clients but does not answer weston-debug scene-graph"
                         : "weston's socket " + path + " does not accept connections";
        return false;
    }
    return true;
}

std::vector<std::string> Weston::ToolEnvironment() const {
    // The tools' own preload, if the test's environment has one, is not ours.
    std::vector<std::string> environment = ClientEnvironment();
    environment.push_back("LD_PRELOAD");
    return environment;
}

std::optional<std::string> Weston::SceneGraph() {
    const Captured run =
        RunCapture({"weston-debug", "scene-graph"}, ToolEnvironment(), "", dir_, kToolSeconds);
    if (run.status != 0 || run.out.find("Weston scene graph") == std::string::npos) {
        return std::nullopt;
    }
    return run.out;
}

std::vector<View> Weston::Views() {
    const std::optional<std::string> graph = SceneGraph();
    return graph ? ParseSceneGraph(*graph) : std::vector<View>{};
}

std::vector<TopLevel> Weston::TopLevels() { return TopLevelsOf(Views()); }

std::optional<std::vector<TopLevel>> Weston::ListTopLevels() {
    const std::optional<std::string> graph = SceneGraph();
    if (!graph) {
        return std::nullopt;
    }
    return TopLevelsOf(ParseSceneGraph(*graph));
}

bool Weston::PointerShown() {
    const std::vector<View> views = Views();
    return std::any_of(views.begin(), views.end(), [](const View &v) {
        return v.role == "wl_pointer-cursor" && v.rect.width > 0;
    });
}

std::string Weston::DescribeViews() {
    const std::optional<std::string> graph = SceneGraph();
    if (!graph) {
        return "weston-debug scene-graph did not answer";
    }
    std::string out = "views:\n";
    for (const View &v : ParseSceneGraph(*graph)) {
        out += "  layer " + std::to_string(v.layer) + " " + v.role + " pid " +
               std::to_string(v.pid) + " surface " + std::to_string(v.surface) + " " +
               Describe(v.rect) + " " + v.description + "\n";
    }
    return out;
}

Image Weston::Screenshot() {
    // weston-screenshooter saves the output into its working folder, under a
    // name of its own: one fresh folder for each.
    const std::string folder = dir_ + "/shot-" + std::to_string(++shots_);
    if (mkdir(folder.c_str(), 0755) != 0) {
        return {};
    }
    Image shot;
    const Captured run =
        RunCapture({"weston-screenshooter"}, ToolEnvironment(), folder, dir_, kToolSeconds);
    if (run.status == 0) {
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *entry = readdir(d)) {
                const std::string name = entry->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
                    shot = FlattenOntoBlack(ReadPng(folder + "/" + name));
                }
            }
            closedir(d);
        }
    }
    RemoveScratchDir(folder);
    return shot;
}

std::optional<Rect> Weston::TitleBar(const TopLevel &window) {
    for (const View &v : Views()) {
        if (v.role == "wl_subsurface" && v.pid == window.pid && v.rect.height > 0 &&
            v.rect.x == window.rect.x && v.rect.width == window.rect.width &&
            v.rect.y + v.rect.height == window.rect.y) {
            return v.rect;
        }
    }
    return std::nullopt;
}

// ---- Input through the X server ------------------------------------------------------

std::optional<Geometry> Weston::WindowOnX(XClient &x) {
    const XID w = x.FindWindow(kWindowName);
    if (w == 0) {
        return std::nullopt;
    }
    const Geometry g = x.WindowGeometry(w);
    if (!g.viewable) {
        return std::nullopt;
    }
    return g;
}

bool Weston::FocusKeyboard(XClient &x, double seconds) {
    const XID w = x.WaitWindow(kWindowName, seconds);
    return w != 0 && x.Focus(w, seconds);
}

bool Weston::PointerTo(XClient &x, int outputX, int outputY) {
    const std::optional<Geometry> g = WindowOnX(x);
    if (!g || !Output().Contains(outputX, outputY)) {
        return false;
    }
    // The window has the output's pixels, scale to a logical unit.
    const int scale = options_.scale;
    const std::pair<int, int> screen = x.ScreenSize();
    // Out of weston's window first (to its right or below it)...
    if (g->x + g->width + 1 < screen.first) {
        x.MovePointer(g->x + g->width + 1, g->y);
    } else if (g->y + g->height + 1 < screen.second) {
        x.MovePointer(g->x, g->y + g->height + 1);
    } else {
        return false;
    }
    // ...then into it at the point: weston takes the place of entry as its
    // pointer's position.
    x.MovePointer(g->x + outputX * scale, g->y + outputY * scale);
    return true;
}

bool Weston::ClickAt(XClient &x, int outputX, int outputY) {
    if (!PointerTo(x, outputX, outputY)) {
        return false;
    }
    x.ButtonDown(1);
    x.ButtonUp(1);
    return true;
}

bool Weston::DragWindow(XClient &x, const TopLevel &window, int dx, int dy) {
    const std::optional<Geometry> g = WindowOnX(x);
    const Rect &r = window.rect;
    const int fromX = r.x + r.width / 2, fromY = r.y + r.height / 2;
    if (!g || !Output().Contains(fromX, fromY) || !Output().Contains(fromX + dx, fromY + dy) ||
        !PointerTo(x, fromX, fromY)) {
        return false;
    }
    x.KeyDown("Super_L");
    x.ButtonDown(1);
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
        x.MovePointer(g->x + (fromX + dx * i / kSteps) * options_.scale,
                      g->y + (fromY + dy * i / kSteps) * options_.scale);
    }
    x.ButtonUp(1);
    x.KeyUp("Super_L");
    return true;
}

bool Weston::ClickTitleBarButton(XClient &x, const TopLevel &window, int fromRight) {
    const std::optional<Rect> bar = TitleBar(window);
    if (!bar) {
        return false;
    }
    constexpr int kButtonPitch = 32;  // libdecor's cairo frame: 32 px per button
    const int at = bar->x + bar->width - kButtonPitch / 2 - fromRight * kButtonPitch;
    return ClickAt(x, at, bar->y + bar->height / 2);
}

bool Weston::KeyDown(const std::string &keysym) {
    if (!x_ || !FocusKeyboard(*x_, kInputSeconds)) {
        return false;
    }
    x_->KeyDown(keysym);
    return true;
}

void Weston::KeyUp(const std::string &keysym) {
    if (x_) {
        x_->KeyUp(keysym);
    }
}

bool Weston::RequestClose(const TopLevel &window) {
    return x_ && ClickTitleBarButton(*x_, window, 0);
}

bool Weston::ParkPointerAwayFrom(XClient &x, const Rect &keepClear) {
    // A pointer image is at most this far from the hot spot in any direction.
    constexpr int kReach = 64;
    const int right = options_.width - 1, bottom = options_.height - 1;
    const std::pair<int, int> corners[] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
    for (const auto &[cx, cy] : corners) {
        const Rect image = {cx - kReach, cy - kReach, 2 * kReach, 2 * kReach};
        const bool overlaps =
            image.x < keepClear.x + keepClear.width && keepClear.x < image.x + image.width &&
            image.y < keepClear.y + keepClear.height && keepClear.y < image.y + image.height;
        if (!overlaps) {
            return PointerTo(x, cx, cy);
        }
    }
    return false;
}

// ---- Sway ------------------------------------------------------------------------

namespace {

// One output of the size and scale asked for (its mode in pixels), and
// nothing else on it: no bar (none without a bar block), no idle daemon, and
// no Xwayland unless asked for.
constexpr const char *kSwayConfig = R"(xwayland @XWAYLAND@
output HEADLESS-1 mode @SIZE@ position 0 0 scale @SCALE@
)";

// The system user sway runs as when we are root.
constexpr const char *kSwayUser = "pyramid-test";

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

std::vector<std::string> SplitTabs(const std::string &line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// The uid and gid of the user sway runs as when we are root, made if
// missing; why not in *why.
bool SwayUser(uid_t *uid, gid_t *gid, const std::string &scratch, std::string *why) {
    if (getpwnam(kSwayUser) == nullptr) {
        const Captured made =
            RunCapture({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", kSwayUser},
                       {}, "", scratch, kToolSeconds);
        // Another test may have made it meanwhile: look again either way.
        if (getpwnam(kSwayUser) == nullptr) {
            *why = std::string("sway refuses to run as root, and the user ") + kSwayUser +
                   " it would run as could not be made (useradd exit " +
                   std::to_string(made.status) + ")";
            return false;
        }
    }
    const passwd *user = getpwnam(kSwayUser);
    *uid = user->pw_uid;
    *gid = user->pw_gid;
    return true;
}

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

bool WlrootsCompositor::MakeFoldersForUser(std::vector<std::string> *argv) {
    if (!MakeFolders(&dir_)) {
        return false;
    }
    if (geteuid() == 0) {
        // The user may pass through our scratch folder to the runtime folder
        // it owns and read the configuration; nothing else of ours.
        uid_t uid;
        gid_t gid;
        if (!SwayUser(&uid, &gid, dir_, &why_)) {
            return false;
        }
        if (chmod(dir_.c_str(), 0711) != 0 || chown(runtime_.c_str(), uid, gid) != 0) {
            why_ = "cannot give " + runtime_ + " to the user " + kSwayUser;
            return false;
        }
        *argv = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                 "--clear-groups"};
    }
    return true;
}

bool WlrootsCompositor::FindSocket() {
    if (DIR *d = opendir(runtime_.c_str())) {
        while (dirent *entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
                socket_ = name;
            }
        }
        closedir(d);
    }
    return !socket_.empty() && SocketAccepts(SocketPath());
}

Image WlrootsCompositor::Screenshot() {
    const std::string path = dir_ + "/shot-" + std::to_string(++shots_) + ".png";
    Image shot;
    if (RunCapture({"grim", path}, ToolEnvironment(), "", dir_, kToolSeconds).status == 0) {
        shot = FlattenOntoBlack(ReadPng(path));
    }
    std::remove(path.c_str());
    return shot;
}

std::vector<std::string> WlrootsCompositor::ToolEnvironment() const {
    // The tools' own preload, if the test's environment has one, is not ours.
    std::vector<std::string> environment = ClientEnvironment();
    environment.push_back("LD_PRELOAD");
    return environment;
}

bool Sway::Start() {
    std::vector<std::string> argv;
    if (!MakeFoldersForUser(&argv)) {
        return false;
    }
    log_ = dir_ + "/sway.log";
    const std::string config = dir_ + "/sway.config";
    std::string text = kSwayConfig;
    text.replace(text.find("@SIZE@"), 6,
                 std::to_string(options_.width * options_.scale) + "x" +
                     std::to_string(options_.height * options_.scale));
    text.replace(text.find("@SCALE@"), 7, std::to_string(options_.scale));
    text.replace(text.find("@XWAYLAND@"), 10, options_.xwayland ? "enable" : "disable");
    std::ofstream(config) << text;
    chmod(config.c_str(), 0644);

    for (const char *word : {"sway", "-c"}) {
        argv.push_back(word);
    }
    argv.push_back(config);
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime_,
                                                  "HOME=" + runtime_,
                                                  "WLR_BACKENDS=headless",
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
    if (!WaitReady() || !PlugKeyboard() || (options_.xwayland && !OpenXwayland())) {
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
        return outputs && outputs->find("\"HEADLESS-1\"") != std::string::npos;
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

bool ParseCall(const std::string &line, Call *call) {
    std::size_t at = line.find("] ");
    if (line.empty() || line[0] != '[' || at == std::string::npos) {
        return false;
    }
    at = line.find_first_not_of(' ', at + 2);
    if (at != std::string::npos && line.compare(at, 3, "-> ") == 0) {
        at += 3;
    }
    const std::size_t sign = line.find('@', at);
    const std::size_t dot = line.find('.', sign);
    const std::size_t open = line.find('(', dot);
    const std::size_t close = line.rfind(')');
    if (at == std::string::npos || sign == std::string::npos || dot == std::string::npos ||
        open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    call->interface = line.substr(at, sign - at);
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
        int a = 0, b = 0, w = 0, h = 0;
        if (c.interface == "xdg_wm_base" && c.name == "get_xdg_surface" &&
            std::sscanf(c.args.c_str(), "new id xdg_surface@%d, wl_surface@%d", &a, &b) == 2) {
            wlSurfaceOf_.emplace_back(a, b);
        } else if (c.interface == "xdg_surface" && c.name == "get_toplevel" &&
                   std::sscanf(c.args.c_str(), "new id xdg_toplevel@%d", &a) == 1) {
            Forget(a);  // an id the client had used before
            Record window;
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
                const int surface = c.interface == "xdg_surface" ? c.id : wl == c.id ? xdg : 0;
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
    in.seekg(static_cast<std::streamoff>(fileRead_));
    std::string grown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A line being written is read next time, whole.
    const std::size_t end = grown.rfind('\n');
    if (end != std::string::npos) {
        Feed(grown.substr(0, end + 1));
        fileRead_ += end + 1;
    }
    return true;
}

void XdgShellLog::ClientsNow(const std::set<unsigned long> &connected) {
    windows_.erase(
        std::remove_if(windows_.begin(), windows_.end(),
                       [&](auto &entry) {
                           std::optional<std::set<unsigned long>> &made = entry.second.clients;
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
        if (window.title.empty()) {
            continue;
        }
        TopLevel t;
        t.id = id;
        t.title = window.title;
        t.appId = window.appId;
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

// ---- Mutter ------------------------------------------------------------------------

namespace {

int g_mutters = 0;

// The capabilities a compositor's seat announces to a client that connects
// now (WL_SEAT_CAPABILITY_*), or nullopt when it cannot be asked.
std::optional<std::uint32_t> SeatCapabilities(const std::string &socketPath) {
    struct Probe {
        wl_seat *seat = nullptr;
        std::optional<std::uint32_t> capabilities;
    } probe;
    static const wl_seat_listener kSeat = {[](void *data, wl_seat *, std::uint32_t capabilities) {
                                               static_cast<Probe *>(data)->capabilities =
                                                   capabilities;
                                           },
                                           [](void *, wl_seat *, const char *) {}};
    static const wl_registry_listener kRegistry = {
        [](void *data, wl_registry *registry, std::uint32_t name, const char *interface,
           std::uint32_t) {
            Probe *p = static_cast<Probe *>(data);
            if (p->seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
                p->seat =
                    static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                wl_seat_add_listener(p->seat, &kSeat, p);
            }
        },
        [](void *, wl_registry *, std::uint32_t) {}};
    wl_display *display = wl_display_connect(socketPath.c_str());
    if (display == nullptr) {
        return std::nullopt;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &probe);
    // The globals, then the seat's first events.
    if (wl_display_roundtrip(display) >= 0) {
        wl_display_roundtrip(display);
    }
    if (probe.seat != nullptr) {
        wl_seat_destroy(probe.seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return probe.capabilities;
}

// How long a key's command may take to reach mutter through the keyboard.
constexpr double kKeySeconds = 20.0;

std::string UserName() {
    const passwd *user = getpwuid(geteuid());
    return user != nullptr ? user->pw_name : "";
}

// The connections to the Unix socket at `path` that its server has
// accepted, by inode (from /proc/net/unix, where the server's end of each
// bears the socket's path); nullopt when that cannot be read.
std::optional<std::set<unsigned long>> AcceptedConnections(const std::string &path) {
    std::ifstream table("/proc/net/unix");
    if (!table) {
        return std::nullopt;
    }
    std::set<unsigned long> found;
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, at;
        unsigned long inode = 0;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> at;
        if (at == path && state == "03") {  // SS_CONNECTED; the listening one is 01
            found.insert(inode);
        }
    }
    return found;
}

// The name of the first file in `folder` whose name starts with `prefix`;
// "" when there is none.
std::string FirstFileStartingWith(const std::string &folder, const std::string &prefix) {
    std::string found;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *entry = readdir(d)) {
            if (found.empty() && std::string(entry->d_name).rfind(prefix, 0) == 0) {
                found = entry->d_name;
            }
        }
        closedir(d);
    }
    return found;
}

}  // namespace

Mutter::Mutter(const MutterOptions &options) : options_(options) {
    installed_ = OnPath("mutter") && SessionBusInstalled() &&
                 (!options.xwayland || (OnPath("Xwayland") && OnPath("xhost")));
    if (!installed_) {
        why_ = options.xwayland ? "mutter with Xwayland is not installed here (packages mutter, "
                                  "xwayland, x11-xserver-utils, dbus-daemon, python3-dbus)"
                                : "mutter is not installed here (packages mutter, dbus-daemon and "
                                  "python3-dbus, for its remote-desktop keyboard)";
        return;
    }
    ok_ = Start();
}

Mutter::~Mutter() {
    keys_.Stop();
    mutter_.Stop();
    bus_.Stop();
    RemoveScratchDir(dir_);
}

bool Mutter::Running() { return mutter_.Running(); }

bool Mutter::Start() {
    if (!MakeFolders(&dir_) || !MakeHome(dir_)) {
        return false;
    }
    if (!bus_.Start(dir_, &why_)) {
        return false;
    }
    socket_ = "pyramid-mutter-" + std::to_string(getpid()) + "-" + std::to_string(++g_mutters);
    log_ = dir_ + "/mutter.log";
    std::vector<std::string> argv = {
        "mutter",
        "--headless",
        "--wayland",
        "--wayland-display=" + socket_,
        "--virtual-monitor",
        std::to_string(options_.width) + "x" + std::to_string(options_.height)};
    if (!options_.xwayland) {
        argv.push_back("--no-x11");
    }
    // Its messages and its protocol log both go to its standard error, in
    // the order written; nothing to its standard output, kept apart all the
    // same (a second descriptor on the log would write over it).
    mutter_.SetOutput(dir_ + "/mutter.stdout");
    std::vector<std::string> environment = HomeEnvironment();
    for (const char *entry : {"GSETTINGS_BACKEND=memory", "WAYLAND_DEBUG=server", "WAYLAND_DISPLAY",
                              "WAYLAND_SOCKET", "DISPLAY", "XAUTHORITY", "LD_PRELOAD"}) {
        environment.push_back(entry);
    }
    environment.push_back(bus_.ClientEnvironment());
    if (!mutter_.Start(argv, environment, log_)) {
        why_ = "mutter could not be started";
        return false;
    }
    if (!WaitReady() || !StartKeyboard() || (options_.xwayland && !WaitXwayland())) {
        why_ += LogEnd(log_);
        return false;
    }
    return true;
}

bool Mutter::WaitReady() {
    const bool ready =
        WaitUntil(60.0, [&] { return !mutter_.Running() || SocketAccepts(SocketPath()); });
    if (!mutter_.Running()) {
        why_ = "mutter ended as it started";
        return false;
    }
    if (!ready) {
        why_ = "mutter's socket " + SocketPath() + " does not accept connections";
        return false;
    }
    return true;
}

bool Mutter::StartKeyboard() {
    keysFifo_ = dir_ + "/keys";
    keysLog_ = dir_ + "/keys.log";
    if (mkfifo(keysFifo_.c_str(), 0600) != 0) {
        why_ = "cannot make the keyboard's pipe " + keysFifo_;
        return false;
    }
    const std::string errors = dir_ + "/keys.stderr";
    if (!keys_.Start({kPython, SourceDir() + "tests/e2e/mutter_keys.py", keysFifo_, keysLog_},
                     {bus_.ClientEnvironment(), "LD_PRELOAD"}, errors)) {
        why_ = "mutter_keys.py could not be started";
        return false;
    }
    // mutter owns its remote-desktop name a moment after its socket: the
    // script waits for it.
    const bool ready = WaitUntil(kInputSeconds, [&] {
        return ReadFile(keysLog_).rfind("ready\n", 0) == 0 || !keys_.Running() ||
               !mutter_.Running();
    });
    if (!ready || ReadFile(keysLog_).rfind("ready\n", 0) != 0) {
        why_ = "no remote-desktop keyboard on mutter: " + ReadFile(errors);
        return false;
    }
    // mutter adds the session's keyboard to its seat on a thread of its own:
    // the program must find it there when it connects (see the class
    // comment).
    if (!WaitUntil(kInputSeconds, [&] {
            return (SeatCapabilities(SocketPath()).value_or(0) & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        })) {
        why_ = "mutter's seat never had the remote-desktop session's keyboard";
        return false;
    }
    return true;
}

bool Mutter::WaitXwayland() {
    // mutter names its X display once it has the display's sockets; the
    // server answers once Xwayland is up, and then only with mutter's cookie,
    // which a client of ours does not have: our user is let in with it.
    static const std::string kSaid = "Using public X11 display :";
    const std::string xhostUser = "+si:localuser:" + UserName();
    std::string auth;
    int status = -1;
    const bool answered = WaitUntil(60.0, [&] {
        if (!mutter_.Running()) {
            return true;
        }
        if (xdisplay_.empty()) {
            const std::string log = ReadFile(log_);
            const std::size_t at = log.find(kSaid);
            if (at == std::string::npos) {
                return false;
            }
            xdisplay_ = ":" + std::to_string(std::atoi(log.c_str() + at + kSaid.size()));
        }
        if (auth.empty()) {
            auth = FirstFileStartingWith(runtime_, ".mutter-Xwaylandauth.");
            return false;
        }
        status = RunCapture({"xhost", xhostUser},
                            {"DISPLAY=" + xdisplay_, "XAUTHORITY=" + runtime_ + "/" + auth}, "",
                            dir_, kToolSeconds)
                     .status;
        return status == 0;
    });
    if (!mutter_.Running() || !answered) {
        why_ = xdisplay_.empty() ? "mutter named no X display"
                                 : "mutter's Xwayland " + xdisplay_ + " does not answer (xhost " +
                                       std::to_string(status) + ")";
        xdisplay_.clear();
        return false;
    }
    if (!XClient(xdisplay_).Ok()) {
        why_ = "mutter's Xwayland " + xdisplay_ + " lets no client of ours in";
        xdisplay_.clear();
        return false;
    }
    return true;
}

std::optional<std::vector<TopLevel>> Mutter::ListTopLevels() {
    if (!mutter_.Running()) {
        return std::nullopt;
    }
    protocol_.FeedFrom(log_);
    if (const std::optional<std::set<unsigned long>> clients = AcceptedConnections(SocketPath())) {
        protocol_.ClientsNow(*clients);
    }
    return protocol_.TopLevels();
}

std::string Mutter::DescribeWindows() {
    const std::optional<std::vector<TopLevel>> all = ListTopLevels();
    if (!all) {
        return "mutter is not running";
    }
    std::string out = "mutter's top-level windows, from its protocol log " + log_ + ":\n";
    for (const TopLevel &t : *all) {
        out += "  xdg_toplevel " + std::to_string(t.id) + " " + std::to_string(t.rect.width) + "x" +
               std::to_string(t.rect.height) + " app_id '" + t.appId + "' '" + t.title + "'\n";
    }
    return out;
}

std::string Mutter::NoPicturesWhy() const {
    return "mutter 43 takes pictures of its output for gnome-shell's org.gnome.Shell.Screenshot "
           "or as a PipeWire screen cast, and the tests run neither";
}

bool Mutter::Key(const char *action, const std::string &keysym) {
    const KeySym sym = XStringToKeysym(keysym.c_str());
    if (sym == NoSymbol || !keys_.Running()) {
        return false;
    }
    const int n = ++commands_;
    const std::string line = std::to_string(n) + " " + action + " " +
                             std::to_string(static_cast<unsigned long>(sym)) + "\n";
    // Not blocking: with the script gone there is no reader, and no wait.
    const int fd = open(keysFifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    const std::string done = "done " + std::to_string(n) + "\n";
    return written &&
           WaitUntil(kKeySeconds,
                     [&] {
                         return ReadFile(keysLog_).find(done) != std::string::npos ||
                                !keys_.Running();
                     }) &&
           ReadFile(keysLog_).find(done) != std::string::npos;
}

bool Mutter::KeyDown(const std::string &keysym) { return Key("down", keysym); }

void Mutter::KeyUp(const std::string &keysym) { Key("up", keysym); }

bool Mutter::RequestClose(const TopLevel &) {
    const bool pressed = Key("down", "Alt_L") && Key("down", "F4");
    const bool released = Key("up", "F4") && Key("up", "Alt_L");
    return pressed && released;
}

// ---- KWin --------------------------------------------------------------------------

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

// ---- A client's protocol log ----------------------------------------------------------

std::string WithoutProtocolLog(const std::string &text) {
    std::string kept;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t close = line.find("] ");
        const bool logged = line.rfind("[", 0) == 0 && close != std::string::npos &&
                            line.find_first_not_of(" 0123456789.", 1) == close;
        if (!logged) {
            kept += line + "\n";
        }
    }
    return kept;
}

// ---- Cage ------------------------------------------------------------------------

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

// ---- The zenity stub ------------------------------------------------------------------

namespace {

// $1 is the stub's folder, built in below. Each box takes the next line of
// answers; its arguments go to call-N, each ended by a NUL, written whole
// after the variables that pick its display (env-N),
// before anyone may read it.
constexpr const char *kZenityScript = R"(#!/bin/sh
# zenity for the end-to-end tests: answers message boxes from a list, as the
# real one answers the host (by its exit status, with the statuses the host
# asks for in ZENITY_CANCEL and ZENITY_ESC) or SDL (the label of the button
# chosen, named by --extra-button, on standard output).
dir='@DIR@'
if [ "$1" = "--version" ]; then
  echo 3.44.0
  exit 0
fi
n=$(cat "$dir/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$dir/count"
env | grep -E '^(DISPLAY|WAYLAND_DISPLAY|GDK_BACKEND)=' > "$dir/env-$n"
printf '%s\0' "$@" > "$dir/call-$n.part" && mv "$dir/call-$n.part" "$dir/call-$n"
answer=$(sed -n "${n}p" "$dir/answers" 2>/dev/null)
sdl=no
for arg in "$@"; do
  [ "$arg" = "--extra-button" ] && sdl=yes
done
case "$answer" in
  hold)
    # Up until the test lets it go, then gone as zenity goes with its display.
    while [ ! -e "$dir/release" ]; do sleep 0.05; done
    echo "Gdk-Message: Error reading events from display: Broken pipe" >&2
    exit 1 ;;
  ''|escape|close)
    [ $sdl = yes ] && exit 1
    exit "${ZENITY_ESC:-1}" ;;
esac
if [ $sdl = yes ]; then
  printf '%s\n' "$answer"
  exit 1
fi
case "$answer" in
  Yes|OK) exit 0 ;;
  *) exit "${ZENITY_CANCEL:-1}" ;;
esac
)";

}  // namespace

ZenityStub::ZenityStub() {
    dir_ = MakeScratchDir();
    if (dir_.empty() || mkdir((dir_ + "/bin").c_str(), 0755) != 0) {
        return;
    }
    std::string script = kZenityScript;
    script.replace(script.find("@DIR@"), 5, dir_);
    const std::string path = dir_ + "/bin/zenity";
    std::ofstream(path) << script;
    ok_ = chmod(path.c_str(), 0755) == 0;
    SetAnswers({});
}

ZenityStub::~ZenityStub() { RemoveScratchDir(dir_); }

void ZenityStub::SetAnswers(const std::vector<std::string> &answers) {
    std::ofstream out(dir_ + "/answers.part");
    for (const std::string &a : answers) {
        out << a << "\n";
    }
    out.close();
    std::rename((dir_ + "/answers.part").c_str(), (dir_ + "/answers").c_str());
}

void ZenityStub::Release() { std::ofstream(dir_ + "/release").close(); }

std::vector<std::string> ZenityStub::Environment() const {
    const char *path = std::getenv("PATH");
    return {"PATH=" + dir_ + "/bin:" + (path ? path : "/usr/bin:/bin")};
}

std::optional<std::string> ZenityStub::Call::Value(const std::string &option) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == option && i + 1 < args.size()) {
            return args[i + 1];
        }
        if (args[i].rfind(option + "=", 0) == 0) {
            return args[i].substr(option.size() + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::string> ZenityStub::Call::Values(const std::string &option) const {
    std::vector<std::string> values;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) {
            values.push_back(args[i + 1]);
        }
    }
    return values;
}

bool ZenityStub::Call::Has(const std::string &option) const {
    return std::find(args.begin(), args.end(), option) != args.end();
}

std::vector<ZenityStub::Call> ZenityStub::Calls() const {
    std::vector<Call> calls;
    for (int n = 1;; ++n) {
        const std::string path = dir_ + "/call-" + std::to_string(n);
        if (access(path.c_str(), F_OK) != 0) {
            break;
        }
        const std::string text = ReadFile(path);
        Call call;
        std::size_t start = 0;
        for (std::size_t nul = text.find('\0'); nul != std::string::npos;
             nul = text.find('\0', start)) {
            call.args.push_back(text.substr(start, nul - start));
            start = nul + 1;
        }
        std::istringstream environment(ReadFile(dir_ + "/env-" + std::to_string(n)));
        for (std::string line; std::getline(environment, line);) {
            const std::size_t equals = line.find('=');
            call.environment[line.substr(0, equals)] = line.substr(equals + 1);
        }
        calls.push_back(call);
    }
    return calls;
}

bool ZenityStub::WaitCalls(std::size_t count, double seconds) const {
    return WaitUntil(seconds, [&] { return Calls().size() >= count; });
}

}  // namespace e2e
