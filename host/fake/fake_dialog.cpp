// fake_dialog.cpp: message boxes answered from the test's script, each one
// recorded with the MB_* style it was asked with.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "fake_control.h"
#include "fake_internal.h"
#include "native.h"
#include "windows.h"

namespace host::fake {
namespace {

using native::DialogIcon;
using native::DialogResult;

// The script and the record behind the fake message boxes. QueueAnswer appends to answers, and
// ShowMessageBox takes at most one from the front per dialog, then appends one BoxRecord to boxes
// whatever the outcome. ResetDialogs empties both.
struct DialogState {
    std::deque<std::string> answers;
    std::vector<BoxRecord> boxes;
};

// Built on first use, so the state is ready even if another file's static initialiser queues an
// answer.
DialogState &Dialogs() {
    static DialogState state;
    return state;
}

// A null label counts as empty text. The comma depends on the text so far, so {"Yes", null} gives
// "Yes," but {null, "No"} gives just "No".
std::string Join(const std::vector<const char *> &buttons) {
    std::string joined;
    for (const char *label : buttons) {
        if (!joined.empty()) joined += ',';
        joined += label != nullptr ? label : "";
    }
    return joined;
}

// The MB_* button set the labels came from, by the labels the Win32 layer
// gives each one (it makes these two only).
std::uint32_t ButtonStyle(const std::vector<const char *> &buttons) {
    struct Set {
        const char *labels;
        std::uint32_t style;
    };
    static const Set kSets[] = {
        {"OK", MB_OK},
        {"Yes,No", MB_YESNO},
    };
    std::string joined = Join(buttons);
    for (const Set &set : kSets) {
        if (joined == set.labels) return set.style;
    }
    // An unknown set is only reported; its record then carries the same button style as a plain OK
    // box.
    std::fprintf(stderr, "fake: message box with unknown buttons \"%s\"\n", joined.c_str());
    return MB_OK;
}

std::uint32_t IconStyle(DialogIcon icon) {
    switch (icon) {
    case DialogIcon::Error:
        return MB_ICONERROR;
    case DialogIcon::Question:
        return MB_ICONQUESTION;
    case DialogIcon::Warning:
        return MB_ICONWARNING;
    case DialogIcon::Information:
        return MB_ICONINFORMATION;
    case DialogIcon::None:
        break;
    }
    return 0;
}

// The match is exact and case-sensitive, null labels are skipped, and the first of two equal
// labels wins. -1 means no match.
int FindButton(const std::vector<const char *> &buttons, const std::string &label) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i] != nullptr && label == buttons[i]) return static_cast<int>(i);
    }
    return -1;
}

std::string LabelOf(const std::vector<const char *> &buttons, int index) {
    if (index < 0 || index >= static_cast<int>(buttons.size()) || buttons[index] == nullptr) {
        return "";
    }
    return buttons[index];
}

}  // namespace

void ResetDialogs() { Dialogs() = DialogState{}; }

void QueueAnswer(const std::string &answer) { Dialogs().answers.push_back(answer); }

// This is the live list: a later dialog may reallocate it, so don't hold references to its
// elements across one.
const std::vector<BoxRecord> &Boxes() { return Dialogs().boxes; }

}  // namespace host::fake

namespace host::native {

DialogResult ShowMessageBox(const char *text, const char *caption, DialogIcon icon,
                            const std::vector<const char *> &buttons, int escapeButton) {
    auto &dialogs = fake::Dialogs();
    fake::BoxRecord box;
    box.text = text != nullptr ? text : "";
    box.caption = caption != nullptr ? caption : "";
    box.style = fake::ButtonStyle(buttons) | fake::IconStyle(icon);

    DialogResult result;
    const DisplayInfo &display = QueryDisplay();
    // Tested before the queue is touched, so a dialog refused here leaves its scripted answer for
    // the next one.
    if (!display.present) {
        // Like a real backend: no display, no dialog, and nothing answered.
        result.why = display.why.empty() ? "no display" : display.why;
        box.answer = fake::kNoDialog;
        dialogs.boxes.push_back(box);
        return result;
    }

    std::string answer;
    if (!dialogs.answers.empty()) {
        answer = dialogs.answers.front();
        dialogs.answers.pop_front();
    } else {
        // The flag, not an empty answer, marks an exhausted script, since an empty string can
        // itself be queued.
        box.scripted = false;
    }

    // Unlike a missing display, this refusal uses up one queued answer.
    if (box.scripted && answer == fake::kNoDialog) {
        result.why = "no display (test)";
        box.answer = fake::kNoDialog;
    } else if (box.scripted && answer == fake::kEscape) {
        result.shown = true;
        result.button = escapeButton;
        box.answer = fake::kEscape;
    } else if (box.scripted && answer == fake::kClose) {
        result.shown = true;
        result.button = -1;
        box.answer = fake::kClose;
    } else {
        result.shown = true;
        // With {"Yes", "No"}, "No" gives 1. "Maybe" gives -1, so it is reported, marked unscripted
        // and replaced by 0, recorded as "Yes".
        int chosen = box.scripted ? fake::FindButton(buttons, answer) : -1;
        if (box.scripted && chosen < 0) {
            std::fprintf(stderr,
                         "fake: scripted answer \"%s\" names no button of \"%s\" (%s); "
                         "taking the first button\n",
                         answer.c_str(), box.caption.c_str(), fake::Join(buttons).c_str());
            box.scripted = false;
        }
        // With no buttons at all the result stays -1, which LabelOf records as an empty label.
        if (chosen < 0) chosen = buttons.empty() ? -1 : 0;
        result.button = chosen;
        box.answer = fake::LabelOf(buttons, chosen);
    }
    dialogs.boxes.push_back(box);
    return result;
}

}  // namespace host::native
