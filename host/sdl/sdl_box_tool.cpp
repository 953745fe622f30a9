// sdl_box_tool.cpp: the desktop's dialog tool for a message box (see
// sdl_box_tool.h).
#include "sdl_box_tool.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>

namespace host::sdl {
namespace {

using native::DialogIcon;

// zenity's statuses for No and for a box closed without a button, in place
// of its 1 for both, which is also what it gives when GTK cannot start.
constexpr int kZenityNo = 10;
constexpr int kZenityClosed = 11;

// The items of a colon-separated list (PATH, XDG_CURRENT_DESKTOP), empty
// ones included.
std::vector<std::string> ListItems(const char *list) {
    std::vector<std::string> items;
    const std::string text = list ? list : "";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// XDG_CURRENT_DESKTOP is a list ("KDE", "ubuntu:GNOME").
bool DesktopIsKde(const char *desktop) {
    for (const std::string &name : ListItems(desktop)) {
        if (strcasecmp(name.c_str(), "KDE") == 0) {
            return true;
        }
    }
    return false;
}

// zenity's dialog kinds carry their icon; a question asked with OK alone,
// and a warning or an error asked Yes or No, name theirs.
std::vector<std::string> ZenityCommand(const BoxRequest &box) {
    std::vector<std::string> argv = {"zenity"};
    const char *kind = "--info";
    const char *icon = nullptr;
    if (box.yesNo) {
        kind = "--question";
        if (box.icon == DialogIcon::Warning) {
            icon = "dialog-warning";
        } else if (box.icon == DialogIcon::Error) {
            icon = "dialog-error";
        } else if (box.icon == DialogIcon::Information) {
            icon = "dialog-information";
        }
    } else if (box.icon == DialogIcon::Warning) {
        kind = "--warning";
    } else if (box.icon == DialogIcon::Error) {
        kind = "--error";
    } else if (box.icon == DialogIcon::Question) {
        icon = "dialog-question";
    }
    argv.push_back(kind);
    argv.push_back("--title=" + box.caption);
    argv.push_back("--text=" + box.text);
    argv.push_back("--no-markup");
    if (icon) {
        argv.push_back(std::string("--icon-name=") + icon);
    }
    if (box.attachTo != 0) {
        argv.push_back("--attach=" + std::to_string(box.attachTo));
    }
    return argv;
}

// kdialog has a kind per icon and button set; the nearest where it has none
// (no question icon with OK alone, no error icon asked Yes or No).
std::vector<std::string> KdialogCommand(const BoxRequest &box) {
    std::vector<std::string> argv = {"kdialog", "--title", box.caption};
    if (box.attachTo != 0) {
        argv.push_back("--attach");
        argv.push_back(std::to_string(box.attachTo));
    }
    const char *kind = "--msgbox";
    if (box.yesNo) {
        kind = box.icon == DialogIcon::Warning || box.icon == DialogIcon::Error ? "--warningyesno"
                                                                                : "--yesno";
    } else if (box.icon == DialogIcon::Warning) {
        kind = "--sorry";
    } else if (box.icon == DialogIcon::Error) {
        kind = "--error";
    }
    argv.push_back(kind);
    argv.push_back(box.text);
    return argv;
}

}  // namespace

BoxToolChoice ChooseBoxTool(const char *wanted, const char *desktop,
                            const std::function<bool(const char *)> &installed) {
    BoxToolChoice choice;
    const std::string asked = wanted ? wanted : "";
    if (asked == "sdl") {
        return choice;
    }
    if (asked == "zenity" || asked == "kdialog") {
        if (installed(asked.c_str())) {
            choice.tool = asked == "zenity" ? BoxTool::Zenity : BoxTool::Kdialog;
            return choice;
        }
        choice.note = std::string(kBoxToolVariable) + "=" + asked + ", which is not installed";
    } else if (!asked.empty()) {
        choice.note =
            std::string(kBoxToolVariable) + "=" + asked + " is none of sdl, zenity and kdialog";
    }
    if (DesktopIsKde(desktop) && installed("kdialog")) {
        choice.tool = BoxTool::Kdialog;
    } else if (installed("zenity")) {
        choice.tool = BoxTool::Zenity;
    } else if (desktop && *desktop && choice.note.empty()) {
        // Off a desktop (a bare X server, a test's) SDL's box is no surprise.
        choice.note =
            "neither zenity nor kdialog is installed: message boxes are SDL's own "
            "(apt install zenity)";
        choice.noteNamesSdlsBox = true;
    }
    return choice;
}

std::vector<std::string> BoxToolCommand(BoxTool tool, const BoxRequest &box) {
    switch (tool) {
    case BoxTool::Zenity:
        return ZenityCommand(box);
    case BoxTool::Kdialog:
        return KdialogCommand(box);
    case BoxTool::Sdl:
        break;
    }
    return {};
}

std::vector<std::string> BoxToolEnvironment(BoxTool tool) {
    if (tool != BoxTool::Zenity) {
        return {};
    }
    return {"ZENITY_CANCEL=" + std::to_string(kZenityNo),
            "ZENITY_ESC=" + std::to_string(kZenityClosed)};
}

int BoxToolAnswer(BoxTool tool, bool yesNo, int exitStatus) {
    if (exitStatus == 0) {
        return 0;
    }
    // kdialog answers No with 1 and Escape or a closed box with 2; a Qt that
    // cannot reach its display aborts.
    const int no = tool == BoxTool::Zenity ? kZenityNo : 1;
    const int closed = tool == BoxTool::Zenity ? kZenityClosed : 2;
    if (exitStatus == no) {
        return yesNo ? 1 : -1;
    }
    if (exitStatus == closed) {
        return -1;
    }
    return -2;
}

bool OnPath(const char *name) {
    for (const std::string &folder : ListItems(std::getenv("PATH"))) {
        if (access(((folder.empty() ? "." : folder) + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace host::sdl
