// x_harness.cpp: X servers, child processes and an X connection for the
// end-to-end tests.
#include "e2e/x_harness.h"

// Before X11's headers, whose macros (None, Bool) its names would meet.
#include <gtest/gtest.h>

#include <dirent.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>
#include <thread>

#include "support/image_compare.h"
#include "support/png_write.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the wall clock can neither stretch nor cut short
// the timeouts built on it.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Windows come and go while the tests look at them; an error about one that
// has just gone is expected and not a failure of the test.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

}  // namespace

// mkdtemp writes the generated name over the six X's, so the pattern has to be a writable array
// and not a literal. An empty result means failure, and callers test for it before building paths
// from it.
std::string MakeScratchDir() {
    char pattern[] = "/tmp/pyramid-e2e-XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "";
}

// Deletes a whole tree, hence the check: only paths that begin with the prefix MakeScratchDir uses
// are touched. The empty string of a failed MakeScratchDir is refused by it too.
void RemoveScratchDir(const std::string &dir) {
    if (dir.rfind("/tmp/pyramid-e2e-", 0) != 0) {
        return;
    }
    std::error_code ignored;  // a leftover scratch folder under /tmp does no harm
    std::filesystem::remove_all(dir, ignored);
}

// Builds entries in the form Child::Start takes: "NAME=value" sets a variable, a bare name removes
// it. LC_ALL and LANGUAGE are removed because either would win over LANG. When the system lacks
// the locale, one is compiled into a scratch folder and LOCPATH points to it. An empty result
// means failure, with the reason in *why.
std::vector<std::string> LanguageEnvironment(const std::string &language, std::string *why) {
    std::vector<std::string> environment = {"LANG=" + language, "LC_ALL", "LANGUAGE"};
    // Loading the locale is only a test of whether it is installed. The test program's own locale
    // stays as it was, and the object is freed at once.
    if (locale_t have = newlocale(LC_ALL_MASK, language.c_str(), nullptr)) {
        freelocale(have);
        return environment;
    }
    // Made once, kept until the test program ends.
    static std::map<std::string, std::string> made;
    // Declared after the map, so it is destroyed before it: statics go in reverse order, and the
    // destructor still finds the entries whose folders it removes.
    static struct Remover {
        ~Remover() {
            for (const auto &entry : made) {
                RemoveScratchDir(entry.second);
            }
        }
    } remover;
    auto found = made.find(language);
    if (found == made.end()) {
        // "de_DE.UTF-8" splits into the source "de_DE" and the charmap "UTF-8". Without a dot,
        // substr takes the whole name as the source and the charmap falls back to UTF-8.
        const std::size_t dot = language.find('.');
        const std::string source = language.substr(0, dot);
        const std::string charmap = dot == std::string::npos ? "UTF-8" : language.substr(dot + 1);
        if (access(("/usr/share/i18n/locales/" + source).c_str(), R_OK) != 0) {
            *why = "no locale " + language +
                   " here, nor its source to make it from (apt install "
                   "locales)";
            return {};
        }
        const std::string dir = MakeScratchDir();
        Child localedef;
        // The slash in the last argument makes localedef write a folder at that path instead of
        // adding to the system's locales, which would need root. Its messages go to the log that
        // is quoted on failure.
        if (dir.empty() ||
            !localedef.Start({"localedef", "-i", source, "-f", charmap, dir + "/" + language}, {},
                             dir + "/localedef.log") ||
            localedef.Wait(120.0) != std::optional<int>(0)) {
            *why = "localedef could not make " + language + ": " + ReadFile(dir + "/localedef.log");
            // Only now, since the line above has just read the log out of this folder.
            RemoveScratchDir(dir);
            return {};
        }
        // Only a success is remembered; after a failure the next call for the same language tries
        // again.
        found = made.emplace(language, dir).first;
    }
    // LOCPATH names the parent folder: the C library looks in it for a subfolder called after the
    // locale, which is how localedef was told to name its output.
    environment.push_back("LOCPATH=" + found->second);
    return environment;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Walks PATH in order and returns the first hit, as a shell would. An empty entry stands for the
// current folder: "/usr/bin::/bin" tries /usr/bin, then ".", then /bin. No hit gives an empty
// string.
std::string FindOnPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string file = (folder.empty() ? "." : folder) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) {
            return file;
        }
    }
    return "";
}

bool OnPath(const std::string &name) { return !FindOnPath(name).empty(); }

// The result goes into file names, so the slashes of parameterised tests are replaced:
// "Sizes/Box.Draws/0" becomes "Sizes_Box.Draws_0". Outside a running test it is "no-test".
std::string TestName() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char &c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// Creates the folder on the way, so a caller can write to the returned path at once. An error in
// creating it is not reported here; it shows when the file is opened.
std::string ArtifactPath(const std::string &name) {
    const std::string folder = ArtifactsDir();
    // The last argument 0 keeps a value that is already set, so the user's choice of folder
    // stands.
    setenv("PYRAMID_TEST_ARTIFACTS", folder.c_str(), 0);  // for SaveForInspection
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder + "/" + name;
}

