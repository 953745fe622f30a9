// sdl_x11_causes.cpp: the causes' words, and the harmless refusals (see
// sdl_x11_causes.h).
#include "sdl_x11_causes.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>

namespace host::sdl {
namespace {

// X11's core protocol numbers (X.h, Xproto.h), spelled out here so that the
// header needs no Xlib.
constexpr int kXSetInputFocus = 42;
constexpr int kBadMatch = 8;

// Works on its own copy, so the caller's string keeps its case. The lambda takes unsigned char
// because std::tolower is undefined for negative values, which a plain char may hold for bytes
// above 127.
std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string OverNetworkText(const std::string &display) {
    return "the X server at DISPLAY=" + display +
           " is reached over the network; the display keeps its mode, since a switched mode "
           "could not be given back if the link dropped";
}

bool SeenAsUntrusted(const std::vector<std::string> &extensions) {
    // Xorg's SECURITY extension shows an untrusted client these alone.
    static const std::set<std::string> kShownToUntrusted = {"BIG-REQUESTS", "XC-MISC"};
    // std::all_of is true for an empty range, so the emptiness test has to come first. One other
    // name, such as GLX beside XC-MISC, makes the answer false.
    return !extensions.empty() &&
           std::all_of(extensions.begin(), extensions.end(),
                       [](const std::string &name) { return kShownToUntrusted.count(name) != 0; });
}

std::string UntrustedText(const std::string &display) {
    return "the X server at DISPLAY=" + display +
           " treats the program as an untrusted client (ssh -X without ForwardX11Trusted) and "
           "hides GLX and RandR from it; use ssh -Y, or ForwardX11Trusted yes";
}

bool IndirectGlxAsked(const char *value) {
    // An unset variable comes from std::getenv as null, from which no std::string may be built.
    if (value == nullptr) {
        return false;
    }
    const std::string word = Lowered(value);
    // The whole word must match: "TRUE" passes once lowered, "yes " with a trailing space does
    // not.
    return word == "1" || word == "true" || word == "y" || word == "yes";
}

std::string IndirectGlxText(const std::string &display, const std::string &value) {
    return "the X server at DISPLAY=" + display +
           " refused an indirect GLX context (LIBGL_ALWAYS_INDIRECT=" + value +
           " asks for one, and the server offers no indirect GLX); unset LIBGL_ALWAYS_INDIRECT";
}

bool IndirectGlxRefusal(bool indirectAsked, int requestCode, int minorCode, int glxOpcode) {
    // GLX's minor opcodes for CreateContext, CreateNewContext and
    // CreateContextAttribsARB.
    constexpr int kCreateContexts[] = {3, 24, 34};
    // Minor opcodes count only within their own extension, so the major is compared too: with
    // glxOpcode 150, request 150 minor 24 matches, request 149 minor 24 does not.
    return indirectAsked && glxOpcode != 0 && requestCode == glxOpcode &&
           std::find(std::begin(kCreateContexts), std::end(kCreateContexts), minorCode) !=
               std::end(kCreateContexts);
}

bool HarmlessXRefusal(int requestCode, int errorCode) {
    // Both must match, since CountXError drops such an error before counting it; SetInputFocus
    // failing with another code still counts.
    return requestCode == kXSetInputFocus && errorCode == kBadMatch;
}

}  // namespace host::sdl
