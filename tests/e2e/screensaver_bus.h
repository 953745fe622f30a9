// screensaver_bus.h: a D-Bus session bus of the test's own (dbus-daemon),
// which the harness starts for mutter and kwin too, and a fake
// org.freedesktop.ScreenSaver on it (fake_screensaver.py) that records the
// holds its clients take and give back: what a GNOME or KDE user sees in the
// list of what keeps the screen on. SDL asks that service before the X screen saver or
// Wayland's idle inhibitor, and on GNOME under Wayland (mutter has no
// idle-inhibit protocol) it is the only hold there is.
//
// Needs dbus-daemon and Debian's python3 with its dbus and gi modules
// (python3-dbus, python3-gi); Installed() says whether they are here. As
// elsewhere in the harness, waits poll for a state and their deadline only
// bounds a failure; the destructor stops both processes.
#ifndef PYRAMID_TESTS_E2E_SCREENSAVER_BUS_H
#define PYRAMID_TESTS_E2E_SCREENSAVER_BUS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/x_harness.h"

namespace e2e {

// True where dbus-daemon is here, and kPython with the dbus and gi modules
// that the tests' services and tools on the bus need.
bool SessionBusInstalled();

// A dbus-daemon of the test's own, listening on a socket in a folder given.
class SessionBus {
public:
    SessionBus() = default;
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;
    ~SessionBus() { Stop(); }

    // Starts it with its socket and messages in `dir`; false, with *why
    // saying what went wrong, when it gave no address within a minute.
    bool Start(const std::string &dir, std::string *why);
    void Stop() { daemon_.Stop(); }
    // The environment entry that puts a client on this bus.
    std::string ClientEnvironment() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

private:
    Child daemon_;
    std::string address_;
};

// How the program names its hold.
constexpr const char *kHoldApp = "pyramid";
constexpr const char *kHoldReason = "Showing the turning pyramid";

// The ways a scenario ends the program, and what becomes of the hold: the
// program's own shutdown gives it back; a killed program's hold goes with
// its connection to the bus.
struct HoldEnd {
    const char *name;
    int signal;     // 0: Escape
    bool released;  // false: dropped by the bus
};
constexpr HoldEnd kHoldEnds[] = {{"Escape", 0, true}, {"Terminate", 15, true}, {"Kill", 9, false}};

class ScreenSaverBus {
public:
    ScreenSaverBus();
    ~ScreenSaverBus();
    ScreenSaverBus(const ScreenSaverBus &) = delete;
    ScreenSaverBus &operator=(const ScreenSaverBus &) = delete;

    bool Installed() const { return installed_; }
    // The bus is up and the service owns its name.
    bool Ok() const { return ok_; }
    const std::string &Why() const { return why_; }

    // The environment entry that puts a client on this bus.
    std::string ClientEnvironment() const { return bus_.ClientEnvironment(); }

    // One Inhibit call and what became of it.
    struct Hold {
        std::string sender;  // the client's unique bus name
        std::uint32_t cookie = 0;
        std::string app;        // as the desktop lists it
        std::string reason;     // ditto
        bool released = false;  // given back with UnInhibit
        bool dropped = false;   // its holder left the bus without giving it back
    };
    // Every hold asked for so far, oldest first.
    std::vector<Hold> Holds() const;
    // Waits until `count` holds have been asked for; false at the deadline.
    bool WaitHolds(std::size_t count, double seconds) const;
    // Waits until the first hold is over (released or dropped).
    bool WaitFirstHoldOver(double seconds) const;
    // The checks every scenario makes, as test failures: the program has
    // asked for one hold, named for it, not yet over; and, once it has
    // ended as `end` says (`escape` holds Escape on the fixture's display
    // and gives the exit code), the hold is over as `end` says, and it was
    // the only one.
    void ExpectHeldByTheProgram(double seconds) const;
    void EndThenExpectOver(const HoldEnd &end, Child &program, double seconds,
                           const std::function<std::optional<int>()> &escape) const;
    // The service's log, for failure messages.
    std::string Log() const { return ReadFile(log_); }

private:
    bool installed_ = false;
    bool ok_ = false;
    std::string why_;
    std::string dir_;
    std::string log_;
    SessionBus bus_;
    Child service_;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_SCREENSAVER_BUS_H