// ---- Child ----------------------------------------------------------------------

Child::~Child() { Stop(); }

// True means only that the fork succeeded. Trouble after it shows as the child's exit status: 126
// if the working folder could not be entered, 127 if the program could not be run. Callers
// therefore still check Running() or Wait().
bool Child::Start(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                  const std::string &stderrPath, bool closeOutputs, int keepFd) {
    if (argv.empty()) {
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // A process group of its own lets Stop() signal the child together with whatever it has
        // started, without hitting the test program.
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
        }
        // Comes after the /dev/null default, so if this file cannot be opened the output is still
        // discarded rather than sent to the test's own output.
        if (!stdoutPath_.empty()) {
            const int out = open(stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
            }
        }
        const int err = stderrPath.empty()
                            ? devnull
                            : open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, STDERR_FILENO);
        }
        // Closed, not redirected: the child then runs with descriptors 1 and 2 missing altogether.
        if (closeOutputs) {
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
        }
        // Nothing of ours (or of CTest's) leaks into the child: it starts with
        // the three standard descriptors at most, as from a terminal.
        if (keepFd > 3) {
            close_range(3, static_cast<unsigned>(keepFd) - 1, 0);
        }
        // With keepFd 5 the call above closes 3 to 4 and this one 6 upwards. With keepFd 3 there
        // is nothing below it to close, so the first call is skipped. A keepFd below 3 keeps
        // nothing, and everything from 3 on is closed.
        close_range(keepFd >= 3 ? static_cast<unsigned>(keepFd) + 1 : 3, ~0U, 0);
        // Follows the opening of the output files, so relative paths for those count from the
        // parent's folder, while a relative program path in argv counts from the new one.
        if (!folder_.empty() && chdir(folder_.c_str()) != 0) {
            _exit(126);
        }
        for (const std::string &entry : environment) {
            // Only the first "=" separates name from value, so a value may contain further ones. A
            // bare name removes the variable.
            const auto eq = entry.find('=');
            if (eq == std::string::npos) {
                unsetenv(entry.c_str());
            } else {
                setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
        }
        // The pointers refer to the strings in argv, which live until exec replaces the process.
        // execvp needs the closing null pointer.
        std::vector<char *> args;
        for (const std::string &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        // Searches PATH as it stands now, after the entries above were applied, so a PATH given in
        // the environment decides which program runs.
        execvp(args[0], args.data());
        // _exit and not exit: this process is still a copy of the test program, and exit would
        // flush its inherited buffers a second time and run its static destructors, among them the
        // one that deletes the locale folders.
        _exit(127);
    }
    pid_ = pid;
    reaped_ = false;
    return true;
}

