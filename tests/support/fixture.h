// fixture.h: the base of every test that runs the host or the program on the
// fake backend. It gives:
//   - a fresh host and fresh program globals before each test;
//   - a window procedure that records what it receives;
//   - every window's lifecycle watched (window_lifecycle.h); a violation
//     fails the test where it happens;
//   - readable printing of the host's call record.
#ifndef PYRAMID_TESTS_SUPPORT_FIXTURE_H
#define PYRAMID_TESTS_SUPPORT_FIXTURE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fake_control.h"
#include "native.h"
#include "support/program_globals.h"
#include "support/window_lifecycle.h"

namespace host::win32 {
inline std::ostream &operator<<(std::ostream &os, Api api) { return os << ApiName(api); }
}  // namespace host::win32

namespace testing_support {

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Everything RecordingProc received, oldest first.
std::vector<Received> &ReceivedMessages();
// How many screen-saver and monitor-power requests RecordingProc received;
// they come at times of the host's choosing, so they are counted here and
// left out of ReceivedMessages.
int &PowerRequests();
// Results RecordingProc returns instead of DefWindowProcA's, by message.
std::map<UINT, LRESULT> &ProcOverrides();
// Records the message, then answers from ProcOverrides or DefWindowProcA.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The messages received, in order, as their numbers.
std::vector<UINT> ReceivedIds();

// Names a parameterised case after the `name` field of its parameter.
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param> &param) const {
        return param.param.name;
    }
};

using host::fake::PixelFormatOf;

// A present display of fixed depth offering exactly these modes.
host::native::DisplayInfo DisplayWithModes(std::vector<host::native::DisplayMode> modes,
                                           int depth = 24);

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers "TestClass" with RecordingProc and creates a hidden window of
    // it with a 640x480 client area.
    HWND MakeTestWindow(DWORD style = WS_OVERLAPPEDWINDOW);
};

}  // namespace testing_support

#endif  // PYRAMID_TESTS_SUPPORT_FIXTURE_H
