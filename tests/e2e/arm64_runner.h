// arm64_runner.h: how the end-to-end scenarios run the arm64 build of the
// program (preset arm64: build-arm64/pyramid) on a machine of another
// architecture: under qemu-aarch64, with the machine's multiarch arm64
// loader and libraries (Mesa's arm64 llvmpipe draws), and the arm64 build of
// the frame counter preloaded into it. While a scenario runs, qemu-aarch64 is
// registered with binfmt_misc, so that what the emulated program starts
// itself (its display guardian, through /proc/self/exe) runs under the
// emulator too (tests/support/arm64_binfmt.sh does that and undoes it).
//
// It runs nothing the emulator cannot: valgrind and an address-space limit
// would apply to the emulator, not to the program.
#ifndef PYRAMID_TESTS_E2E_ARM64_RUNNER_H
#define PYRAMID_TESTS_E2E_ARM64_RUNNER_H

#include <string>
#include <vector>

namespace e2e {

// build-arm64/pyramid and build-arm64's frame counter, built in; overridden
// by PYRAMID_ARM64_PROGRAM and PYRAMID_ARM64_SWAPCOUNT.
std::string Arm64ProgramPath();
std::string Arm64SwapCounterPath();

// Why the arm64 build cannot run on this machine (no emulator, no arm64
// libraries), "" when it can. Whether it is built is the caller's to check.
std::string Arm64RunnerMissing();

// The command that runs the arm64 program under the emulator with `preload`
// preloaded into it (and not into the emulator). No -L: a sysroot of the
// cross toolchain's would bring its own loader beside the multiarch libc, and
// every child the program forks would then spin.
std::vector<std::string> EmulatedCommand(const std::string &program, const std::string &preload);

// qemu-aarch64 registered with binfmt_misc while this lives: on at
// construction, where it was not, and what was changed undone at
// destruction.
class Arm64Binfmt {
public:
    Arm64Binfmt();
    ~Arm64Binfmt();
    Arm64Binfmt(const Arm64Binfmt &) = delete;
    Arm64Binfmt &operator=(const Arm64Binfmt &) = delete;

    bool Ok() const { return ok_; }
    // Not Ok because this machine cannot (not root, say), rather than
    // because something went wrong; Why() tells which.
    bool CannotHere() const { return cannotHere_; }
    const std::string &Why() const { return why_; }

private:
    std::string state_;
    bool ok_ = false;
    bool cannotHere_ = false;
    std::string why_;
};

}  // namespace e2e

#endif  // PYRAMID_TESTS_E2E_ARM64_RUNNER_H