// Polls without blocking, and is also the place where the child is reaped: the call that notices
// the end stores status_ for Wait() and KilledBy(). After that waitpid is not asked again, since
// the system may give the pid to another process.
bool Child::Running() {
    if (pid_ <= 0 || reaped_) {
        return false;
    }
    const pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

// Returns the exit code only for a child that ended by itself through exit. A timeout, a death by
// signal and a child that was never started all give nullopt; KilledBy() tells the signal apart.
std::optional<int> Child::Wait(double seconds) {
    const auto start = Clock::now();
    while (Running()) {
        if (SecondsSince(start) > seconds) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ <= 0 || !WIFEXITED(status_)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status_);
}

// Unlike Wait(), this counts any end as success, a death by signal included.
bool Child::WaitGone(double seconds) {
    return WaitUntil(seconds, [this] { return !Running(); });
}

// Running() has to come first in the condition, as it is what collects the status examined after
// it. 0 stands for still running, never started or ended by exit.
int Child::KilledBy() {
    if (Running() || pid_ <= 0 || !WIFSIGNALED(status_)) {
        return 0;
    }
    return WTERMSIG(status_);
}

// Reaches the child alone, not its group, and nothing once it has been reaped.
void Child::Signal(int sig) {
    if (Running()) {
        kill(pid_, sig);
    }
}

void Child::Stop() {
    if (!Running()) {
        return;
    }
    // A negative pid addresses the whole group. The child creates that group itself after the
    // fork, so just after Start() it may not exist yet; the second kill reaches the child in that
    // case.
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    if (Wait(3.0)) {
        return;
    }
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Wait(3.0);
}

// User and system time together, in clock ticks turned into seconds: at 100 ticks a second, 150
// and 50 ticks give 2.0. A child that has been reaped has no stat file any more, which gives -1.
double Child::CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(in, line);
    // Fields after the command name, which is in parentheses and may hold
    // blanks: utime and stime are the 12th and 13th of them.
    const auto close = line.rfind(')');
    // Also the way out when the file could not be read, since the line is then empty.
    if (close == std::string::npos) {
        return -1.0;
    }
    // Skips the parenthesis and the blank after it, so the state letter is field 1.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
        if (i == 12) {
            utime = std::stol(field);
        } else if (i == 13) {
            stime = std::stol(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- XServer ----------------------------------------------------------------------

XServer::XServer(const ServerOptions &options) {
    // Comes first because the logs of the server and of the window manager are written into this
    // folder.
    dir_ = MakeScratchDir();
    if (dir_.empty()) {
        why_ = "no scratch folder";
        return;
    }
    ok_ = options.kind == ServerKind::Xvfb ? StartXvfb(options) : StartXorg();
    // The window manager is told the display through name_, which is set only once the server has
    // reported its number.
    if (ok_ && options.windowManager) {
        ok_ = StartWindowManager();
    }
}

// Wraps a display that is already running. Nothing is started here; a short-lived XClient only
// checks that the display answers, and its connection closes again at the end of that statement.
std::unique_ptr<XServer> XServer::Adopt(const std::string &name) {
    std::unique_ptr<XServer> server(new XServer());
    server->name_ = name;
    server->ok_ = !name.empty() && XClient(name).Ok();
    if (!server->ok_) {
        server->why_ = "the X server " + name + " does not answer";
    }
    return server;
}

// The window manager goes first, while its display still exists, and the folder last, since both
// processes log into it.
XServer::~XServer() {
    windowManager_.Stop();
    server_.Stop();
    RemoveScratchDir(dir_);
}

// Takes over fd and closes it on every path. Gives up after 60 seconds, when the pipe ends, or
// when the server process is gone.
bool XServer::WaitForDisplayNumber(int fd) {
    // The server writes its display number to fd once it accepts clients.
    std::string text;
    const auto start = Clock::now();
    while (text.find('\n') == std::string::npos && SecondsSince(start) < 60.0) {
        pollfd p = {fd, POLLIN, 0};
        // The short timeout of 100 ms brings the loop round to the Running() check even when
        // nothing is written.
        if (poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            // 0 means that the last write end was closed, so no number can follow. This works only
            // because the callers close their own copy of it after starting the server.
            if (n <= 0) {
                break;
            }
            // The number may arrive in pieces, so it is complete only once the newline is there.
            text.append(buffer, static_cast<std::size_t>(n));
        }
        if (!server_.Running()) {
            break;
        }
    }
    close(fd);
    if (text.find('\n') == std::string::npos) {
        return false;
    }
    // "7\n" becomes the display name ":7".
    name_ = ":" + text.substr(0, text.find('\n'));
    return true;
}

// The server picks a free display number itself and reports it through a pipe, so several test
// programs can run side by side without agreeing on numbers.
bool XServer::StartXvfb(const ServerOptions &o) {
    int fds[2];
    if (pipe(fds) != 0) {
        why_ = "no pipe";
        return false;
    }
    // Width, height and depth in the servers' own notation, such as "1024x768x24".
    const std::string screen =
        std::to_string(o.width) + "x" + std::to_string(o.height) + "x" + std::to_string(o.depth);
    // To watch, the same server as a window on the user's own display.
    const bool watch = Watching();
    // The two commands differ in more than the name: Xvfb's -screen takes a screen number before
    // the size, while Xephyr's takes the size alone.
    const std::vector<std::string> argv =
        watch ? std::vector<std::string>{"Xephyr",  "-displayfd", std::to_string(fds[1]),
                                         "-screen", screen,       "-nolisten",
                                         "tcp",     "-noreset"}
              : std::vector<std::string>{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          screen,
                                         "-nolisten", "tcp",        "-noreset"};
    // The write end is passed as keepFd: it must survive under the same number, because the
    // command line names it.
    const bool started = server_.Start(argv, {}, dir_ + "/server.log", false, fds[1]);
    // With our copy closed, the server holds the only write end, so its death shows as the end of
    // the pipe.
    close(fds[1]);
    if (!started || !WaitForDisplayNumber(fds[0])) {
        why_ = watch ? "Xephyr did not start (package xserver-xephyr, and a display to show it on)"
                     : "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    return true;
}

// Starts like StartXvfb, with the display number coming through a pipe, but it runs the full Xorg
// server with our configuration. Its log files go to the scratch folder.
bool XServer::StartXorg() {
    // The dummy driver's screen: the desktop's 1024x768 and the 800x600 the
    // program asks for, nothing else (scripts/bench's fullscreen mode too).
    const std::string config = SourceDir() + "tests/e2e/xorg-dummy.conf";
    int fds[2];
    if (pipe(fds) != 0) {
        why_ = "no pipe";
        return false;
    }
    const bool started = server_.Start(
        {"Xorg", "-displayfd", std::to_string(fds[1]), "-config", config, "-configdir", dir_,
         "-logfile", dir_ + "/Xorg.log", "-nolisten", "tcp", "-noreset", "-novtswitch"},
        {}, dir_ + "/Xorg.err", false, fds[1]);
    close(fds[1]);
    if (!started || !WaitForDisplayNumber(fds[0])) {
        // Only the first line of the server's error output goes into the message; the folder with
        // the rest is removed along with this object.
        std::ifstream err(dir_ + "/Xorg.err");
        std::string first;
        std::getline(err, first);
        why_ =
            "Xorg with the dummy driver did not start (packages xserver-xorg-core and "
            "xserver-xorg-video-dummy; as a user other than root Xorg may refuse): " +
            first;
        return false;
    }
    return true;
}

bool XServer::StartWindowManager() {
    // A missing openbox does not fail here, since Start() reports only the fork. It shows as a
    // process that has ended, which the checks on Running() below catch.
    if (!windowManager_.Start({"openbox"}, {"DISPLAY=" + name_}, dir_ + "/openbox.log")) {
        why_ = "openbox did not start";
        return false;
    }
    // openbox announces itself on the root before it handles the requests to
    // map windows, and a request made in between can be left unanswered (a
    // box that never shows). So it is ready once it has shown a probe window
    // of ours, asked again for as long as it has not.
    Display *d = nullptr;
    // The wait also ends when the server has died, so success alone does not prove a connection
    // and d is tested again below.
    const bool connected = WaitUntil(60.0, [&] {
        d = XOpenDisplay(name_.c_str());
        return d != nullptr || !server_.Running();
    });
    if (!connected || d == nullptr) {
        why_ = "cannot connect to " + name_;
        return false;
    }
    const ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
    const bool managed = WaitUntil(60.0, [&] {
        // Ends the wait early when openbox is gone; the test after the loop tells this case from a
        // real success.
        if (!windowManager_.Running()) {
            return true;
        }
        XMapWindow(d, probe);
        XSync(d, False);
        XWindowAttributes a;
        ::Window root, parent;
        ::Window *children = nullptr;
        unsigned int count = 0;
        // openbox puts a window it manages inside a frame of its own, so a parent other than the
        // root shows that it has dealt with the probe.
        const bool framed =
            XQueryTree(d, probe, &root, &parent, &children, &count) && parent != root;
        if (children) {
            XFree(children);
        }
        // Viewable means that the probe and every window above it are mapped, so the frame has
        // been shown as well.
        return framed && XGetWindowAttributes(d, probe, &a) && a.map_state == IsViewable;
    });
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    if (!managed || !windowManager_.Running()) {
        why_ = "openbox did not take the screen (is the openbox package installed?)";
        return false;
    }
    return true;
}

// ---- XClient ----------------------------------------------------------------------

XClient::XClient(const std::string &display) {
    // The handler belongs to the whole process, not to this connection. Without it Xlib's default
    // one would end the test program at the first error about a window that has gone.
    XSetErrorHandler(IgnoreXErrors);
    display_ = XOpenDisplay(display.c_str());
}

XClient::~XClient() {
    if (display_) {
        XCloseDisplay(display_);
    }
}

// False creates the atom if no client has used the name yet, so the result can be used in messages
// and comparisons either way.
XID XClient::Intern(const char *name) { return XInternAtom(display_, name, False); }

// Prefers the UTF-8 title of _NET_WM_NAME and falls back to the older WM_NAME. A window with
// neither, or one that has just gone, has an empty name.
std::string XClient::NameOf(XID window) {
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string name;
    // The length is counted in units of four bytes, so at most 4096 bytes of a title are read.
    if (XGetWindowProperty(display_, window, Intern("_NET_WM_NAME"), 0, 1024, False,
                           Intern("UTF8_STRING"), &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count > 0) {
        name.assign(reinterpret_cast<char *>(data), count);
    }
    // Xlib may hand back a buffer even for an empty property, so it is freed whatever the count.
    if (data) {
        XFree(data);
    }
    if (!name.empty()) {
        return name;
    }
    XTextProperty text;
    if (XGetWMName(display_, window, &text) && text.value) {
        // The bytes are taken as they are, in whatever encoding the property has.
        name.assign(reinterpret_cast<char *>(text.value), text.nitems);
        XFree(text.value);
    }
    return name;
}

// Searches depth first, because a window manager may have put the window inside a frame and it is
// then no direct child of the root. Returns 0 if there is none, or if the parent vanished in the
// meantime.
XID XClient::FindBelow(XID parent, const std::string &name, XID except) {
    ::Window root, up;
    ::Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) {
        return 0;
    }
    XID found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (children[i] != except && NameOf(children[i]) == name) {
            found = children[i];
        } else {
            // Reached for the excepted window too: it is passed over itself, but the windows
            // inside it are still searched.
            found = FindBelow(children[i], name, except);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

XID XClient::FindWindow(const std::string &name, XID except) {
    return FindBelow(DefaultRootWindow(display_), name, except);
}

// Looks only at the direct children of the root, from the bottom of the stack to the top. Under a
// window manager that frames windows, these are the frames and not the programs' own windows.
std::vector<XID> XClient::ViewableTopLevels() {
    std::vector<XID> found;
    ::Window root, up;
    ::Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &up, &children, &count)) {
        return found;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) {
            found.push_back(children[i]);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

// Waits until the window is really on the screen; one that exists but is not mapped does not
// count. Returns 0 on a timeout.
XID XClient::WaitWindow(const std::string &name, double seconds, XID except) {
    XID found = 0;
    WaitUntil(seconds, [&] {
        const XID w = FindWindow(name, except);
        XWindowAttributes a;
        if (w != 0 && XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) {
            found = w;
        }
        return found != 0;
    });
    Pace(0.5);
    return found;
}

// Stricter than waiting for it to be hidden: an unmapped window that still bears the name keeps
// this waiting.
bool XClient::WaitNoWindow(const std::string &name, double seconds) {
    return WaitUntil(seconds, [&] { return FindWindow(name) == 0; });
}

// The server can hand a freed id to a new window, so an id that now answers to a different name
// counts as gone too.
bool XClient::WaitGone(XID window, const std::string &name, double seconds) {
    return WaitUntil(seconds, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(display_, window, &a) == 0 || NameOf(window) != name;
    });
}

// Windows without a name are left out of the text but still descended into, so the depth printed
// can jump by more than one.
void XClient::DescribeBelow(XID parent, int depth, std::string *out) {
    ::Window root, up;
    ::Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        const std::string name = NameOf(children[i]);
        if (!name.empty() && XGetWindowAttributes(display_, children[i], &a)) {
            // In the order of Xlib's values: IsUnmapped is 0, IsUnviewable 1, IsViewable 2.
            static const char *const kStates[] = {"unmapped", "unviewable", "viewable"};
            char line[160];
            snprintf(line, sizeof line, "  0x%lx depth %d \"%s\" %dx%d+%d+%d %s\n", children[i],
                     depth, name.c_str(), a.width, a.height, a.x, a.y, kStates[a.map_state % 3]);
            *out += line;
        }
        DescribeBelow(children[i], depth + 1, out);
    }
    if (children) {
        XFree(children);
    }
}

// In the closing line a focus of 0x0 means none, and 0x1 that it follows the pointer.
std::string XClient::DescribeWindows() {
    std::string out = "windows:\n";
    DescribeBelow(DefaultRootWindow(display_), 1, &out);
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    char line[64];
    snprintf(line, sizeof line, "  focus 0x%lx", focus);
    return out + line;
}

// First the instance name, then the class name, both empty if the window has no WM_CLASS. Xlib
// allocates the two strings separately, so each is freed.
std::pair<std::string, std::string> XClient::WindowClass(XID window) {
    XClassHint hint = {};
    std::pair<std::string, std::string> result;
    if (XGetClassHint(display_, window, &hint)) {
        result = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return result;
}

// The position in the attributes is relative to the parent, which may be a window manager's frame.
// Translating the window's own corner (0,0) gives its place on the root instead. A window that has
// gone gives a default Geometry.
Geometry XClient::WindowGeometry(XID window) {
    Geometry g;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a)) {
        return g;
    }
    ::Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    g.viewable = a.map_state == IsViewable;
    return g;
}

// Climbs until the parent is the root, so from root > frame > window it measures the frame.
// Without a frame the result is the same as WindowGeometry.
Geometry XClient::FrameGeometry(XID window) {
    XID top = window;
    for (;;) {
        ::Window root, parent;
        ::Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, top, &root, &parent, &children, &count)) {
            return Geometry{};
        }
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            return WindowGeometry(top);
        }
        top = parent;
    }
}

