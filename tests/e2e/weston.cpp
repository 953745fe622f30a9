// weston.cpp: weston started with a configuration of ours, its scene graph
// parsed, its screenshots read, and its input driven through its X server.
#include "e2e/weston.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "e2e/pictures.h"
#include "e2e/test_env.h"
#include "e2e/wayland_util.h"

namespace e2e {

namespace {

// "(x0, y0) -> (x1, y1)" after "position:".
bool ParsePosition(const std::string &line, Rect *rect) {
    int x0, y0, x1, y1;
    // The four numbers are two corners, while a Rect holds a corner and a size: (10, 20) -> (110,
    // 70) becomes x 10, y 20, width 100, height 50. On a mismatch the rect is left as it was.
    if (std::sscanf(line.c_str(), "position: (%d, %d) -> (%d, %d)", &x0, &y0, &x1, &y1) != 4) {
        return false;
    }
    *rect = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

// "View N (role R, PID P, surface ID S, DESCRIPTION, 0xADDRESS):"
bool ParseViewLine(const std::string &line, View *view) {
    // Each search starts where the one before it matched, and a failed one passes npos on, so the
    // later ones fail too. The address is searched from the end because the description before it
    // is free text and may itself contain commas or ", 0x".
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
    // strtol leaves its end pointer at the start when it reads no digit, which tells a missing
    // surface ID from a real 0.
    if (after == number) {
        return false;
    }
    const std::size_t at = static_cast<std::size_t>(after - line.c_str());
    // Without a description, the comma after the surface ID is the one that opens the address.
    // Then at equals address, the second test fails and the description stays empty.
    if (line.compare(at, 2, ", ") == 0 && at + 2 <= address) {
        view->description = line.substr(at + 2, address - at - 2);
    }
    return true;
}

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

// Counts the compositors started in this process, for their socket names.
int g_westons = 0;

}  // namespace

// ---- The scene graph ---------------------------------------------------------------

std::vector<View> ParseSceneGraph(const std::string &text) {
    std::vector<View> views;
    std::istringstream lines(text);
    std::string line;
    // -1 stands for being outside a layer: View lines are skipped until a Layer line is met, and
    // again after an Output line.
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
            // A View line that cannot be parsed clears inView, so the position line under it is
            // not written into the view before it.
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
        // Both tests are needed: the role picks the toplevels, and the prefix ensures there is a
        // quoted title to cut out below.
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
        // For "notes' of org.example" the title is "notes" and the app_id "org.example"; 5 is the
        // length of "' of ". Searching from the end keeps a title that itself contains "' of "
        // whole.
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

// ---- Weston ------------------------------------------------------------------------

Weston::Weston(const XServer *server, const WestonOptions &options) : options_(options) {
    installed_ = OnPath("weston") && OnPath("weston-debug") && OnPath("weston-screenshooter");
    if (!installed_) {
        why_ =
            "weston is not installed here (package weston: weston, weston-debug and "
            "weston-screenshooter)";
        return;
    }
    // ok_ becomes true only when every step of Start succeeded, input setup included.
    ok_ = Start(server);
}

Weston::~Weston() {
    // The process goes first, as its log and configuration lie in the folder removed next.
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
    // Process id and counter together keep names apart both between test processes and within one:
    // the second compositor of process 1234 listens on pyramid-1234-2.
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
    // Closed here so that the text is flushed to disk before weston starts and reads it.
    out.close();

    std::vector<std::string> argv = {"weston",
                                     "--config=" + config,
                                     "--socket=" + socket_,
                                     "--width=" + std::to_string(options_.width),
                                     "--height=" + std::to_string(options_.height),
                                     "--use-pixman",
                                     "--debug"};
    argv.push_back(x11 ? "--backend=x11-backend.so" : "--backend=headless-backend.so");
    if (options_.outputs > 1) {
        argv.push_back("--output-count=" + std::to_string(options_.outputs));
    }
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY",
                                            "WAYLAND_SOCKET"};
    // Only the x11 backend is given a display to open; for the headless one the bare name carries
    // no value.
    environment.push_back(x11 ? "DISPLAY=" + server->Name() : "DISPLAY");
    if (!weston_.Start(argv, environment, log_)) {
        why_ = "weston could not be started";
        return false;
    }
    if (!WaitReady()) {
        // WaitReady has already put its reason in why_, so the end of the log is appended to it.
        // The log must be read here, while its folder still exists.
        why_ += LogEnd(log_);
        return false;
    }
    if (x11) {
        x_ = std::make_unique<XClient>(server->Name());
        if (!x_->Ok()) {
            why_ = "no connection of weston's harness to " + server->Name();
            return false;
        }
        // The windows are spread out before any pointer work, since PointerTo finds an output
        // through its own window, and stacked windows would hide one another.
        if (!PlaceOutputWindows()) {
            why_ = "weston's output windows did not show on " + server->Name();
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
        // Returning true ends the wait at once when the process has died, instead of using up the
        // 60 seconds. So ready alone does not mean success, and Running is asked again below
        // before it is trusted.
        if (!weston_.Running()) {
            return true;
        }
        // Once a connection was accepted the socket is not probed again. The flag also decides
        // below which of the two reasons is reported.
        listening = listening || SocketAccepts(path);
        if (!listening) {
            return false;
        }
        const std::optional<std::string> graph = SceneGraph();
        // Outputs are numbered from 0, so with two of them the text looked for is "Output 1 ". The
        // trailing space keeps it from matching "Output 10".
        const std::string last = "Output " + std::to_string(options_.outputs - 1) + " ";
        return graph && graph->find(last) != std::string::npos;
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
    // A zero exit code is not enough: the heading must be in the output too, so an empty answer
    // counts as no answer and WaitReady keeps polling.
    if (run.status != 0 || run.out.find("Weston scene graph") == std::string::npos) {
        return std::nullopt;
    }
    return run.out;
}

std::vector<View> Weston::Views() {
    const std::optional<std::string> graph = SceneGraph();
    // A graph that could not be read looks here like a scene without views. Callers that must tell
    // the two apart use ListTopLevels, which returns nullopt for the first.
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
        // A cursor view without width shows no image, so it does not count. When weston-debug does
        // not answer there are no views, and the result is false as well.
        return v.role == "wl_pointer-cursor" && v.rect.width > 0;
    });
}

std::string Weston::DescribeViews() {
    // Asks for the graph itself rather than through Views, so that a failed query is reported as
    // such and not as an empty list.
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
    // A folder that cannot be made gives an empty Image, the same result as a failed tool or a run
    // that left no PNG.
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
                // The file's name is the tool's choice, so it is found by its ending. The size
                // test comes first because compare would throw on a start position past the end of
                // a shorter name.
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
                    shot = FlattenOntoBlack(ReadPng(folder + "/" + name));
                }
            }
            closedir(d);
        }
    }
    // Removed whether or not the tool succeeded, so that shots do not pile up in dir_ during a
    // long test.
    RemoveScratchDir(folder);
    return shot;
}

