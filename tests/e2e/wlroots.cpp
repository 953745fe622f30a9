// wlroots.cpp: the user the wlroots compositors run as when we are root,
// their socket found, and grim's pictures.
#include "e2e/wlroots.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "e2e/pictures.h"
#include "e2e/wayland_util.h"

namespace e2e {

namespace {

// The system user sway runs as when we are root.
constexpr const char *kSwayUser = "pyramid-test";

// The uid and gid of the user sway runs as when we are root, made if
// missing; why not in *why.
bool SwayUser(uid_t *uid, gid_t *gid, const std::string &scratch, std::string *why) {
    if (getpwnam(kSwayUser) == nullptr) {
        const Captured made =
            RunCapture({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", kSwayUser},
                       {}, "", scratch, kToolSeconds);
        // Another test may have made it meanwhile: look again either way.
        if (getpwnam(kSwayUser) == nullptr) {
            *why = std::string("sway refuses to run as root, and the user ") + kSwayUser +
                   " it would run as could not be made (useradd exit " +
                   std::to_string(made.status) + ")";
            return false;
        }
    }
    const passwd *user = getpwnam(kSwayUser);
    *uid = user->pw_uid;
    *gid = user->pw_gid;
    return true;
}

}  // namespace

bool WlrootsCompositor::MakeFoldersForUser(std::vector<std::string> *argv) {
    if (!MakeFolders(&dir_)) {
        return false;
    }
    if (geteuid() == 0) {
        // The user may pass through our scratch folder to the runtime folder
        // it owns and read the configuration; nothing else of ours.
        uid_t uid;
        gid_t gid;
        if (!SwayUser(&uid, &gid, dir_, &why_)) {
            return false;
        }
        if (chmod(dir_.c_str(), 0711) != 0 || chown(runtime_.c_str(), uid, gid) != 0) {
            why_ = "cannot give " + runtime_ + " to the user " + kSwayUser;
            return false;
        }
        *argv = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                 "--clear-groups"};
    }
    return true;
}

bool WlrootsCompositor::FindSocket() {
    if (DIR *d = opendir(runtime_.c_str())) {
        while (dirent *entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
                socket_ = name;
            }
        }
        closedir(d);
    }
    return !socket_.empty() && SocketAccepts(SocketPath());
}

Image WlrootsCompositor::Screenshot() {
    const std::string path = dir_ + "/shot-" + std::to_string(++shots_) + ".png";
    Image shot;
    if (RunCapture({"grim", path}, ToolEnvironment(), "", dir_, kToolSeconds).status == 0) {
        shot = FlattenOntoBlack(ReadPng(path));
    }
    std::remove(path.c_str());
    return shot;
}

std::vector<std::string> WlrootsCompositor::ToolEnvironment() const {
    // The tools' own preload, if the test's environment has one, is not ours.
    std::vector<std::string> environment = ClientEnvironment();
    environment.push_back("LD_PRELOAD");
    return environment;
}

}  // namespace e2e