bool XClient::HasNetWmState(XID window, const std::string &state) {
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, window, Intern("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const ::Atom wanted = Intern(state.c_str());
        // Xlib delivers items of format 32 as longs, which take 8 bytes on 64-bit systems, so the
        // data is read as Atom and not as 32-bit integers.
        const auto *atoms = reinterpret_cast<const ::Atom *>(data);
        for (unsigned long i = 0; i < count && !found; ++i) {
            found = atoms[i] == wanted;
        }
    }
    if (data) {
        XFree(data);
    }
    return found;
}

// A width of 0 tells the caller that there is no picture; the size is set only after the server
// has delivered one.
Image XClient::Screenshot(XID window) {
    Image image;
    XWindowAttributes a;
    // The server refuses to read the contents of a window that is not viewable, so that case is
    // settled beforehand.
    if (!XGetWindowAttributes(display_, window, &a) || a.map_state != IsViewable) {
        return image;
    }
    XImage *x = XGetImage(display_, window, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (x == nullptr) {
        return image;
    }
    image.width = a.width;
    image.height = a.height;
    image.rgba.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * 4);
    // Scales a channel of any width under its mask to 8 bits.
    const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        if (mask == 0) {
            return 0;
        }
        // With the 16-bit red mask 0xF800 the shift is 11 and max is 31, so a value of 31 becomes
        // 255 and 16 becomes 131. A mask of 0 has left already, as the loop would not end on it.
        int shift = 0;
        while (((mask >> shift) & 1) == 0) {
            ++shift;
        }
        const unsigned long max = mask >> shift;
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    for (int y = 0; y < a.height; ++y) {
        for (int xx = 0; xx < a.width; ++xx) {
            const unsigned long p = XGetPixel(x, xx, y);
            // X counts rows from the top and Image from the bottom: in a picture 600 high, row 0
            // is stored as row 599.
            std::uint8_t *out = image.At(xx, a.height - 1 - y);
            out[0] = channel(p, x->red_mask);
            out[1] = channel(p, x->green_mask);
            out[2] = channel(p, x->blue_mask);
            out[3] = 255;
        }
    }
    XDestroyImage(x);
    return image;
}

