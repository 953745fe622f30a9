// x_client.cpp: the tests' X connection, on Xlib and the XTEST, RandR,
// XFixes and screen saver extensions.
#include "e2e/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdint>
#include <cstdio>

#include "e2e/process.h"
#include "e2e/test_env.h"

namespace e2e {

namespace {

// Windows come and go while the tests look at them; an error about one that
// has just gone is expected and not a failure of the test.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

}  // namespace

// ---- XClient ----------------------------------------------------------------------

XClient::XClient(const std::string &display) {
    // The handler belongs to the whole process, not to one connection, and goes in before the
    // first request. Xlib's default handler would print the error and exit, so a window vanishing
    // between two calls would end the test program.
    XSetErrorHandler(IgnoreXErrors);
    // XOpenDisplay gives null when the server cannot be reached. The destructor allows for that,
    // but the other methods hand display_ straight to Xlib, so they need a connection that opened.
    display_ = XOpenDisplay(display.c_str());
}

XClient::~XClient() {
    if (display_) {
        XCloseDisplay(display_);
    }
}

// False makes the server create an atom it does not know yet, so a valid name gives a usable atom.
// RootHasProperty passes True instead, because there a missing atom is itself the answer.
XID XClient::Intern(const char *name) { return XInternAtom(display_, name, False); }

// Prefers the UTF-8 title of the desktop conventions and falls back to the older WM_NAME. The
// result is empty both for a window with no title and for one that has gone, which is why the
// searches can call it on any ID.
std::string XClient::NameOf(XID window) {
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string name;
    // The length is counted in 32-bit units, so 1024 reads up to 4096 bytes of title. A property
    // of another type still returns Success but with a count of 0, hence the test on count.
    if (XGetWindowProperty(display_, window, Intern("_NET_WM_NAME"), 0, 1024, False,
                           Intern("UTF8_STRING"), &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count > 0) {
        // The property is in 8-bit units, so count is a number of bytes and the copy does not
        // depend on a terminating zero.
        name.assign(reinterpret_cast<char *>(data), count);
    }
    if (data) {
        XFree(data);
    }
    if (!name.empty()) {
        return name;
    }
    XTextProperty text;
    if (XGetWMName(display_, window, &text) && text.value) {
        name.assign(reinterpret_cast<char *>(text.value), text.nitems);
        XFree(text.value);
    }
    return name;
}

// Searches depth first: a child is compared before its own descendants, and the first match ends
// the search. parent itself is not compared. The window `except` is passed over, but what lies
// inside it is still searched. 0 means nothing was found.
XID XClient::FindBelow(XID parent, const std::string &name, XID except) {
    ::Window root, up;
    ::Window *children = nullptr;
    unsigned int count = 0;
    // A window destroyed since its parent was listed fails here and counts as having nothing below
    // it, so the search goes on with its siblings.
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) {
        return 0;
    }
    XID found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (children[i] != except && NameOf(children[i]) == name) {
            found = children[i];
        } else {
            found = FindBelow(children[i], name, except);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

// Starting at the root and going through every level finds a window even after a window manager
// has put it inside a frame, where it is no longer a child of the root.
XID XClient::FindWindow(const std::string &name, XID except) {
    return FindBelow(DefaultRootWindow(display_), name, except);
}

// Looks at the root's direct children alone, in XQueryTree's order, bottom of the stack first.
// Under a window manager that reparents, these are its frames rather than the programs' own
// windows.
std::vector<XID> XClient::ViewableTopLevels() {
    std::vector<XID> found;
    ::Window root, up;
    ::Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &up, &children, &count)) {
        return found;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) {
            found.push_back(children[i]);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

XID XClient::WaitWindow(const std::string &name, double seconds, XID except) {
    XID found = 0;
    WaitWhileRunning(watch_, seconds, "window \"" + name + "\"", [&] {
        // Searches afresh on each look, since the window may be destroyed and made again
        // meanwhile. Existing is not enough: IsViewable means that it and all its ancestors are
        // mapped. If the wait ends without that, found is still 0 and that is returned.
        const XID w = FindWindow(name, except);
        XWindowAttributes a;
        if (w != 0 && XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) {
            found = w;
        }
        return found != 0;
    });
    Pace(0.5);
    return found;
}

bool XClient::WaitNoWindow(const std::string &name, double seconds) {
    return WaitUntil(seconds, [&] { return FindWindow(name) == 0; });
}

// A window ID can be given out again after its client has left, so a living window under this ID
// with another title also counts as gone. A window that merely changes its title satisfies the
// wait too.
bool XClient::WaitGone(XID window, const std::string &name, double seconds) {
    return WaitUntil(seconds, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(display_, window, &a) == 0 || NameOf(window) != name;
    });
}

void XClient::DescribeBelow(XID parent, int depth, std::string *out) {
    ::Window root, up;
    ::Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        const std::string name = NameOf(children[i]);
        // Windows without a title get no line, but the recursion below still enters them. A titled
        // window inside an untitled frame therefore shows as depth 2 with no depth 1 line above
        // it.
        if (!name.empty() && XGetWindowAttributes(display_, children[i], &a)) {
            // The order follows Xlib's values: IsUnmapped is 0, IsUnviewable 1 and IsViewable 2.
            static const char *const kStates[] = {"unmapped", "unviewable", "viewable"};
            char line[160];
            // Position here is relative to the window's parent, unlike WindowGeometry's, which is
            // relative to the root. snprintf cuts the line to fit the buffer, however long the
            // title.
            snprintf(line, sizeof line, "  0x%lx depth %d \"%s\" %dx%d+%d+%d %s\n", children[i],
                     depth, name.c_str(), a.width, a.height, a.x, a.y, kStates[a.map_state % 3]);
            *out += line;
        }
        DescribeBelow(children[i], depth + 1, out);
    }
    if (children) {
        XFree(children);
    }
}

std::string XClient::DescribeWindows() {
    std::string out = "windows:\n";
    DescribeBelow(DefaultRootWindow(display_), 1, &out);
    ::Window focus = None;
    int revert = 0;
    // Reported as a bare ID to compare with the lines above. 0 is no focus at all and 1 is
    // PointerRoot, where the focus follows the pointer.
    XGetInputFocus(display_, &focus, &revert);
    char line[64];
    snprintf(line, sizeof line, "  focus 0x%lx", focus);
    return out + line;
}

// The instance name comes first and the class second, as in WM_CLASS. Both are empty when the
// window has no such property or has gone.
std::pair<std::string, std::string> XClient::WindowClass(XID window) {
    XClassHint hint = {};
    std::pair<std::string, std::string> result;
    if (XGetClassHint(display_, window, &hint)) {
        result = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return result;
}

Geometry XClient::WindowGeometry(XID window) {
    Geometry g;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a)) {
        return g;
    }
    ::Window child;
    // The attributes give a position relative to the parent, which may be a frame, so the window's
    // own corner (0,0) is translated to the root instead. A client at 4,24 inside a frame at
    // 100,50 comes out as 104,74.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    g.viewable = a.map_state == IsViewable;
    return g;
}

