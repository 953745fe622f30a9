// wayland_harness.cpp: the compositors of the end-to-end tests on Wayland
// (weston, its scene graph and screenshots; sway and its Xwayland; cage and
// a client's protocol log), and a zenity of our own.
#include "e2e/wayland_harness.h"

#include <dirent.h>
#include <png.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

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
    dir_ = MakeScratchDir();
    if (dir_.empty()) {
        why_ = "no scratch folder";
        return false;
    }
    runtime_ = dir_ + "/runtime";
    if (mkdir(runtime_.c_str(), 0700) != 0 || chmod(runtime_.c_str(), 0700) != 0) {
        why_ = "cannot make the runtime folder " + runtime_;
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

bool WlrootsCompositor::MakeFolders(std::vector<std::string> *argv) {
    dir_ = MakeScratchDir();
    if (dir_.empty()) {
        why_ = "no scratch folder";
        return false;
    }
    runtime_ = dir_ + "/runtime";
    if (mkdir(runtime_.c_str(), 0700) != 0 || chmod(runtime_.c_str(), 0700) != 0) {
        why_ = "cannot make the runtime folder " + runtime_;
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
    if (!MakeFolders(&argv)) {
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

namespace {

// The id after `interface@` at or after `from`; 0 when there is none.
int IdAfter(const std::string &text, const std::string &interface, std::size_t from = 0) {
    const std::size_t at = text.find(interface + "@", from);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + interface.size() + 1);
}

// The string argument of a request: between the first and the last quote.
std::string Quoted(const std::string &text) {
    const std::size_t first = text.find('"');
    const std::size_t last = text.rfind('"');
    return first == std::string::npos || last <= first ? ""
                                                       : text.substr(first + 1, last - first - 1);
}

}  // namespace

void ClientProtocolLog::Take(const std::string &line) {
    // "[ TIME]  -> object@ID.request(ARGS)" for a request, without the arrow
    // for an event.
    const std::size_t close = line.find("] ");
    if (line.rfind("[", 0) != 0 || close == std::string::npos) {
        return;
    }
    std::string message = line.substr(close + 2);
    message.erase(0, message.find_first_not_of(' '));
    const bool request = message.rfind("-> ", 0) == 0;
    if (request) {
        message.erase(0, 3);
    }
    const std::size_t dot = message.find('.');
    const std::size_t open = message.find('(');
    if (dot == std::string::npos || open == std::string::npos || open < dot) {
        return;
    }
    const std::string object = message.substr(0, dot);
    const std::string method = message.substr(dot + 1, open - dot - 1);
    const std::string args = message.substr(open);
    const int id = IdAfter(object, object.substr(0, object.find('@')));
    if (object.rfind("xdg_wm_base@", 0) == 0 && method == "get_xdg_surface") {
        surfaceOf_[IdAfter(args, "xdg_surface")] = IdAfter(args, "wl_surface");
    } else if (object.rfind("xdg_surface@", 0) == 0 && method == "get_toplevel") {
        toplevels_[IdAfter(args, "xdg_toplevel")] = Toplevel{id, "", "", 0, 0, false};
    } else if (object.rfind("xdg_toplevel@", 0) == 0 && toplevels_.count(id) != 0) {
        Toplevel &t = toplevels_[id];
        if (request && method == "set_title") {
            t.title = Quoted(args);
        } else if (request && method == "set_app_id") {
            t.appId = Quoted(args);
        } else if (request && method == "destroy") {
            toplevels_.erase(id);
        } else if (!request && method == "configure") {
            int width = 0, height = 0;
            if (std::sscanf(args.c_str(), "(%d, %d", &width, &height) == 2 && width > 0 &&
                height > 0) {
                t.width = width;
                t.height = height;
            }
        }
    } else if (request && object.rfind("wl_surface@", 0) == 0 && method == "attach") {
        const bool buffer = args.rfind("(wl_buffer@", 0) == 0;
        for (auto &[toplevel, t] : toplevels_) {
            if (surfaceOf_.count(t.xdgSurface) != 0 && surfaceOf_[t.xdgSurface] == id) {
                t.mapped = buffer;
            }
        }
    }
}

std::optional<std::vector<TopLevel>> ClientProtocolLog::TopLevels() {
    std::FILE *file = std::fopen(path_.c_str(), "r");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::fseek(file, offset_, SEEK_SET);
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        offset_ += static_cast<long>(got);
        partial_.append(chunk, got);
        std::size_t start = 0;
        for (std::size_t end = partial_.find('\n'); end != std::string::npos;
             end = partial_.find('\n', start)) {
            Take(partial_.substr(start, end - start));
            start = end + 1;
        }
        partial_.erase(0, start);
    }
    std::fclose(file);
    std::vector<TopLevel> found;
    for (const auto &[id, t] : toplevels_) {
        if (t.mapped) {
            TopLevel top;
            top.title = t.title;
            top.appId = t.appId;
            top.id = id;
            top.rect = {0, 0, t.width, t.height};
            found.push_back(top);
        }
    }
    return found;
}

// ---- Cage ------------------------------------------------------------------------

namespace {

// cage's own client: holds until cage has gone (tail polls for it), so that
// cage lives until it is stopped or killed and leaves nothing behind.
constexpr const char *kCageStandIn = "exec tail --pid=\"$PPID\" -f /dev/null";

}  // namespace

Cage::Cage(const XServer *server) {
    installed_ = OnPath("cage") && OnPath("grim");
    if (!installed_) {
        why_ = "cage is not installed here (packages cage and grim)";
        return;
    }
    ok_ = Start(server);
}

Cage::~Cage() { cage_.Stop(); }

bool Cage::Start(const XServer *server) {
    if (server == nullptr || !server->Ok()) {
        why_ = "cage's x11 backend needs an X server";
        return false;
    }
    std::vector<std::string> argv;
    if (!MakeFolders(&argv)) {
        return false;
    }
    log_ = dir_ + "/cage.log";
    for (const char *word : {"cage", "-d", "--", "sh", "-c", kCageStandIn}) {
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
    programLog_ = std::make_unique<ClientProtocolLog>(stderrPath);
    std::vector<std::string> environment = ClientEnvironment();
    environment.push_back("WAYLAND_DEBUG=client");
    return environment;
}

std::optional<std::vector<TopLevel>> Cage::ListTopLevels() {
    if (!programLog_) {
        return std::vector<TopLevel>{};  // no client of ours yet
    }
    return programLog_->TopLevels();
}

std::string Cage::DescribeWindows() {
    const std::optional<std::vector<TopLevel>> all = ListTopLevels();
    if (!all) {
        return "the program's protocol log " + programLogPath_ + " cannot be read";
    }
    std::string out = "top-level windows in the program's protocol log " + programLogPath_ + ":\n";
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
// before anyone may read it.
constexpr const char *kZenityScript = R"(#!/bin/sh
# zenity for the end-to-end tests: answers SDL's message boxes from a list.
dir='@DIR@'
if [ "$1" = "--version" ]; then
  echo 3.44.0
  exit 0
fi
n=$(cat "$dir/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$dir/count"
printf '%s\0' "$@" > "$dir/call-$n.part" && mv "$dir/call-$n.part" "$dir/call-$n"
answer=$(sed -n "${n}p" "$dir/answers" 2>/dev/null)
case "$answer" in
  ''|escape|close) exit 1 ;;
  hold)
    # Up until the test lets it go, then gone as zenity goes with its display.
    while [ ! -e "$dir/release" ]; do sleep 0.05; done
    echo "Gdk-Message: Error reading events from display: Broken pipe" >&2
    exit 1 ;;
esac
printf '%s\n' "$answer"
exit 1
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
    const auto it = std::find(args.begin(), args.end(), option);
    if (it == args.end() || it + 1 == args.end()) {
        return std::nullopt;
    }
    return *(it + 1);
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
        calls.push_back(call);
    }
    return calls;
}

bool ZenityStub::WaitCalls(std::size_t count, double seconds) const {
    return WaitUntil(seconds, [&] { return Calls().size() >= count; });
}

}  // namespace e2e
