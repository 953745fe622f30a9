// host_test.h: what the host tests (host_*_test.cpp) share:
//   - short names for the fixture, HostTest, and its records;
//   - Drain and LastOf, to read what the queue and the window procedure got.
// The fixture itself lives in support/fixture.h.
#ifndef PYRAMID_TESTS_HOST_TEST_H
#define PYRAMID_TESTS_HOST_TEST_H

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "support/fixture.h"

using host::native::EventType;
using testing_support::HostTest;
using testing_support::ProcOverrides;
using testing_support::ReceivedIds;
using testing_support::ReceivedMessages;

namespace fake = host::fake;

// Drains the queue, returning the messages PeekMessageA handed out.
inline std::vector<MSG> Drain() {
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        taken.push_back(msg);
        if (msg.message == WM_QUIT) {
            break;
        }
    }
    return taken;
}

// The last `message` the recording procedure received, or null.
inline const testing_support::Received *LastOf(UINT message) {
    const auto &all = ReceivedMessages();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->message == message) {
            return &*it;
        }
    }
    return nullptr;
}

#endif  // PYRAMID_TESTS_HOST_TEST_H