// Climbs from the window to the ancestor whose parent is the root: the window manager's frame.
// Where nothing has reparented the window, that ancestor is the window itself, and the result
// equals WindowGeometry's.
Geometry XClient::FrameGeometry(XID window) {
    XID top = window;
    for (;;) {
        ::Window root, parent;
        ::Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, top, &root, &parent, &children, &count)) {
            return Geometry{};
        }
        // Only the parent is wanted, but XQueryTree allocates the list of children as well, on
        // every step of the climb.
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            return WindowGeometry(top);
        }
        top = parent;
    }
}

bool XClient::HasNetWmState(XID window, const std::string &state) {
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, window, Intern("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const ::Atom wanted = Intern(state.c_str());
        // Xlib hands over 32-bit property items as an array of longs, 8 bytes each on a 64-bit
        // host, so they must be read as Atom and not as 32-bit integers.
        const auto *atoms = reinterpret_cast<const ::Atom *>(data);
        for (unsigned long i = 0; i < count && !found; ++i) {
            found = atoms[i] == wanted;
        }
    }
    if (data) {
        XFree(data);
    }
    return found;
}

Image XClient::Screenshot(XID window) {
    Image image;
    XWindowAttributes a;
    // XGetImage on a window that is not viewable is an X error, so the empty image is returned
    // before asking.
    if (!XGetWindowAttributes(display_, window, &a) || a.map_state != IsViewable) {
        return image;
    }
    XImage *x = XGetImage(display_, window, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    // The request also fails when part of the window lies outside the screen, or when it has gone
    // since the check above. The caller then gets an empty image.
    if (x == nullptr) {
        return image;
    }
    image.width = a.width;
    image.height = a.height;
    image.rgba.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * 4);
    // Scales a channel of any width under its mask to 8 bits.
    const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        // A zero mask has no set bit, and the loop below that looks for the lowest one would not
        // end.
        if (mask == 0) {
            return 0;
        }
        int shift = 0;
        while (((mask >> shift) & 1) == 0) {
            ++shift;
        }
        // With a 16-bit visual's red mask 0xF800, shift is 11 and max is 31: a field of 31 gives
        // 255, and one of 16 gives 16 * 255 / 31 = 131. Dividing by max rather than shifting left
        // lets full intensity reach 255 at any width.
        const unsigned long max = mask >> shift;
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    for (int y = 0; y < a.height; ++y) {
        for (int xx = 0; xx < a.width; ++xx) {
            const unsigned long p = XGetPixel(x, xx, y);
            // X counts rows from the top, while this image is filled from the other end: in a
            // picture 600 high, X's row 0 goes to row 599 and its row 599 to row 0.
            std::uint8_t *out = image.At(xx, a.height - 1 - y);
            out[0] = channel(p, x->red_mask);
            out[1] = channel(p, x->green_mask);
            out[2] = channel(p, x->blue_mask);
            out[3] = 255;
        }
    }
    XDestroyImage(x);
    return image;
}

