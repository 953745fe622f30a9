// sdl_box_failure.cpp: what the host says when a message box cannot be
// shown as chosen (see sdl_box_failure.h).
#include "sdl_box_failure.h"

#include <algorithm>
#include <cstring>

namespace host::sdl {
namespace {

// SDL 2.26's X11 box, where XCreateFontSet finds no core font for its
// pattern.
constexpr const char *kNoFont = "Couldn't load font";

bool Mentions(const std::string &text, const char *what) {
    return text.find(what) != std::string::npos;
}

// The texts once each, in order, those `keep` takes.
template <typename Keep>
std::vector<std::string> Distinct(const std::vector<std::string> &texts, Keep keep) {
    std::vector<std::string> kept;
    for (const std::string &text : texts) {
        if (!text.empty() && keep(text) &&
            std::find(kept.begin(), kept.end(), text) == kept.end()) {
            kept.push_back(text);
        }
    }
    return kept;
}

// " (A; B)", or nothing for none.
std::string InBrackets(const std::vector<std::string> &texts) {
    std::string joined;
    for (const std::string &text : texts) {
        joined += (joined.empty() ? "" : "; ") + text;
    }
    return joined.empty() ? joined : " (" + joined + ")";
}

std::string HowItEnded(const ToolEnd &end) {
    if (end.signal != 0) {
        const char *name = sigabbrev_np(end.signal);
        return name ? std::string("killed by SIG") + name
                    : "killed by signal " + std::to_string(end.signal);
    }
    if (end.status < 0) {
        return "not started";
    }
    return "exit status " + std::to_string(end.status);
}

}  // namespace

SdlBoxPlace SdlBoxPlaceFor(const std::string &driver, BoxTool failed, bool zenityInstalled,
                           const std::function<std::string()> &xProblem) {
    if (driver != "wayland") {
        return SdlBoxPlace::X11;
    }
    if (zenityInstalled && failed != BoxTool::Zenity) {
        return SdlBoxPlace::Zenity;
    }
    return xProblem().empty() ? SdlBoxPlace::Xwayland : SdlBoxPlace::Nowhere;
}

std::string BoxToolNoteToSay(const BoxToolChoice &choice, SdlBoxPlace place) {
    if (place == SdlBoxPlace::Nowhere && choice.noteNamesSdlsBox) {
        return {};
    }
    return choice.note;
}

std::string ToolFailedLine(BoxTool tool, const ToolEnd &end, const std::string &driver,
                           bool standIn) {
    const std::string name = tool == BoxTool::Kdialog ? "kdialog" : "zenity";
    // Qt is told to use Wayland there (QT_QPA_PLATFORM), which needs its
    // plugin; without it Qt aborts.
    const std::string hint = tool == BoxTool::Kdialog && driver == "wayland"
                                 ? "on Wayland kdialog needs qtwayland5: apt install qtwayland5"
                                 : "";
    const std::string failed = name + " showed no box (" + HowItEnded(end);
    if (!standIn) {
        return failed + (hint.empty() ? "" : "; " + hint) + ")";
    }
    return failed + "); SDL's box stands in" + (hint.empty() ? "" : " (" + hint + ")");
}

std::string NoBoxReason(const NoBoxFacts &f) {
    if (f.place == SdlBoxPlace::Nowhere) {
        return "on Wayland SDL's message box needs zenity or an X server: " +
               std::string(f.failed == BoxTool::Zenity ? "zenity showed no box"
                                                       : "zenity is not installed") +
               ", and " + f.xProblem + (f.zenityInstalled ? "" : " (apt install zenity)");
    }
    const auto all = [](const std::string &) { return true; };
    if (f.place == SdlBoxPlace::Zenity) {
        // SDL's X11 box had no DISPLAY to go to: only zenity's errors count.
        std::vector<std::string> zenity =
            Distinct(f.sdlErrors, [](const std::string &e) { return Mentions(e, "zenity"); });
        return "SDL's message box cannot be shown" +
               InBrackets(zenity.empty() ? Distinct(f.sdlErrors, all) : zenity);
    }
    if (std::any_of(f.sdlErrors.begin(), f.sdlErrors.end(),
                    [](const std::string &e) { return Mentions(e, kNoFont); })) {
        return "SDL's message box cannot be drawn: the X server has no core font it can use "
               "(apt install xfonts-base)";
    }
    // SDL goes on to zenity after its X11 box; where zenity is not there
    // (or failed already, and was hidden from SDL), that try says nothing.
    const bool zenityTried = f.zenityInstalled && f.failed != BoxTool::Zenity;
    std::vector<std::string> x11 = Distinct(
        f.sdlErrors, [&](const std::string &e) { return zenityTried || !Mentions(e, "zenity"); });
    const bool onX = f.driver == "x11" || f.place == SdlBoxPlace::Xwayland;
    return std::string("SDL's message box cannot be ") + (onX ? "drawn" : "shown") +
           InBrackets(x11.empty() ? Distinct(f.sdlErrors, all) : x11);
}

}  // namespace host::sdl