// True also when a window inside the given one has the focus. None and PointerRoot are special
// values and not windows, so they end the climb at once.
bool XClient::HasFocus(XID window) {
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // The focus may rest on a window inside ours; walk up to the root.
    while (focus != None && focus != PointerRoot) {
        if (focus == window) {
            return true;
        }
        ::Window root, parent;
        ::Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) {
            return false;
        }
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            return false;
        }
        focus = parent;
    }
    return false;
}

bool XClient::Focus(XID window, double seconds) {
    // A window manager may move the focus itself as the window comes up, so
    // ask again until it rests on ours.
    const bool focused = WaitUntil(seconds, [&] {
        // Checked before asking, so a window that already has the focus is not raised or
        // disturbed.
        if (HasFocus(window)) {
            return true;
        }
        XRaiseWindow(display_, window);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        // Waits until the server has carried out the requests, so the check after it sees their
        // effect. If the window was not viewable yet, the request fails without harm and the next
        // round repeats it.
        XSync(display_, False);
        return HasFocus(window);
    });
    Pace(0.3);
    return focused;
}

// Goes through the XTEST extension, so the server treats it like a key of a real keyboard, grabs
// and focus included. The argument is a keysym name such as "Escape", looked up in the current
// layout. The key stays down until KeyUp().
void XClient::KeyDown(const std::string &keysym) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str())), True,
                      CurrentTime);
    XSync(display_, False);
}