// True when the focus is on the window or on any descendant of it. None and PointerRoot are not
// windows to climb from, so both give false.
bool XClient::HasFocus(XID window) {
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // The focus may rest on a window inside ours; walk up to the root.
    while (focus != None && focus != PointerRoot) {
        if (focus == window) {
            return true;
        }
        ::Window root, parent;
        ::Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) {
            return false;
        }
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            return false;
        }
        focus = parent;
    }
    return false;
}

bool XClient::Focus(XID window, double seconds) {
    // A window manager may move the focus itself as the window comes up, so
    // ask again until it rests on ours.
    const bool focused = WaitUntil(seconds, [&] {
        if (HasFocus(window)) {
            return true;
        }
        XRaiseWindow(display_, window);
        // The server refuses the focus to a window that is not viewable yet. That error is
        // ignored, and the next round of the wait asks again.
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
        // Looks again at once, so that a request that worked ends the wait without another round.
        return HasFocus(window);
    });
    Pace(0.3);
    return focused;
}

void XClient::KeyDown(const std::string &keysym) {
    // The name, such as "Return", becomes a keysym and then the keycode of the server's current
    // keyboard map. XTEST events pass as real input and go to whichever window has the focus, so
    // Focus has to come first. The key stays held until KeyUp.
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str())), True,
                      CurrentTime);
    XSync(display_, False);
}

void XClient::KeyUp(const std::string &keysym) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str())), False,
                      CurrentTime);
    XSync(display_, False);
}

void XClient::PressKey(const std::string &keysym) {
    KeyDown(keysym);
    KeyUp(keysym);
    Pace(0.3);
}

void XClient::PressChord(const std::vector<std::string> &keysyms) {
    std::vector<KeyCode> codes;
    for (const std::string &k : keysyms) {
        codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(k.c_str())));
    }
    for (KeyCode c : codes) {
        XTestFakeKeyEvent(display_, c, True, CurrentTime);
        XSync(display_, False);
    }
    // Released in reverse, so the modifiers enclose the last key: for {"Alt_L", "F4"} it is Alt
    // down, F4 down, F4 up, Alt up. Alt is then held for the whole of F4's press.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        XTestFakeKeyEvent(display_, *it, False, CurrentTime);
        XSync(display_, False);
    }
    Pace(0.3);
}

void XClient::MovePointer(int x, int y) {
    // The position is absolute, in the root's coordinates; a point inside a window needs the x and
    // y of WindowGeometry added.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
    Pace(0.3);
}

void XClient::ButtonDown(unsigned int button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XSync(display_, False);
}

void XClient::ButtonUp(unsigned int button) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
    Pace(0.3);
}

