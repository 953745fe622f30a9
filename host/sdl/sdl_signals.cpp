// sdl_signals.cpp: terminate requests to the process (SIGINT, SIGTERM, SIGHUP).
//
// SDL is told not to install its own handlers (SDL_HINT_NO_SIGNAL_HANDLERS);
// ours only count the signals, and PollEvent turns each one into a Terminate
// event, which the Win32 layer delivers the way Windows delivers a console
// close or a logoff.
#include <csignal>

#include "sdl_internal.h"

namespace host::sdl {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Written by the handler only; read by the main thread. Counting (rather than
// a boolean) gives one Terminate per signal received.
volatile std::sig_atomic_t g_received = 0;
std::sig_atomic_t g_reported = 0;

bool g_installed = false;  // our handlers are the dispositions in force
bool g_haveSaved = false;  // g_saved holds what was there before Startup
struct sigaction g_saved[kSignalCount];

extern "C" void OnTerminateSignal(int) { g_received = g_received + 1; }

void SetOurs() {
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], &action, g_haveSaved ? nullptr : &g_saved[i]);
    }
    g_haveSaved = true;
}

}  // namespace

void InstallSignalHandlers() {
    if (g_installed) {
        return;
    }
    SetOurs();
    g_installed = true;
}

void UninstallSignalHandlers() {
    if (!g_haveSaved) {
        return;
    }
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], &g_saved[i], nullptr);
    }
    g_installed = false;
    g_haveSaved = false;
}

sigset_t TerminateSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

bool TerminatePending() { return g_reported != g_received; }

bool TakeTerminateSignal() {
    if (g_reported == g_received) {
        return false;
    }
    g_reported = g_reported + 1;
    return true;
}

}  // namespace host::sdl
