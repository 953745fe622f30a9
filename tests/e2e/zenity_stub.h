// zenity_stub.h: a zenity of the test's own (ZenityStub). It answers the
// message boxes the host shows through it as the test tells it, and
// records what it was asked. It is a shell script, put first on PATH.
// The host's side of the boxes is in host/; the scenarios set the answers.
#ifndef PYRAMID_TESTS_E2E_ZENITY_STUB_H
#define PYRAMID_TESTS_E2E_ZENITY_STUB_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace e2e {

// What the stub writes to standard error when told to fail.
constexpr const char *kFailureWords = "(zenity): Gtk-WARNING **: cannot open display: stub";

// A zenity of the test's own: a shell script in a folder of its own, to be
// put first on PATH (Environment()). The host shows a message box by running
// `zenity --question --title=CAPTION --text=TEXT --no-markup` (or --info,
// --warning, --error) and reads the button from the exit status: 0 for Yes
// or OK, ZENITY_CANCEL's for No, ZENITY_ESC's for a box closed without a
// button. SDL's own box (PYRAMID_MESSAGE_BOX=sdl) runs `zenity --question
// --switch ... --extra-button LABEL...` and takes the first line of its
// standard output as the label chosen, none for a box dismissed. The stub
// answers either as the real one does, the boxes in order from the answers
// set: a button's label, or "escape" or "close" for a box closed without
// one. A box past the last answer is dismissed. Every box's arguments are
// recorded, and the variables that pick its display. `zenity --version` answers as version 3.44 and
// is not a box.
class ZenityStub {
public:
    ZenityStub();
    ~ZenityStub();
    ZenityStub(const ZenityStub &) = delete;
    ZenityStub &operator=(const ZenityStub &) = delete;
    bool Ok() const { return ok_; }

    // One per box, in order: a button's label; "escape" or "close" for a
    // box closed without one; "hold" to keep the box up until Release(),
    // then end as zenity does when its display has gone; "fail" to show no
    // box, as zenity that cannot open its display: kFailureWords on
    // standard error, and status 1.
    void SetAnswers(const std::vector<std::string> &answers);
    void Release();
    // PATH with the stub's folder first.
    std::vector<std::string> Environment() const;

    struct Call {
        std::vector<std::string> args;
        // DISPLAY, WAYLAND_DISPLAY and GDK_BACKEND, those set.
        std::map<std::string, std::string> environment;
        // The value of the first `option`, given as `option VALUE` or
        // `option=VALUE`; nullopt when absent.
        std::optional<std::string> Value(const std::string &option) const;
        // Every argument after each `option` (each --extra-button's label).
        std::vector<std::string> Values(const std::string &option) const;
        bool Has(const std::string &option) const;
    };
    // The boxes asked so far, in order.
    std::vector<Call> Calls() const;
    // Waits until `count` boxes were asked; false at the deadline, or at
    // once when the watched program has ended first.
    bool WaitCalls(std::size_t count, double seconds) const;
    // The program that asks for the boxes (ProgramWatch).
    void WatchProgram(const ProgramWatch *watch) { watch_ = watch; }

private:
    std::string dir_;
    bool ok_ = false;
    const ProgramWatch *watch_ = nullptr;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_ZENITY_STUB_H
