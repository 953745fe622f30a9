// screensaver_bus.cpp: the test's session bus and its fake screen-saver
// service (see screensaver_bus.h).
#include "e2e/screensaver_bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace e2e {
namespace {

// A failure bound for the daemon's and the service's start.
constexpr double kStartDeadline = 60.0;

}  // namespace

bool SessionBusInstalled() {
    // The cheap lookups come first, so the interpreter is run only when both programs are present.
    if (!OnPath("dbus-daemon") || access(kPython, X_OK) != 0) {
        return false;
    }
    // Importing the modules is the real test: a missing one makes python end with a non-zero
    // status, which std::system passes back.
    const std::string check =
        std::string(kPython) + " -c 'import dbus, dbus.service, gi' >/dev/null 2>&1";
    return std::system(check.c_str()) == 0;
}

bool SessionBus::Start(const std::string &dir, std::string *why) {
    const std::string addressFile = dir + "/bus-address";
    // The output has to be set before the start, since --print-address=1 makes the daemon write
    // its address to descriptor 1. With --nofork the daemon stays the process that daemon_ holds,
    // so Running() and Stop() apply to it.
    daemon_.SetOutput(addressFile);
    if (!daemon_.Start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                        "--address=unix:path=" + dir + "/bus", "--print-address=1"},
                       {}, dir + "/dbus-daemon.stderr")) {
        *why = "dbus-daemon did not start";
        return false;
    }
    // The newline shows that the address was written whole; without that check a poll could take
    // half of it. A daemon that ends early also stops the wait, with address_ still empty, which
    // is why emptiness is tested afterwards.
    if (!WaitUntil(kStartDeadline,
                   [&] {
                       const std::string text = ReadFile(addressFile);
                       if (text.find('\n') == std::string::npos) {
                           return !daemon_.Running();
                       }
                       address_ = text.substr(0, text.find('\n'));
                       return true;
                   }) ||
        address_.empty()) {
        *why = "dbus-daemon printed no address: " + ReadFile(dir + "/dbus-daemon.stderr");
        return false;
    }
    return true;
}

// Each stage needs the one before: the folder holds the bus's socket, and the service needs the
// bus's address. A stage that fails sets why_ and returns with ok_ still false, so callers check
// Ok() before using the rest.
ScreenSaverBus::ScreenSaverBus() {
    installed_ = SessionBusInstalled();
    if (!installed_) {
        why_ =
            "no D-Bus session bus can be made here (packages dbus-daemon, python3-dbus and "
            "python3-gi)";
        return;
    }
    dir_ = MakeScratchDir();
    if (dir_.empty()) {
        why_ = "no scratch folder";
        return;
    }
    log_ = dir_ + "/screensaver.log";
    if (!bus_.Start(dir_, &why_)) {
        return;
    }
    if (!service_.Start({kPython, SourceDir() + "tests/e2e/fake_screensaver.py", log_},
                        {ClientEnvironment()}, dir_ + "/screensaver.stderr")) {
        why_ = "the fake screen-saver service did not start";
        return;
    }
    // rfind with position 0 tests whether the log begins with "ready". The test is repeated after
    // the wait because the wait also ends when the service exits.
    ok_ = WaitUntil(kStartDeadline,
                    [&] { return Log().rfind("ready\n", 0) == 0 || !service_.Running(); }) &&
          Log().rfind("ready\n", 0) == 0;
    if (!ok_) {
        why_ = "the fake screen-saver service never owned its name: " +
               ReadFile(dir_ + "/screensaver.stderr");
    }
}

ScreenSaverBus::~ScreenSaverBus() {
    // The service goes before the bus it is connected to, and the folder last, since both
    // processes have files in it. Leaving the bus to its own destructor would stop it after the
    // folder's removal.
    service_.Stop();
    bus_.Stop();
    RemoveScratchDir(dir_);
}

// Replays the whole log on each call, so the result is a snapshot. A line of "inhibit", a sender,
// 7, then "pyramid", a tab and a reason adds a hold with cookie 7; later lines change the holds
// already listed.
std::vector<ScreenSaverBus::Hold> ScreenSaverBus::Holds() const {
    std::vector<Hold> holds;
    std::istringstream lines(Log());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string event, sender;
        words >> event >> sender;
        if (event == "inhibit") {
            Hold hold;
            hold.sender = sender;
            words >> hold.cookie;
            words.get();  // the blank before the app's name
            std::getline(words, hold.app, '\t');
            std::getline(words, hold.reason);
            holds.push_back(hold);
            continue;
        }
        // A "gone" line needs no cookie: the value is compared for "uninhibit" alone. Lines of
        // other kinds, such as "ready", change nothing.
        std::uint32_t cookie = 0;
        words >> cookie;
        for (Hold &hold : holds) {
            // A hold that is over keeps its first ending: one given back is not also marked
            // dropped when its sender leaves, so released and dropped are never both true.
            if (hold.sender != sender || hold.released || hold.dropped) {
                continue;
            }
            if (event == "uninhibit" && hold.cookie == cookie) {
                hold.released = true;
            } else if (event == "gone") {
                // The loop goes on after a match, so a sender that leaves drops all the holds it
                // still has.
                hold.dropped = true;
            }
        }
    }
    return holds;
}

bool ScreenSaverBus::WaitHolds(std::size_t count, double seconds) const {
    // More holds than asked for also satisfy the wait; a check for an exact number has to be made
    // separately.
    return WaitUntil(seconds, [&] { return Holds().size() >= count; });
}

bool ScreenSaverBus::WaitFirstHoldOver(double seconds) const {
    return WaitUntil(seconds, [&] {
        const std::vector<Hold> holds = Holds();
        return !holds.empty() && (holds[0].released || holds[0].dropped);
    });
}

void ScreenSaverBus::ExpectHeldByTheProgram(double seconds) const {
    // The assertion guards the index below, as Holds() may be empty. It returns from this function
    // alone, so the caller's test goes on unless it checks for the failure.
    ASSERT_TRUE(WaitHolds(1, seconds)) << "no hold asked for; " << Log();
    const Hold held = Holds()[0];
    EXPECT_EQ(held.app, kHoldApp);
    EXPECT_EQ(held.reason, kHoldReason);
    EXPECT_FALSE(held.released || held.dropped) << "over while it runs; " << Log();
}

void ScreenSaverBus::EndThenExpectOver(const HoldEnd &end, Child &program, double seconds,
                                       const std::function<std::optional<int>()> &escape) const {
    if (end.signal == 0) {
        EXPECT_EQ(escape(), 27);
    } else {
        program.Signal(end.signal);
        ASSERT_TRUE(program.WaitGone(seconds));
    }
    // The log is written by another process and may lag behind the program's end, so the ending is
    // waited for before it is judged.
    ASSERT_TRUE(WaitFirstHoldOver(seconds)) << "still held after " << end.name << "; " << Log();
    // The hold is known to be over here, so released being false means it was dropped, as
    // kHoldEnds expects for "Kill".
    EXPECT_EQ(Holds()[0].released, end.released) << (end.released ? "not given back" : "given back")
                                                 << " after " << end.name << "; " << Log();
    // Counted after the end, so a second hold logged at any earlier moment of the run fails the
    // test too.
    EXPECT_EQ(Holds().size(), 1u) << "one hold for the run; " << Log();
}

}  // namespace e2e
