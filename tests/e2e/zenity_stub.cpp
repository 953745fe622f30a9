// zenity_stub.cpp: the stub's script, its answers written, and the boxes it
// was asked for read back.
#include "e2e/zenity_stub.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/process.h"
#include "e2e/test_env.h"

namespace e2e {

namespace {

// $1 is the stub's folder, built in below. Each box takes the next line of
// answers; its arguments go to call-N, each ended by a NUL, written whole
// after the variables that pick its display (env-N),
// before anyone may read it.
constexpr const char *kZenityScript = R"(#!/bin/sh
# zenity for the end-to-end tests: answers message boxes from a list, as the
# real one answers the host (by its exit status, with the statuses the host
# asks for in ZENITY_CANCEL and ZENITY_ESC) or SDL (the label of the button
# chosen, named by --extra-button, on standard output).
dir='@DIR@'
if [ "$1" = "--version" ]; then
  echo 3.44.0
  exit 0
fi
n=$(cat "$dir/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$dir/count"
env | grep -E '^(DISPLAY|WAYLAND_DISPLAY|GDK_BACKEND)=' > "$dir/env-$n"
printf '%s\0' "$@" > "$dir/call-$n.part" && mv "$dir/call-$n.part" "$dir/call-$n"
answer=$(sed -n "${n}p" "$dir/answers" 2>/dev/null)
sdl=no
for arg in "$@"; do
  [ "$arg" = "--extra-button" ] && sdl=yes
done
case "$answer" in
  hold)
    # Up until the test lets it go, then gone as zenity goes with its display.
    while [ ! -e "$dir/release" ]; do sleep 0.05; done
    echo "Gdk-Message: Error reading events from display: Broken pipe" >&2
    exit 1 ;;
  fail)
    echo '@FAILURE@' >&2
    exit 1 ;;
  ''|escape|close)
    [ $sdl = yes ] && exit 1
    exit "${ZENITY_ESC:-1}" ;;
esac
if [ $sdl = yes ]; then
  printf '%s\n' "$answer"
  exit 1
fi
case "$answer" in
  Yes|OK) exit 0 ;;
  *) exit "${ZENITY_CANCEL:-1}" ;;
esac
)";

}  // namespace

// Each step needs the one before it: the folder, the script with its placeholders filled in, the
// execute bit. ok_ stays false after an early return or a failed chmod, so Ok() is to be checked
// before the stub is used.
ZenityStub::ZenityStub() {
    dir_ = MakeScratchDir();
    if (dir_.empty() || mkdir((dir_ + "/bin").c_str(), 0755) != 0) {
        return;
    }
    std::string script = kZenityScript;
    // 5 and 9 are the lengths of the placeholders. Both land inside single quotes in the script,
    // so neither value may hold a single quote.
    script.replace(script.find("@DIR@"), 5, dir_);
    script.replace(script.find("@FAILURE@"), 9, kFailureWords);
    const std::string path = dir_ + "/bin/zenity";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it can be run.
    std::ofstream(path) << script;
    ok_ = chmod(path.c_str(), 0755) == 0;
    SetAnswers({});
}

ZenityStub::~ZenityStub() { RemoveScratchDir(dir_); }

void ZenityStub::SetAnswers(const std::vector<std::string> &answers) {
    std::ofstream out(dir_ + "/answers.part");
    for (const std::string &a : answers) {
        out << a << "\n";
    }
    // Closing writes out the buffered lines before the rename, which swaps the list in whole: a
    // box reads the old list or the new one, never half of one.
    out.close();
    std::rename((dir_ + "/answers.part").c_str(), (dir_ + "/answers").c_str());
}

// The file's existence is the signal, and it stays, so a later "hold" ends at once too.
void ZenityStub::Release() { std::ofstream(dir_ + "/release").close(); }

std::vector<std::string> ZenityStub::Environment() const {
    const char *path = std::getenv("PATH");
    return {"PATH=" + dir_ + "/bin:" + (path ? path : "/usr/bin:/bin")};
}

std::optional<std::string> ZenityStub::Call::Value(const std::string &option) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == option && i + 1 < args.size()) {
            return args[i + 1];
        }
        // Matches only at the start of the argument, and the value may itself hold "=":
        // "--text=a=b" gives "a=b" for "--text".
        if (args[i].rfind(option + "=", 0) == 0) {
            return args[i].substr(option.size() + 1);
        }
    }
    return std::nullopt;
}

// Reads only the `option VALUE` form; an option that comes last has no value and adds nothing.
std::vector<std::string> ZenityStub::Call::Values(const std::string &option) const {
    std::vector<std::string> values;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) {
            values.push_back(args[i + 1]);
        }
    }
    return values;
}

// Compares whole arguments, so "--title=X" does not count as "--title".
bool ZenityStub::Call::Has(const std::string &option) const {
    return std::find(args.begin(), args.end(), option) != args.end();
}

std::vector<ZenityStub::Call> ZenityStub::Calls() const {
    std::vector<Call> calls;
    for (int n = 1;; ++n) {
        const std::string path = dir_ + "/call-" + std::to_string(n);
        // The stub renames call-N into place after writing env-N, so once this file exists both
        // can be read whole.
        if (access(path.c_str(), F_OK) != 0) {
            break;
        }
        const std::string text = ReadFile(path);
        Call call;
        std::size_t start = 0;
        // Cuts at each NUL, which keeps empty arguments: "--info", NUL, NUL gives "--info" and "".
        for (std::size_t nul = text.find('\0'); nul != std::string::npos;
             nul = text.find('\0', start)) {
            call.args.push_back(text.substr(start, nul - start));
            start = nul + 1;
        }
        std::istringstream environment(ReadFile(dir_ + "/env-" + std::to_string(n)));
        for (std::string line; std::getline(environment, line);) {
            const std::size_t equals = line.find('=');
            call.environment[line.substr(0, equals)] = line.substr(equals + 1);
        }
        calls.push_back(call);
    }
    return calls;
}

bool ZenityStub::WaitCalls(std::size_t count, double seconds) const {
    return WaitWhileRunning(watch_, seconds,
                            "box asked of zenity (" + std::to_string(count) + " expected)",
                            [&] { return Calls().size() >= count; });
}

}  // namespace e2e