std::optional<Rect> Weston::TitleBar(const TopLevel &window) {
    for (const View &v : Views()) {
        // The scene graph does not say which subsurface is a title bar, so it is known by its
        // place: same process, same left edge and width, and a bottom edge that touches the
        // window's top. For a window at (100, 132) that is 640 wide, a bar at (100, 100) of 640x32
        // fits, as 100 + 32 = 132.
        if (v.role == "wl_subsurface" && v.pid == window.pid && v.rect.height > 0 &&
            v.rect.x == window.rect.x && v.rect.width == window.rect.width &&
            v.rect.y + v.rect.height == window.rect.y) {
            return v.rect;
        }
    }
    return std::nullopt;
}

// ---- Input through the X server ------------------------------------------------------

std::string Weston::WindowName(int output) {
    return "Weston Compositor - screen" + std::to_string(output);
}

std::vector<Rect> Weston::Outputs() const {
    std::vector<Rect> outputs;
    for (int i = 0; i < options_.outputs; ++i) {
        // Logical units, side by side from left to right: two outputs 800 wide start at 0 and 800,
        // whatever the scale. PlaceOutputWindows puts the X windows in the same order, but in
        // pixels.
        outputs.push_back({i * options_.width, 0, options_.width, options_.height});
    }
    return outputs;
}

bool Weston::PlaceOutputWindows() {
    // weston maps every output's window at the X screen's corner, one on
    // top of the other.
    for (int i = 1; i < options_.outputs; ++i) {
        const XID w = x_->WaitWindow(WindowName(i), kInputSeconds);
        if (w == 0) {
            return false;
        }
        // X positions are in pixels, so the scale comes in: at width 800 and scale 2, the window
        // of output 1 goes to x 1600.
        const int x = i * options_.width * options_.scale;
        x_->Move(w, x, 0);
        // A move is a request that the server carries out later, so the new position is waited for
        // before anything relies on it.
        if (!WaitUntil(kInputSeconds, [&] { return x_->WindowGeometry(w).x == x; })) {
            return false;
        }
    }
    return true;
}

std::optional<Geometry> Weston::WindowOnX(XClient &x, int outputX, int outputY, Rect *output) {
    const std::vector<Rect> outputs = Outputs();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i].Contains(outputX, outputY)) {
            continue;
        }
        const XID w = x.FindWindow(WindowName(static_cast<int>(i)));
        const Geometry g = w != 0 ? x.WindowGeometry(w) : Geometry{};
        // A window that is not viewable gets no pointer events, so it is reported as not found.
        // The caller's output rect is written only on success.
        if (!g.viewable) {
            return std::nullopt;
        }
        *output = outputs[i];
        return g;
    }
    return std::nullopt;
}

bool Weston::FocusKeyboard(XClient &x, double seconds) {
    const XID w = x.WaitWindow(kWindowName, seconds);
    // The time limit is handed to each of the two steps, finding the window and focusing it, so
    // together they may take about twice as long.
    return w != 0 && x.Focus(w, seconds);
}