void XClient::KeyUp(const std::string &keysym) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str())), False,
                      CurrentTime);
    XSync(display_, False);
}

void XClient::PressKey(const std::string &keysym) {
    KeyDown(keysym);
    KeyUp(keysym);
    Pace(0.3);
}

// Presses in the given order and releases in reverse, so modifiers belong first: for Alt_L and F4
// it is Alt down, F4 down, F4 up, Alt up.
void XClient::PressChord(const std::vector<std::string> &keysyms) {
    std::vector<KeyCode> codes;
    for (const std::string &k : keysyms) {
        codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(k.c_str())));
    }
    for (KeyCode c : codes) {
        XTestFakeKeyEvent(display_, c, True, CurrentTime);
        XSync(display_, False);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        XTestFakeKeyEvent(display_, *it, False, CurrentTime);
        XSync(display_, False);
    }
    Pace(0.3);
}

// The coordinates are those of the root, not of any window.
void XClient::MovePointer(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
    Pace(0.3);
}

// Does not pause, unlike ButtonUp(), and leaves the button held, so a motion that follows is a
// drag.
void XClient::ButtonDown(unsigned int button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XSync(display_, False);
}

void XClient::ButtonUp(unsigned int button) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
    Pace(0.3);
}

// Delivered straight to the window, past any window manager. With an empty event mask the event
// goes to the client that created the window.
void XClient::SendDeleteWindow(XID window) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = Intern("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(Intern("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &e);
    XSync(display_, False);
}

// Requests to a window manager are sent to the root with these two masks, since that is where it
// listens; the window is only the subject of the message. The data fields not set here stay 0.
void XClient::SendRootMessage(XID window, const char *type, long l0, long l1, long l2) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = Intern(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display_, False);
}

// Here the time comes first and the source second. The source 2 marks a request by the user
// through a pager or similar tool, not by the program itself.
void XClient::WmClose(XID window) {
    SendRootMessage(window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0);
}

// Only sends a request to the root, so it takes a running window manager for anything to happen.
void XClient::Iconify(XID window) {
    XIconifyWindow(display_, window, DefaultScreen(display_));
    XSync(display_, False);
}

