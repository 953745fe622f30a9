// fixture.cpp: the shared test fixture.
#include "support/fixture.h"

#include <cstring>

#include "scene/scene.h"
#include "window/scene_window.h"

namespace testing_support {

// Gives tests a fake host in a known state, and a window whose messages they can inspect and
// answer. The record, the overrides and the request count are function-local statics handed out by
// reference, since a window procedure has no fixture to reach them through. RecordingProc writes
// the record and the count and reads the overrides; SetUp empties all three before a test.
std::vector<Received> &ReceivedMessages() {
    static std::vector<Received> received;
    return received;
}

std::map<UINT, LRESULT> &ProcOverrides() {
    static std::map<UINT, LRESULT> overrides;
    return overrides;
}

int &PowerRequests() {
    static int count = 0;
    return count;
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SYSCOMMAND && (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER)) {
        ++PowerRequests();
    } else {
        ReceivedMessages().push_back({hwnd, msg, wParam, lParam});
    }
    // Looked up with find, as operator[] would insert a 0 result and from then on keep the message
    // from DefWindowProcA.
    auto it = ProcOverrides().find(msg);
    if (it != ProcOverrides().end()) {
        return it->second;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::vector<UINT> ReceivedIds() {
    std::vector<UINT> ids;
    for (const Received &r : ReceivedMessages()) {
        ids.push_back(r.message);
    }
    return ids;
}

host::native::DisplayInfo DisplayWithModes(std::vector<host::native::DisplayMode> modes,
                                           int depth) {
    host::native::DisplayInfo d;
    d.present = true;
    d.depthFixed = true;
    d.depth = depth;
    d.modes = std::move(modes);
    return d;
}

void HostTest::SetUp() {
    host::fake::Reset();
    ResetProgramGlobals();
    ReceivedMessages().clear();
    ProcOverrides().clear();
    PowerRequests() = 0;
    // Reset destroyed the last test's windows without a message.
    WatchedWindows().Clear();
    SetLifecycleViolationHandler([](const std::string &what) { ADD_FAILURE() << what; });
    // A loop that never ends is a failure, not a hang.
    host::fake::SetPollLimit(200000);
}

void HostTest::TearDown() {
    // Read before Reset, which gives back a fresh host.
    EXPECT_FALSE(host::fake::PollLimitHit()) << "the loop had to be stopped by the poll limit";
    host::fake::Reset();
}

HWND HostTest::MakeTestWindow(DWORD style) {
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TestClass";
    RegisterClassA(&wc);  // 0 when an earlier call of this test registered it
    RECT r = {0, 0, 640, 480};
    // Grows the client rectangle to the outer one, moving left and top below 0 when the style has
    // a frame, so the window's size is taken from differences rather than from right and bottom.
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND w = CreateWindowExA(0, "TestClass", "test", style, 0, 0, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    EXPECT_NE(w, nullptr);
    return w;
}

}  // namespace testing_support
