// test_env.cpp: paths, settings, scratch folders, artifacts and languages
// for the end-to-end tests.
#include "e2e/test_env.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "e2e/process.h"

namespace e2e {

// mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array of our
// own. The returned string is a copy and outlives it.
std::string MakeScratchDir() {
    char pattern[] = "/tmp/pyramid-e2e-XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "";
}

void RemoveScratchDir(const std::string &dir) {
    // The prefix has to stay in step with MakeScratchDir's pattern. The "" of a failed
    // MakeScratchDir stops here too, so callers may pass it on unchecked.
    if (dir.rfind("/tmp/pyramid-e2e-", 0) != 0) {
        return;
    }
    std::error_code ignored;  // a leftover scratch folder under /tmp does no harm
    std::filesystem::remove_all(dir, ignored);
}

std::vector<std::string> LanguageEnvironment(const std::string &language, std::string *why) {
    // A bare name unsets the variable: LC_ALL would override LANG, and LANGUAGE would override it
    // for gettext's messages.
    std::vector<std::string> environment = {"LANG=" + language, "LC_ALL", "LANGUAGE"};
    // newlocale only probes whether the system has the locale; this process's own locale stays as
    // it was.
    if (locale_t have = newlocale(LC_ALL_MASK, language.c_str(), nullptr)) {
        freelocale(have);
        return environment;
    }
    // Made once, kept until the test program ends.
    static std::map<std::string, std::string> made;
    // Declared after `made`, so destroyed before it: the map is still whole when this destructor
    // walks it.
    static struct Remover {
        ~Remover() {
            for (const auto &entry : made) {
                RemoveScratchDir(entry.second);
            }
        }
    } remover;
    auto found = made.find(language);
    if (found == made.end()) {
        // "fr_FR.UTF-8" splits into source "fr_FR" and charmap "UTF-8". Without a dot, substr
        // takes the whole name as the source.
        const std::size_t dot = language.find('.');
        const std::string source = language.substr(0, dot);
        const std::string charmap = dot == std::string::npos ? "UTF-8" : language.substr(dot + 1);
        if (access(("/usr/share/i18n/locales/" + source).c_str(), R_OK) != 0) {
            *why = "no locale " + language +
                   " here, nor its source to make it from (apt install "
                   "locales)";
            return {};
        }
        // The locale goes into a subfolder with the language's full name, because LOCPATH names
        // the parent and the C library looks for LANG's value inside it.
        const std::string dir = MakeScratchDir();
        Child localedef;
        if (dir.empty() ||
            !localedef.Start({"localedef", "-i", source, "-f", charmap, dir + "/" + language}, {},
                             dir + "/localedef.log") ||
            localedef.Wait(120.0) != std::optional<int>(0)) {
            *why = "localedef could not make " + language + ": " + ReadFile(dir + "/localedef.log");
            // Only after the log in this folder has been read into *why. Nothing enters `made`, so
            // a later call for the language tries again.
            RemoveScratchDir(dir);
            return {};
        }
        found = made.emplace(language, dir).first;
    }
    environment.push_back("LOCPATH=" + found->second);
    return environment;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string FindOnPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH, as between the colons of "/bin::/usr/bin", means the current
        // folder.
        const std::string file = (folder.empty() ? "." : folder) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) {
            return file;
        }
    }
    return "";
}

bool OnPath(const std::string &name) { return !FindOnPath(name).empty(); }

std::string TestName() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test gtest gives a null info. Parameterized tests have slashes in their
    // names: "Sizes/Window.Opens/0" becomes "Sizes_Window.Opens_0".
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char &c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

std::string ArtifactPath(const std::string &name) {
    const std::string folder = ArtifactsDir();
    // The final 0 leaves a value that is already set alone.
    setenv("PYRAMID_TEST_ARTIFACTS", folder.c_str(), 0);  // for SaveForInspection
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder + "/" + name;
}

std::string Setting(const char *variable, const char *builtIn) {
    const char *value = std::getenv(variable);
    return value && *value ? value : builtIn;
}

std::uint64_t FramesLogged(const std::string &swapLog) {
    struct stat s;
    if (stat(swapLog.c_str(), &s) != 0) {
        return 0;
    }
    // Each frame is one 8-byte record, so the size alone gives the count: 24 bytes are 3 frames,
    // and 20 are 2, the incomplete record dropped.
    return static_cast<std::uint64_t>(s.st_size) / sizeof(std::uint64_t);
}

std::string ProgramPath() { return Setting("PYRAMID_PROGRAM", PYRAMID_DEFAULT_PROGRAM); }

std::string ArtifactsDir() { return Setting("PYRAMID_TEST_ARTIFACTS", PYRAMID_DEFAULT_ARTIFACTS); }

std::string SourceDir() { return Setting("PYRAMID_SOURCE_DIR", PYRAMID_DEFAULT_SOURCE_DIR); }

std::string SwapCounterPath() { return Setting("PYRAMID_SWAPCOUNT", PYRAMID_DEFAULT_SWAPCOUNT); }

std::string SwapIntervalProbePath() {
    return Setting("PYRAMID_SWAP_INTERVAL_PROBE", PYRAMID_DEFAULT_SWAP_INTERVAL_PROBE);
}

std::string GuardianStartDelayPath() {
    return Setting("PYRAMID_GUARDIAN_START_DELAY", PYRAMID_DEFAULT_GUARDIAN_START_DELAY);
}

bool Watching() {
    const char *watch = std::getenv("PYRAMID_E2E_WATCH");
    const char *display = std::getenv("DISPLAY");
    // "0" counts as off, like unset or empty, and without a DISPLAY there is nowhere to show a
    // window.
    return watch && *watch && std::string(watch) != "0" && display && *display;
}

void Pace(double seconds) {
    if (Watching()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

}  // namespace e2e
