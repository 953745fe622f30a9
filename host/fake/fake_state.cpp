// fake_state.cpp: the fake backend's process-wide state: Reset, the call
// record and fault injection behind the Win32 layer's entry check, start-up and shut-down, the
// clock, and the cursor and screen-saver settings.
#include <array>
#include <cstdint>
#include <vector>

#include "fake_control.h"
#include "fake_internal.h"
#include "native.h"
#include "win32/reset.h"

namespace host::fake {
namespace {

using win32::Api;

struct Fault {
    int skip = 0;   // calls still let through before failing
    int count = 0;  // calls still to fail
};

struct ProcessState {
    std::vector<Api> calls;
    bool recording = true;
    std::array<Fault, static_cast<std::size_t>(Api::Count)> faults{};
    std::uint32_t ticks = 0;
    bool cursorVisible = true;
    bool screenSaverHeld = false;
    bool monitorPowerHeld = false;
};

ProcessState &Process() {
    static ProcessState state;
    return state;
}

Fault *FaultFor(Api api) {
    auto index = static_cast<std::size_t>(api);
    if (index >= Process().faults.size()) return nullptr;
    return &Process().faults[index];
}

bool IsPerFrameOrMessageCall(Api api) {
    switch (api) {
    case Api::PeekMessageA:
    case Api::TranslateMessage:
    case Api::DispatchMessageA:
    case Api::DefWindowProcA:
    case Api::SwapBuffers:
        return true;
    default:
        return false;
    }
}

// The entry check the Win32 layer asks: records the call, and fails it
// when a fault is set for it.
bool CheckEntry(Api api) {
    auto &process = Process();
    if (process.recording) process.calls.push_back(api);
    Fault *fault = FaultFor(api);
    if (fault == nullptr) return false;
    if (fault->skip > 0) {
        --fault->skip;
        return false;
    }
    if (fault->count > 0) {
        --fault->count;
        return true;
    }
    return false;
}

// Installed before main; nothing takes it away.
const bool kEntryCheckInstalled = (win32::SetEntryCheck(&CheckEntry), true);

}  // namespace

void Reset() {
    // The Win32 layer goes first: it may still name native windows and
    // contexts, and must not outlive them in its own tables.
    win32::ResetState();
    ResetGL();
    ResetWindows();
    ResetEvents();
    ResetDialogs();
    ResetDisplay();
    Process() = ProcessState{};
}

void FailNext(win32::Api api, int count) { FailAfter(api, 0, count); }

void FailAfter(win32::Api api, int skip, int count) {
    if (Fault *fault = FaultFor(api)) *fault = Fault{skip < 0 ? 0 : skip, count < 0 ? 0 : count};
}

const std::vector<win32::Api> &Calls() { return Process().calls; }

std::vector<win32::Api> SetupCalls() {
    std::vector<Api> setup;
    for (Api api : Process().calls) {
        if (!IsPerFrameOrMessageCall(api)) setup.push_back(api);
    }
    return setup;
}

void ClearCalls() { Process().calls.clear(); }

void SetRecording(bool on) { Process().recording = on; }

bool CursorVisible() { return Process().cursorVisible; }
bool ScreenSaverHeld() { return Process().screenSaverHeld; }
bool MonitorPowerHeld() { return Process().monitorPowerHeld; }

void AdvanceTicks(std::uint32_t milliseconds) { Process().ticks += milliseconds; }

void AdvanceTicksForPoll() { ++Process().ticks; }

}  // namespace host::fake

namespace host::native {

int RunHelperProcess() { return -1; }  // the fake starts no helper processes

void Startup() {}

// The recorded state (mode, cursor, holds) is left as the program left it, so
// a test can still see what the program failed to give back.
void Shutdown() { fake::ShutdownGL(); }

std::uint32_t Ticks() { return fake::Process().ticks; }

void SetNativeCursorVisible(bool visible) { fake::Process().cursorVisible = visible; }

void HoldScreenSaver(bool screenSaver, bool monitorPower) {
    fake::Process().screenSaverHeld = screenSaver;
    fake::Process().monitorPowerHeld = monitorPower;
}

}  // namespace host::native
