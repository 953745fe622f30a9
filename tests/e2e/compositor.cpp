// compositor.cpp: what every compositor of the tests shares: its folders,
// its clients' environment and the waits for its windows.
#include "e2e/compositor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "e2e/test_env.h"

namespace e2e {

std::string Describe(const Rect &r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + (r.x < 0 ? "" : "+") +
           std::to_string(r.x) + (r.y < 0 ? "" : "+") + std::to_string(r.y);
}

Image Crop(const Image &image, const Rect &rect) {
    Image part;
    if (rect.width <= 0 || rect.height <= 0 || !rect.Inside({0, 0, image.width, image.height})) {
        return part;
    }
    part.width = rect.width;
    part.height = rect.height;
    part.rgba.resize(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) *
                     4);
    for (int row = 0; row < rect.height; ++row) {
        // Row `row` from the rectangle's top is stored `row` rows from the top
        // of each picture, that is at height - 1 - row from the bottom.
        const std::uint8_t *from = image.At(rect.x, image.height - 1 - (rect.y + row));
        std::uint8_t *to = part.At(0, rect.height - 1 - row);
        std::memcpy(to, from, static_cast<std::size_t>(rect.width) * 4);
    }
    return part;
}

// ---- Any compositor -----------------------------------------------------------------

std::vector<std::string> Compositor::ClientEnvironment() const {
    return {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_, "DISPLAY",
            "WAYLAND_SOCKET"};
}

bool Compositor::MakeFolders(std::string *scratch) {
    *scratch = MakeScratchDir();
    if (scratch->empty()) {
        why_ = "no scratch folder";
        return false;
    }
    runtime_ = *scratch + "/runtime";
    if (mkdir(runtime_.c_str(), 0700) != 0 || chmod(runtime_.c_str(), 0700) != 0) {
        why_ = "cannot make the runtime folder " + runtime_;
        return false;
    }
    return true;
}

bool Compositor::MakeHome(const std::string &scratch) {
    home_ = scratch + "/home";
    if (mkdir(home_.c_str(), 0700) != 0 || mkdir((home_ + "/.config").c_str(), 0700) != 0) {
        why_ = "cannot make the home folder " + home_;
        return false;
    }
    return true;
}

std::vector<std::string> Compositor::HomeEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + runtime_,           "HOME=" + home_,
            "XDG_CONFIG_HOME=" + home_ + "/.config", "XDG_DATA_HOME=" + home_ + "/.local/share",
            "XDG_CACHE_HOME=" + home_ + "/.cache",   "XDG_STATE_HOME=" + home_ + "/.local/state"};
}

std::optional<TopLevel> Compositor::FindTopLevel(const std::string &title) {
    for (const TopLevel &t : ListTopLevels().value_or(std::vector<TopLevel>{})) {
        if (t.title == title) {
            return t;
        }
    }
    return std::nullopt;
}

std::optional<TopLevel> Compositor::WaitTopLevel(const std::string &title, double seconds) {
    return WaitTopLevelWhere(title, seconds, [](const TopLevel &) { return true; });
}

bool Compositor::WaitNoTopLevel(const std::string &title, double seconds) {
    return WaitUntil(seconds, [&] {
        const std::optional<std::vector<TopLevel>> all = ListTopLevels();
        if (!all) {
            return false;  // no answer is not an empty desktop
        }
        return std::none_of(all->begin(), all->end(),
                            [&](const TopLevel &t) { return t.title == title; });
    });
}

}  // namespace e2e