// This message has the source first and the time second, the reverse of WmClose().
void XClient::WmActivate(XID window) {
    SendRootMessage(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
    XMapRaised(display_, window);
    XSync(display_, False);
}

// Under a window manager this is a request that it may alter or carry out later, so the new size
// need not be in place on return.
void XClient::Resize(XID window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

// Removes the window on the server without asking the program it belongs to, unlike
// SendDeleteWindow() and WmClose().
void XClient::Destroy(XID window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

// 1 is normal and 3 iconic. 0 is the withdrawn state, and also what a window without the property
// gives.
int XClient::WmState(XID window) {
    ::Atom state = Intern("WM_STATE");
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    int result = 0;
    if (XGetWindowProperty(display_, window, state, 0, 2, False, state, &type, &format, &count,
                           &after, &data) == Success &&
        data && count >= 1) {
        // The state is the first of two items; as with other data of format 32, Xlib stores each
        // in a long.
        result = static_cast<int>(reinterpret_cast<long *>(data)[0]);
    }
    if (data) {
        XFree(data);
    }
    return result;
}

// Starts from the size the connection reported, which does not by itself follow a later change of
// mode, and replaces it with the size of the active CRTC if RandR names one.
std::pair<int, int> XClient::ScreenSize() {
    std::pair<int, int> size = {DisplayWidth(display_, DefaultScreen(display_)),
                                DisplayHeight(display_, DefaultScreen(display_))};
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_));
    if (res == nullptr) {
        return size;
    }
    // The mode of the first lit CRTC is what the monitor shows.
    for (int i = 0; i < res->ncrtc; ++i) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(display_, res, res->crtcs[i]);
        if (crtc && crtc->mode != None) {
            size = {static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
            XRRFreeCrtcInfo(crtc);
            break;
        }
        if (crtc) {
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeScreenResources(res);
    return size;
}

// Hidden means that every pixel of the current cursor image is fully transparent. If no image can
// be had, the pointer counts as visible.
bool XClient::PointerHidden() {
    XFixesCursorImage *cursor = XFixesGetCursorImage(display_);
    if (cursor == nullptr) {
        return false;
    }
    bool transparent = true;
    for (int i = 0; i < cursor->width * cursor->height; ++i) {
        // Each element holds one ARGB value, with alpha in the top 8 of its 32 bits.
        transparent = transparent && ((cursor->pixels[i] >> 24) & 0xFF) == 0;
    }
    XFree(cursor);
    return transparent;
}

// 0 seconds switches the saver off, and -1 restores the server's default.
void XClient::SetScreenSaverTimeout(int seconds) {
    XSetScreenSaver(display_, seconds, 0, DontPreferBlanking, AllowExposures);
    XSync(display_, False);
}

bool XClient::SaverRunning() {
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    bool on = false;
    if (info && XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) {
        on = info->state == ScreenSaverOn;
    }
    XFree(info);
    return on;
}

bool XClient::RootHasProperty(const std::string &name) {
    // True asks only for an existing atom. If the server has none, no property can bear that name,
    // and the question has not created one.
    const Atom atom = XInternAtom(display_, name.c_str(), True);
    if (atom == None) {
        return false;
    }
    int count = 0;
    Atom *properties = XListProperties(display_, DefaultRootWindow(display_), &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        found = properties[i] == atom;
    }
    if (properties) {
        XFree(properties);
    }
    return found;
}

// Counts from the last input the server saw, which includes the events faked here. 0 is also the
// answer if the query fails.
unsigned long XClient::IdleMilliseconds() {
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    unsigned long idle = 0;
    if (info && XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) {
        idle = info->idle;
    }
    XFree(info);
    return idle;
}

// ---- Pictures and misc -------------------------------------------------------------

AngleMatch MatchPyramidAtAnyAngle(const Image &screenshot,
                                  const std::optional<FrameScaling> &scaling, int tries) {
    // Keeps the best candidate so far in two parts: best holds its angle for the caller,
    // bestResult the figures that later angles are compared with.
    AngleMatch best;
    CompareResult bestResult;
    std::vector<int> angles =
        scaling ? AnglesNearestFirst(screenshot, scaling->frameWidth, scaling->frameHeight)
                : AnglesNearestFirst(screenshot, screenshot.width, screenshot.height);
    // The angles are sorted with the likeliest first, so cutting the list keeps the most promising
    // ones. A count below 1, or one not smaller than the list, tries them all.
    if (tries >= 1 && static_cast<std::size_t>(tries) < angles.size()) {
        angles.resize(static_cast<std::size_t>(tries));
    }
    for (int angle : angles) {
        const float degrees = static_cast<float>(angle);
        const CompareResult r = scaling ? CompareScaledPyramid(screenshot, *scaling, degrees)
                                        : ComparePyramid(screenshot, degrees);
        // Fewer unexplained pixels win, and the number of differing ones decides only a tie: 3
        // unexplained and 90 differing beats 4 and 10. The first angle is taken in any case.
        if (best.angle < 0 || r.unexplained < bestResult.unexplained ||
            (r.unexplained == bestResult.unexplained && r.differing < bestResult.differing)) {
            best.angle = angle;
            bestResult = r;
        }
        if (PicturesMatch(r)) {
            best.matches = true;
            break;
        }
    }
    best.report =
        "best angle " + std::to_string(best.angle) + ": " + DescribeComparison(bestResult);
    if (scaling) {
        best.report += "; a " + std::to_string(scaling->frameWidth) + "x" +
                       std::to_string(scaling->frameHeight) + " frame scaled (" +
                       (scaling->filter == ScaleFilter::Nearest ? "nearest" : "bilinear") + ")";
    }
    return best;
}

// Returns the best angle even when the match failed and the failure was recorded, and -1 if there
// was no screenshot at all.
int ExpectPyramidAtAnyAngle(const Image &screenshot, const std::string &label,
                            const std::optional<FrameScaling> &scaling) {
    // EXPECT and not ASSERT, which can be used only in functions that return nothing; the early
    // return below does the stopping.
    EXPECT_GT(screenshot.width, 0) << label << ": no screenshot";
    if (screenshot.width == 0) {
        return -1;
    }
    const AngleMatch m = MatchPyramidAtAnyAngle(screenshot, scaling);
    if (!m.matches) {
        const float degrees = static_cast<float>(m.angle);
        // Drawn only after a failure. It goes through the same scaling and filter as the
        // comparison, so the two saved pictures have the same size and can be laid side by side.
        const Image expected =
            scaling ? ScaleImage(RenderReferencePyramid(scaling->frameWidth, scaling->frameHeight,
                                                        degrees),
                                 screenshot.width, screenshot.height, scaling->filter)
                    : RenderReferencePyramid(screenshot.width, screenshot.height, degrees);
        ADD_FAILURE() << label << ": not the pyramid at any angle (" << m.report << "); screenshot "
                      << SaveForInspection(TestName() + "-" + label + "-actual", screenshot)
                      << ", nearest expected "
                      << SaveForInspection(TestName() + "-" + label + "-expected", expected);
    }
    return m.angle;
}

namespace {

// The name and state in /proc/PID/stat, and the parent's pid.
bool ReadStat(pid_t pid, std::string *name, char *state, pid_t *parent) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    // The name may itself hold parentheses, so it runs from the first opening to the last closing
    // one: "42 (a) b) S 1 ..." gives the name "a) b", state S and parent 1.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) {
        return false;
    }
    *name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    long ppid = 0;
    rest >> *state >> ppid;
    *parent = static_cast<pid_t>(ppid);
    return true;
}

}  // namespace

// Finds direct children only, not grandchildren, and leaves out those that have ended but are not
// yet reaped. The kernel keeps just the first 15 characters of a process name, so a longer name
// has to be given cut.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string &name) {
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (dirent *entry = readdir(proc)) {
        // Entries that are not processes, such as "self", turn into 0 and are dropped by the check
        // on pid.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        std::string n;
        char state = 0;
        pid_t up = 0;
        // A process may end between the listing and the reading; ReadStat then fails and it is
        // passed over.
        if (pid > 0 && ReadStat(pid, &n, &state, &up) && up == parent && n == name &&
            state != 'Z') {
            found.push_back(pid);
        }
    }
    closedir(proc);
    return found;
}

