// arm64_runner.cpp: the arm64 build's runner (see arm64_runner.h).
#include "e2e/arm64_runner.h"

#include <filesystem>
#include <optional>

#include "e2e/program_test.h"
#include "e2e/x_harness.h"

namespace e2e {

namespace {

// Locates the arm64 program and its frame counter, checks what is needed to run them, and builds
// the emulator's command line. Arm64Binfmt brackets a run: its constructor calls the script with
// "on" and its destructor with "off", both passing the same state path so that the second call can
// undo the first.
constexpr const char *kEmulator = "qemu-aarch64";
// From libc6:arm64: the loader every arm64 program here names.
constexpr const char *kArm64Loader = "/lib/ld-linux-aarch64.so.1";
constexpr int kSkipped = 77;  // arm64_binfmt.sh: cannot be done here

std::string BinfmtScript() { return SourceDir() + "tests/support/arm64_binfmt.sh"; }

// Runs arm64_binfmt.sh; its exit code, with what it said (kept in the
// artifacts too) in *said.
std::optional<int> RunBinfmtScript(const char *mode, const std::string &state, std::string *said) {
    // The mode in the name keeps the "off" output from overwriting that of "on".
    const std::string out = ArtifactPath(TestName() + ".binfmt-" + mode);
    Child script;
    script.SetOutput(out);
    if (!script.Start({BinfmtScript(), mode, state}, {}, "")) {
        *said = "cannot start " + BinfmtScript();
        return std::nullopt;
    }
    const std::optional<int> code = script.Wait(kDeadline);
    *said = ReadFile(out);
    return code;
}

}  // namespace

std::string Arm64ProgramPath() {
    return Setting("PYRAMID_ARM64_PROGRAM", PYRAMID_DEFAULT_ARM64_PROGRAM);
}

std::string Arm64SwapCounterPath() {
    return Setting("PYRAMID_ARM64_SWAPCOUNT", PYRAMID_DEFAULT_ARM64_SWAPCOUNT);
}

std::string Arm64RunnerMissing() {
    if (!OnPath(kEmulator)) {
        return "qemu-aarch64 is not installed (package qemu-user; scripts/test installs it)";
    }
    if (!std::filesystem::exists(kArm64Loader)) {
        return std::string("the arm64 libraries are not installed (no ") + kArm64Loader +
               "; dpkg --add-architecture arm64, then scripts/test installs them)";
    }
    return {};
}

std::vector<std::string> EmulatedCommand(const std::string &program, const std::string &preload) {
    // -E sets the variable for the emulated program alone; in the emulator's own environment, the
    // host's loader would be asked to preload an arm64 library.
    return {kEmulator, "-E", "LD_PRELOAD=" + preload, program};
}

Arm64Binfmt::Arm64Binfmt() : state_(ArtifactPath(TestName() + ".binfmt-state")) {
    std::string said;
    const std::optional<int> code = RunBinfmtScript("on", state_, &said);
    // An empty code equals neither number, so a script that could not start counts as a failure,
    // not as a skip.
    ok_ = code == 0;
    cannotHere_ = code == kSkipped;
    if (!ok_) {
        why_ = said.empty() ? BinfmtScript() + " on failed" : said;
        const std::string skipped = "SKIPPED: ";
        // rfind from position 0 matches only a prefix: "SKIPPED: not root\n" ends up as "not
        // root".
        if (why_.rfind(skipped, 0) == 0) {
            why_ = why_.substr(skipped.size());
        }
        while (!why_.empty() && why_.back() == '\n') {
            why_.pop_back();
        }
    }
}

Arm64Binfmt::~Arm64Binfmt() {
    std::string said;
    // Runs even after a failed "on", which may have changed something; an empty code also differs
    // from 0 and is reported.
    if (RunBinfmtScript("off", state_, &said) != 0) {
        ADD_FAILURE() << "could not undo the binfmt_misc changes listed in " << state_ << ": "
                      << said;
    }
}

}  // namespace e2e