bool Weston::PointerTo(XClient &x, int outputX, int outputY) {
    Rect output;
    const std::optional<Geometry> g = WindowOnX(x, outputX, outputY, &output);
    if (!g) {
        return false;
    }
    // The window has the output's pixels, scale to a logical unit.
    const int scale = options_.scale;
    const std::pair<int, int> screen = x.ScreenSize();
    // Out of weston's windows first (below them, or to their right)...
    if (g->y + g->height + 1 < screen.second) {
        x.MovePointer(g->x, g->y + g->height + 1);
    } else if (g->x + g->width + 1 < screen.first && options_.outputs == 1) {
        x.MovePointer(g->x + g->width + 1, g->y);
    } else {
        // The window leaves no free strip below or beside it, so the pointer could not leave and
        // enter again; nothing has been moved yet.
        return false;
    }
    // ...then into the output's at the point: weston takes the place of
    // entry as its pointer's position.
    x.MovePointer(g->x + (outputX - output.x) * scale, g->y + (outputY - output.y) * scale);
    return true;
}

bool Weston::ClickAt(XClient &x, int outputX, int outputY) {
    if (!PointerTo(x, outputX, outputY)) {
        return false;
    }
    // Reached only with the pointer in place, so a failed move never turns into a click somewhere
    // else.
    x.ButtonDown(1);
    x.ButtonUp(1);
    return true;
}

bool Weston::DragWindow(XClient &x, const TopLevel &window, int dx, int dy) {
    const Rect &r = window.rect;
    const int fromX = r.x + r.width / 2, fromY = r.y + r.height / 2;
    Rect output;
    const std::optional<Geometry> g = WindowOnX(x, fromX, fromY, &output);
    // The drag must end on the output it starts on, since every step below is computed from that
    // output's window. PointerTo stands last so that a refused drag leaves the pointer where it
    // was.
    if (!g || !output.Contains(fromX + dx, fromY + dy) || !PointerTo(x, fromX, fromY)) {
        return false;
    }
    // Super with the left button is weston's desktop shell binding for moving a window, so the
    // drag works from the window's middle and needs no title bar.
    x.KeyDown("Super_L");
    x.ButtonDown(1);
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target: dx 10 gives
        // offsets 2, 5, 7 and 10. Dividing first would give 2, 4, 6 and 8.
        x.MovePointer(g->x + (fromX - output.x + dx * i / kSteps) * options_.scale,
                      g->y + (fromY - output.y + dy * i / kSteps) * options_.scale);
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
    // The middle of a button, counted from the right end with 0 as the last one. For a bar at x
    // 100 that is 640 wide, button 0 is at 740 - 16 = 724 and button 1 at 692.
    const int at = bar->x + bar->width - kButtonPitch / 2 - fromRight * kButtonPitch;
    return ClickAt(x, at, bar->y + bar->height / 2);
}

bool Weston::KeyDown(const std::string &keysym) {
    // x_ exists only with the x11 backend, so a headless weston returns false here. The focus is
    // asked for again at each press, as another X window may have taken it since Start.
    if (!x_ || !FocusKeyboard(*x_, kInputSeconds)) {
        return false;
    }
    x_->KeyDown(keysym);
    return true;
}

void Weston::KeyUp(const std::string &keysym) {
    // No focus is taken here, unlike in KeyDown, and without an X connection the call does
    // nothing.
    if (x_) {
        x_->KeyUp(keysym);
    }
}

bool Weston::RequestClose(const TopLevel &window) {
    // Clicks the rightmost title bar button, so it needs a window for which TitleBar finds a bar.
    // True means the click was sent, not that the window has gone; the client may still be closing
    // or asking its user.
    return x_ && ClickTitleBarButton(*x_, window, 0);
}

bool Weston::ParkPointerAwayFrom(XClient &x, const Rect &keepClear) {
    // A pointer image is at most this far from the hot spot in any direction.
    constexpr int kReach = 64;
    for (const Rect &output : Outputs()) {
        const int left = output.x, top = output.y;
        // The last column and row inside the output: one more would fall outside it, where
        // WindowOnX may find no window for the point.
        const int right = output.x + output.width - 1, bottom = output.y + output.height - 1;
        const std::pair<int, int> corners[] = {
            {left, top}, {right, top}, {left, bottom}, {right, bottom}};
        for (const auto &[cx, cy] : corners) {
            // A square of 128 around the corner, which holds the pointer image wherever its hot
            // spot is. For a 1024x768 output and an area of 300x200 at (0, 0), the top left corner
            // overlaps, but at the top right the square starts at 1023 - 64 = 959, so that corner
            // is taken.
            const Rect image = {cx - kReach, cy - kReach, 2 * kReach, 2 * kReach};
            const bool overlaps =
                image.x < keepClear.x + keepClear.width && keepClear.x < image.x + image.width &&
                image.y < keepClear.y + keepClear.height && keepClear.y < image.y + image.height;
            if (!overlaps) {
                // The first clear corner decides: if the pointer cannot be brought there, the
                // others are not tried.
                return PointerTo(x, cx, cy);
            }
        }
    }
    // Every corner of every output is too near the area, and the pointer has not been moved.
    return false;
}

}  // namespace e2e