// Works for processes that are not our children, which waitpid does not. A zombie counts as dead,
// though its pid still exists.
bool ProcessAlive(pid_t pid) {
    std::string name;
    char state = 0;
    pid_t parent = 0;
    return ReadStat(pid, &name, &state, &parent) && state != 'Z';
}

// A variable that is set but empty counts as not set.
std::string Setting(const char *variable, const char *builtIn) {
    const char *value = std::getenv(variable);
    return value && *value ? value : builtIn;
}

// The log is taken as one 8-byte record per frame, so its size gives the count without reading it.
// A record only partly written is not counted: 20 bytes are 2 frames. A missing file means 0.
std::uint64_t FramesLogged(const std::string &swapLog) {
    struct stat s;
    if (stat(swapLog.c_str(), &s) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(s.st_size) / sizeof(std::uint64_t);
}

// This and the paths below have a default fixed at compile time, which the environment variable of
// the same purpose replaces at run time.
std::string ProgramPath() { return Setting("PYRAMID_PROGRAM", PYRAMID_DEFAULT_PROGRAM); }

std::string ArtifactsDir() { return Setting("PYRAMID_TEST_ARTIFACTS", PYRAMID_DEFAULT_ARTIFACTS); }

// Callers append to this without a separator, as StartXorg() does, so a value from the environment
// must end in a slash.
std::string SourceDir() { return Setting("PYRAMID_SOURCE_DIR", PYRAMID_DEFAULT_SOURCE_DIR); }

std::string SwapCounterPath() { return Setting("PYRAMID_SWAPCOUNT", PYRAMID_DEFAULT_SWAPCOUNT); }

std::string SwapIntervalProbePath() {
    return Setting("PYRAMID_SWAP_INTERVAL_PROBE", PYRAMID_DEFAULT_SWAP_INTERVAL_PROBE);
}

// Needs a display to show the windows on as well as the request itself; "0" and an empty value
// mean no.
bool Watching() {
    const char *watch = std::getenv("PYRAMID_E2E_WATCH");
    const char *display = std::getenv("DISPLAY");
    return watch && *watch && std::string(watch) != "0" && display && *display;
}

// Gives a person time to follow and does nothing in an ordinary run, so no test may rely on it to
// wait for something.
void Pace(double seconds) {
    if (Watching()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

}  // namespace e2e