void XClient::SendDeleteWindow(XID window) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = Intern("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(Intern("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. No window manager takes part, so this also works on a bare server.
    XSendEvent(display_, window, False, NoEventMask, &e);
    XSync(display_, False);
}

// For requests to the window manager: the event goes to the root, under the masks a window manager
// selects there, and its window field names the window meant. Where no window manager runs,
// nothing acts on it.
void XClient::SendRootMessage(XID window, const char *type, long l0, long l1, long l2) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = Intern(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display_, False);
}

void XClient::WmClose(XID window) {
    // This message carries the time first and the source second; _NET_ACTIVE_WINDOW in WmActivate
    // has them the other way round. Source 2 stands for a direct action of the user, as from a
    // pager or taskbar.
    SendRootMessage(window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0);
}

void XClient::Iconify(XID window) {
    // Xlib turns this into a message to the root as well, so it needs a window manager to carry it
    // out.
    XIconifyWindow(display_, window, DefaultScreen(display_));
    XSync(display_, False);
}

void XClient::WmActivate(XID window) {
    SendRootMessage(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
    // Mapping is also how an iconified window is brought back, and it raises the window where no
    // window manager answers the message.
    XMapRaised(display_, window);
    XSync(display_, False);
}

// Under a window manager this is only a request, which it may delay or alter. The sync shows that
// the server has taken it, not that the window has the size, so callers should wait on
// WindowGeometry.
void XClient::Resize(XID window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

void XClient::Move(XID window, int x, int y) {
    XMoveWindow(display_, window, x, y);
    XSync(display_, False);
}

void XClient::Destroy(XID window) {
    // Takes the window away without asking its client, which has no chance to refuse or tidy up
    // first, unlike SendDeleteWindow and WmClose.
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

// Returns the state a window manager keeps in WM_STATE: 1 for normal, 3 for iconic, 0 for
// withdrawn. A window without the property gives 0 as well.
int XClient::WmState(XID window) {
    ::Atom state = Intern("WM_STATE");
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    int result = 0;
    if (XGetWindowProperty(display_, window, state, 0, 2, False, state, &type, &format, &count,
                           &after, &data) == Success &&
        data && count >= 1) {
        result = static_cast<int>(reinterpret_cast<long *>(data)[0]);
    }
    if (data) {
        XFree(data);
    }
    return result;
}

std::pair<int, int> XClient::ScreenSize() {
    // Xlib's size from when the connection opened, kept only as the answer when RandR has none. A
    // program that sets an 800x600 mode on a 1024x768 screen is seen through the CRTC below.
    std::pair<int, int> size = {DisplayWidth(display_, DefaultScreen(display_)),
                                DisplayHeight(display_, DefaultScreen(display_))};
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_));
    if (res == nullptr) {
        return size;
    }
    // The mode of the first lit CRTC is what the monitor shows.
    for (int i = 0; i < res->ncrtc; ++i) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(display_, res, res->crtcs[i]);
        if (crtc && crtc->mode != None) {
            size = {static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
            XRRFreeCrtcInfo(crtc);
            break;
        }
        if (crtc) {
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeScreenResources(res);
    return size;
}

// A program hides the pointer by giving it an empty image, so hidden means that the alpha, the top
// byte of each 32-bit pixel, is 0 throughout. One pixel that is not fully transparent makes it
// visible, and so does a failure to get the image.
bool XClient::PointerHidden() {
    XFixesCursorImage *cursor = XFixesGetCursorImage(display_);
    if (cursor == nullptr) {
        return false;
    }
    bool transparent = true;
    for (int i = 0; i < cursor->width * cursor->height; ++i) {
        transparent = transparent && ((cursor->pixels[i] >> 24) & 0xFF) == 0;
    }
    XFree(cursor);
    return transparent;
}

void XClient::SetScreenSaverTimeout(int seconds) {
    // The timeout is the server's, so it holds for every client. The 0 after it turns off the
    // periodic change of the saver's pattern; a timeout of 0 turns the saver itself off.
    XSetScreenSaver(display_, seconds, 0, DontPreferBlanking, AllowExposures);
    XSync(display_, False);
}

bool XClient::SaverRunning() {
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    bool on = false;
    if (info && XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) {
        on = info->state == ScreenSaverOn;
    }
    XFree(info);
    return on;
}

// Lists the outputs that are lit, with their places on the root. One that is connected but has no
// CRTC or no mode is left out, though ConnectedOutputs names it.
std::vector<Monitor> XClient::Monitors() {
    std::vector<Monitor> monitors;
    const ::Window root = DefaultRootWindow(display_);
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(display_, root);
    if (res == nullptr) {
        return monitors;
    }
    const RROutput primary = XRRGetOutputPrimary(display_, root);
    for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo *output = XRRGetOutputInfo(display_, res, res->outputs[i]);
        XRRCrtcInfo *crtc = output != nullptr && output->crtc != None
                                ? XRRGetCrtcInfo(display_, res, output->crtc)
                                : nullptr;
        if (crtc != nullptr && crtc->mode != None) {
            monitors.push_back({output->name, crtc->x, crtc->y, static_cast<int>(crtc->width),
                                static_cast<int>(crtc->height), res->outputs[i] == primary});
        }
        if (crtc != nullptr) {
            XRRFreeCrtcInfo(crtc);
        }
        if (output != nullptr) {
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(res);
    return monitors;
}

std::vector<std::string> XClient::ConnectedOutputs() {
    std::vector<std::string> names;
    // Unlike the Current variant in Monitors, this call has the server look at its hardware again,
    // so an output plugged in since is seen. That can take noticeably longer.
    XRRScreenResources *res = XRRGetScreenResources(display_, DefaultRootWindow(display_));
    if (res == nullptr) {
        return names;
    }
    for (int i = 0; i < res->noutput; ++i) {
        if (XRROutputInfo *output = XRRGetOutputInfo(display_, res, res->outputs[i])) {
            if (output->connection == RR_Connected) {
                names.push_back(output->name);
            }
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(res);
    return names;
}

std::vector<std::pair<int, int>> XClient::ModesOf(const std::string &name) {
    std::vector<std::pair<int, int>> sizes;
    XRRScreenResources *res = XRRGetScreenResources(display_, DefaultRootWindow(display_));
    if (res == nullptr) {
        return sizes;
    }
    for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo *output = XRRGetOutputInfo(display_, res, res->outputs[i]);
        for (int m = 0; output != nullptr && name == output->name && m < output->nmode; ++m) {
            for (int k = 0; k < res->nmode; ++k) {
                // An output lists its modes by ID alone, and their sizes are in the screen's
                // table. A size offered at two refresh rates has two IDs and so appears twice in
                // the result.
                if (res->modes[k].id == output->modes[m]) {
                    sizes.emplace_back(res->modes[k].width, res->modes[k].height);
                }
            }
        }
        if (output != nullptr) {
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(res);
    return sizes;
}

// Asks the server for the root's size as it is now. DisplayWidth keeps the value from Xlib's
// connection data, and ScreenSize prefers a CRTC's mode, which can be smaller than the root.
std::pair<int, int> XClient::RootSize() {
    ::Window root;
    int x, y;
    unsigned int width = 0, height = 0, border, depth;
    XGetGeometry(display_, DefaultRootWindow(display_), &root, &x, &y, &width, &height, &border,
                 &depth);
    return {static_cast<int>(width), static_cast<int>(height)};
}

// These come from what the server said when this connection opened, so a later change of the
// physical size needs a new XClient to be seen.
std::pair<int, int> XClient::OpeningMillimetres() {
    const int screen = DefaultScreen(display_);
    return {DisplayWidthMM(display_, screen), DisplayHeightMM(display_, screen)};
}

bool XClient::RootHasProperty(const std::string &name) {
    // True only looks the atom up. A name the server has never interned cannot be on any window,
    // so None already means no, and the question leaves no new atom behind.
    const Atom atom = XInternAtom(display_, name.c_str(), True);
    if (atom == None) {
        return false;
    }
    int count = 0;
    Atom *properties = XListProperties(display_, DefaultRootWindow(display_), &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        found = properties[i] == atom;
    }
    if (properties) {
        XFree(properties);
    }
    return found;
}

// Milliseconds since the server last had user input, by the screen saver extension's count. 0 also
// stands for no answer from the extension, so it does not prove recent input.
unsigned long XClient::IdleMilliseconds() {
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    unsigned long idle = 0;
    if (info && XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) {
        idle = info->idle;
    }
    XFree(info);
    return idle;
}

}  // namespace e2e
