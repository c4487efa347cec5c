// vantle-xtool: small X11 helper for the desktop program's tests.
//
//   find PREFIX         id of the first mapped top-level window whose name starts with PREFIX
//                       (the screen window, WM_WINDOW_ROLE "vantle-screen", also answers to
//                       "Vantle - Screen" and its prefixes, whatever its caption says)
//   grabbed             "pointer" and/or "keyboard" when another client holds them grabbed
//   dialogs             ids of mapped top-level dialogs without a title (the message boxes)
//   popups              number of mapped override-redirect windows (open menus)
//   title ID            the window's name
//   size ID             WIDTHxHEIGHT
//   close ID            asks the window to close (WM_DELETE_WINDOW), as a window manager does
//   destroy ID          destroys the window from this client (its owner then meets X errors)
//   shot ID OUT.png     the window's pixels as a PNG
//   ink ID              number of dark pixels (text) in the window
//   drop ID FILE        drags FILE (as a file URI) onto the window's middle and drops it
//                       there (XDND); status 0 when the window took it
//   focus               id of the window holding the keyboard focus
//   clipboard           the text of the CLIPBOARD selection (what Ctrl+C copied)
//
// Exit status 0 on success, 1 when nothing was found, 2 on bad usage or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/png.h"
#include "runner/console_host.h"

// The one X connection, opened and closed by main and used by the helpers below without a check,
// so none of them may run before XOpenDisplay has succeeded. main runs a single command per
// process: the command name picks a branch, window ids given as text go through parse_id, and the
// branch sets the exit status.
static Display* dpy;

static std::string window_name(Window w)
{
    // _NET_WM_NAME (UTF-8) first, as SDL and GTK set it; WM_NAME otherwise.
    Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    // Lengths are counted in 32-bit units, so 1024 reads at most 4096 bytes of the name. A missing
    // property still returns Success, with no data, which is why both are tested.
    if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &actual, &format, &count, &after, &data) ==
            Success &&
        data) {
        // When the property has another type, the server reports that type and hands over no
        // items, so the type has to be checked before the bytes are used.
        if (actual == utf8 && format == 8)
            out.assign((const char*)data, count);
        XFree(data);
        if (!out.empty())
            return out;
    }
    XTextProperty prop;
    if (XGetWMName(dpy, w, &prop) && prop.value) {
        // nitems counts units of the given format, so it equals a byte count only for format 8.
        if (prop.format == 8)
            out.assign((const char*)prop.value, prop.nitems);
        XFree(prop.value);
    }
    return out;
}

// IsViewable requires the window and all its ancestors to be mapped. A failed attribute query
// counts as not mapped.
static bool is_mapped(Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// Takes a snapshot of the root window's direct children in the server's stacking order, bottom
// first. Callers that stop at the first match therefore get the lowest matching window. The list
// is empty when the query fails.
static std::vector<Window> top_levels(void)
{
    Window root_ret, parent;
    Window* kids = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n; i++)
            out.push_back(kids[i]);
        if (kids)
            XFree(kids);
    }
    return out;
}

static std::string window_role(Window w)
{
    XTextProperty prop;
    std::string out;
    if (XGetTextProperty(dpy, w, &prop, XInternAtom(dpy, "WM_WINDOW_ROLE", False)) && prop.value) {
        if (prop.format == 8)
            out.assign((const char*)prop.value, prop.nitems);
        XFree(prop.value);
    }
    return out;
}

static bool name_matches(Window w, const char* prefix)
{
    if (window_name(w).rfind(prefix, 0) == 0)
        return true;
    return window_role(w) == "vantle-screen" && std::string("Vantle - Screen").rfind(prefix, 0) == 0;
}

// Grabs taken by another client: ours is then refused with AlreadyGrabbed.
static int grabs_held(void)
{
    Window root = DefaultRootWindow(dpy);
    int held = 0;
    int p = XGrabPointer(dpy, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (p == AlreadyGrabbed || p == GrabFrozen) {
        printf("pointer\n");
        held++;
    } else if (p == GrabSuccess) {
        XUngrabPointer(dpy, CurrentTime);
    }
    int k = XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (k == AlreadyGrabbed || k == GrabFrozen) {
        printf("keyboard\n");
        held++;
    } else if (k == GrabSuccess) {
        XUngrabKeyboard(dpy, CurrentTime);
    }
    XSync(dpy, False);
    return held;
}

static bool is_dialog(Window w)
{
    Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, w, type, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success &&
        data) {
        const Atom* atoms = (const Atom*)data;
        for (unsigned long i = 0; i < count; i++)
            found = found || atoms[i] == dialog;
        XFree(data);
    }
    return found;
}

// Asks the CLIPBOARD's owner for its text and waits for it (5 s at most).
static bool clipboard_text(std::string* out)
{
    Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom target = XInternAtom(dpy, "VANTLE_XTOOL_CLIP", False);
    if (XGetSelectionOwner(dpy, clipboard) == None)
        return false;
    // This window is never mapped. It exists to be named as the requestor: the owner stores the
    // text in a property on it and sends SelectionNotify to it.
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(dpy, clipboard, utf8, target, w, CurrentTime);
    XFlush(dpy);
    bool ok = false;
    // 500 rounds with a 10 ms sleep make the 5 s limit. The first SelectionNotify ends the loop
    // whether or not it brought text.
    for (int waited = 0; waited < 500 && !ok; waited++) {
        XEvent ev;
        if (!XCheckTypedWindowEvent(dpy, w, SelectionNotify, &ev)) {
            struct timespec ts = {0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
            continue;
        }
        // A property of None is how an owner says that it cannot supply the requested target, here
        // UTF8_STRING.
        if (ev.xselection.property == None)
            break;
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // The limit of 1 << 20 units is 4 MiB. True deletes the property once it has been read to
        // its end.
        if (XGetWindowProperty(dpy, w, target, 0, 1 << 20, True, AnyPropertyType, &actual, &format, &count, &after,
                               &data) == Success &&
            data) {
            out->assign((const char*)data, count);
            XFree(data);
            ok = true;
        }
        break;
    }
    XDestroyWindow(dpy, w);
    return ok;
}

// Base 0 accepts the 0x form that find, dialogs and focus print as well as decimal. Text that is
// not a number gives 0.
static Window parse_id(const char* text) { return (Window)strtoul(text, nullptr, 0); }

// Reads the window through XGetImage and repacks it as three bytes a pixel, top row first, without
// row padding. The outputs are left untouched on failure. The window has to be viewable, since
// XGetImage raises an X error for an unmapped one.
static bool grab(Window w, int* width, int* height, std::vector<uint8_t>* rgb)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a))
        return false;
    XImage* img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img)
        return false;
    *width = a.width;
    *height = a.height;
    rgb->resize((size_t)a.width * a.height * 3);
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            unsigned long p = XGetPixel(img, x, y);
            uint8_t* d = &(*rgb)[((size_t)y * a.width + x) * 3];
            // The mask isolates the channel and its count of trailing zeros moves it down to bit
            // 0. With a red mask of 0xFF0000 the shift is 16, so pixel 0x3366CC gives red 0x33.
            // This relies on channels of eight bits, as narrower ones would not be stretched to
            // 0-255.
            d[0] = (uint8_t)((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
            d[1] = (uint8_t)((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
            d[2] = (uint8_t)((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
        }
    }
    XDestroyImage(img);
    return true;
}

// ---- XDND, the source side -------------------------------------------------------

static Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

// An XDND message is a ClientMessage with five 32-bit values, passed to Xlib as longs. With
// NoEventMask the server delivers it to the client that created the window, whatever events that
// client selected.
static void send_client(Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xclient.type = ClientMessage;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, to, False, NoEventMask, &ev);
    XFlush(dpy);
}

// The next event within the time left (milliseconds); false at the deadline.
static bool next_event(XEvent* ev, int* left_ms)
{
    // The caller keeps left_ms across calls, so a whole loop of calls shares one budget. Without
    // events, 250 ms are spent as slices of 100, 100 and 50.
    while (*left_ms > 0) {
        // Events may already sit in Xlib's own queue, where poll on the socket cannot see them, so
        // the queue is asked first. XPending also flushes requests that are still buffered.
        if (XPending(dpy)) {
            XNextEvent(dpy, ev);
            return true;
        }
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        int slice = *left_ms < 100 ? *left_ms : 100;
        poll(&p, 1, slice);
        *left_ms -= slice;
    }
    return false;
}

// Answers a request for the selection's contents with the URI list.
static void serve_selection(const XSelectionRequestEvent& r, const std::string& uri_list)
{
    XEvent reply;
    memset(&reply, 0, sizeof(reply));
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    // None means refusal. It stays for a target that is not offered, so the requestor still gets
    // an answer and need not wait for one.
    reply.xselection.property = None;
    if (r.target == atom("text/uri-list") || r.target == XA_STRING || r.target == atom("UTF8_STRING")) {
        // Older requestors may leave the property as None, and by convention the target's atom
        // then serves as the property name.
        Atom property = r.property != None ? r.property : r.target;
        XChangeProperty(dpy, r.requestor, property, r.target, 8, PropModeReplace, (const unsigned char*)uri_list.data(),
                        (int)uri_list.size());
        reply.xselection.property = property;
    }
    // Sent after the property is written, because the requestor reads the property as soon as this
    // event arrives.
    XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

// Plays the source side of one drag: own XdndSelection, send Enter and Position, send Drop once
// the target's status accepts, serve the data when asked, and wait for Finished. Returns main's
// exit status: 0 when the target reports success, 1 when it refuses or stays silent, 2 when the
// file or the window cannot be used.
static int xdnd_drop(Window target, const char* file)
{
    // A URI has no working directory, so the path must be absolute. realpath also fails for a file
    // that does not exist.
    char absolute[PATH_MAX];
    if (!realpath(file, absolute)) {
        fprintf(stderr, "vantle-xtool: no such file %s\n", file);
        return 2;
    }
    // file:// and the path, with everything but unreserved characters and '/' escaped.
    std::string uri = "file://";
    // Works byte by byte, so a UTF-8 character becomes several escapes: a space gives %20 and é
    // gives %C3%A9. The loop stops at the terminating zero, which strchr would otherwise count as
    // a match.
    for (const char* p = absolute; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (isalnum(c) || strchr("/-._~", c))
            uri += (char)c;
        else {
            char esc[4];
            snprintf(esc, sizeof(esc), "%%%02X", c);
            uri += esc;
        }
    }
    // The text/uri-list format ends each line with CR LF, even when there is just one.
    std::string uri_list = uri + "\r\n";

    Window root = DefaultRootWindow(dpy);
    Window source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    // Must come before the property change below, whose PropertyNotify carries the server's time.
    XSelectInput(dpy, source, PropertyChangeMask);
    // A server time stamp for the selection and the drop.
    XChangeProperty(dpy, source, atom("VANTLE_XTOOL_TIME"), XA_STRING, 8, PropModeReplace, (const unsigned char*)"", 0);
    XEvent ev;
    Time now = CurrentTime;
    int left = 10000;
    while (next_event(&ev, &left))
        if (ev.type == PropertyNotify) {
            now = ev.xproperty.time;
            break;
        }
    // Ownership comes before the first message because the target may ask for the data as soon as
    // it hears of the drag. If no PropertyNotify came, now is still CurrentTime.
    XSetSelectionOwner(dpy, atom("XdndSelection"), source, now);

    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, target, &a))
        return 2;
    int x, y;
    Window child;
    // XdndPosition carries root coordinates, so the window's middle is translated from its own.
    XTranslateCoordinates(dpy, target, root, a.width / 2, a.height / 2, &x, &y, &child);

    Atom uri_type = atom("text/uri-list"), copy = atom("XdndActionCopy");
    // The top byte of the second value is the protocol version, 5. Its lowest bit stays clear,
    // which says that the offered types fit in the three values that follow.
    send_client(target, atom("XdndEnter"), (long)source, 5L << 24, (long)uri_type, 0, 0);
    // The position packs x into the high 16 bits and y into the low ones: 300,200 becomes
    // 0x012C00C8. Masking y keeps the sign bits of a negative y out of x.
    send_client(target, atom("XdndPosition"), (long)source, 0, ((long)x << 16) | (y & 0xFFFF), (long)now, (long)copy);
    bool accepted = false, dropped = false;
    left = 10000;
    while (next_event(&ev, &left)) {
        // The request can come before or after the drop, depending on when the target fetches the
        // data, so it is served at any point of the loop.
        if (ev.type == SelectionRequest) {
            serve_selection(ev.xselectionrequest, uri_list);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus")) {
            // Bit 0 of the second value says whether the target would accept a drop at this
            // position.
            accepted = (ev.xclient.data.l[1] & 1) != 0;
            if (!accepted) {
                // Ends the drag for the target, which otherwise would go on expecting a drop.
                send_client(target, atom("XdndLeave"), (long)source, 0, 0, 0, 0);
                fprintf(stderr, "vantle-xtool: the window does not take the drop\n");
                return 1;
            }
            // A target may send more than one status, but the drop must be sent once.
            if (!dropped) {
                send_client(target, atom("XdndDrop"), (long)source, 0, (long)now, 0, 0);
                dropped = true;
            }
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
            // From protocol version 5 on, bit 0 tells whether the target handled the drop
            // successfully.
            bool ok = (ev.xclient.data.l[1] & 1) != 0;
            if (!ok)
                fprintf(stderr, "vantle-xtool: the window refused the dropped data\n");
            return ok ? 0 : 1;
        }
    }
    fprintf(stderr, "vantle-xtool: no answer to the drop (%s)\n", accepted ? "accepted, not finished" : "no status");
    return 1;
}

// Climbs from the focus window through its parents, since toolkits may give the focus to a child
// of the top-level window. A focus of None is 0 and ends the loop at once.
static bool has_focus_inside(Window focus, Window w)
{
    // The focus window, or a parent of it, is w.
    for (Window f = focus; f && f != DefaultRootWindow(dpy);) {
        if (f == w)
            return true;
        Window root_ret, parent;
        Window* kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, f, &root_ret, &parent, &kids, &n))
            return false;
        // XQueryTree allocates the child list even though only the parent is wanted here.
        if (kids)
            XFree(kids);
        f = parent;
    }
    return false;
}

int main(int argc, char** argv)
{
    console_set_quiet(true);  // the picture code reports through the console host
    if (argc < 2) {
        fprintf(stderr,
                "usage: vantle-xtool find|grabbed|dialogs|popups|title|size|close|shot|ink|clipboard|drop|focus ...\n");
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "vantle-xtool: no display\n");
        return 2;
    }
    std::string cmd = argv[1];
    int status = 1;
    if (cmd == "find" && argc == 3) {
        for (Window w : top_levels()) {
            if (is_mapped(w) && name_matches(w, argv[2])) {
                printf("0x%lx\n", (unsigned long)w);
                status = 0;
                break;
            }
        }
    } else if (cmd == "grabbed" && argc == 2) {
        status = grabs_held() > 0 ? 0 : 1;
    } else if (cmd == "dialogs" && argc == 2) {
        for (Window w : top_levels()) {
            if (is_mapped(w) && is_dialog(w) && window_name(w).empty()) {
                printf("0x%lx\n", (unsigned long)w);
                status = 0;
            }
        }
    } else if (cmd == "popups" && argc == 2) {
        int open = 0;
        for (Window w : top_levels()) {
            XWindowAttributes a;
            open += XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && a.override_redirect;
        }
        printf("%d\n", open);
        status = 0;
    } else if (cmd == "title" && argc == 3) {
        printf("%s\n", window_name(parse_id(argv[2])).c_str());
        status = 0;
    } else if (cmd == "size" && argc == 3) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, parse_id(argv[2]), &a)) {
            printf("%dx%d\n", a.width, a.height);
            status = 0;
        }
    } else if (cmd == "close" && argc == 3) {
        Window w = parse_id(argv[2]);
        XEvent ev;
        memset(&ev, 0, sizeof(ev));
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        ev.xclient.data.l[1] = CurrentTime;
        if (XSendEvent(dpy, w, False, NoEventMask, &ev))
            status = 0;
        XSync(dpy, False);
    } else if (cmd == "destroy" && argc == 3) {
        XDestroyWindow(dpy, parse_id(argv[2]));
        XSync(dpy, False);
        status = 0;
    } else if (cmd == "shot" && argc == 4) {
        int w, h;
        std::vector<uint8_t> rgb;
        std::string error;
        if (grab(parse_id(argv[2]), &w, &h, &rgb) && png_write_rgb(argv[3], w, h, rgb.data(), &error))
            status = 0;
        else
            fprintf(stderr, "vantle-xtool: cannot capture: %s\n", error.c_str());
    } else if (cmd == "clipboard" && argc == 2) {
        std::string text;
        if (clipboard_text(&text)) {
            fwrite(text.data(), 1, text.size(), stdout);
            printf("\n");
            status = 0;
        }
    } else if (cmd == "ink" && argc == 3) {
        int w, h;
        std::vector<uint8_t> rgb;
        if (grab(parse_id(argv[2]), &w, &h, &rgb)) {
            long dark = 0;
            for (size_t i = 0; i + 2 < rgb.size(); i += 3)
                dark += (rgb[i] + rgb[i + 1] + rgb[i + 2]) < 3 * 96;
            printf("%ld\n", dark);
            status = 0;
        }
    } else if (cmd == "drop" && argc == 4) {
        status = xdnd_drop(parse_id(argv[2]), argv[3]);
    } else if (cmd == "focus" && argc == 2) {
        Window focus;
        int revert;
        XGetInputFocus(dpy, &focus, &revert);
        // The top-level window holding it.
        for (Window w : top_levels())
            if (has_focus_inside(focus, w)) {
                printf("0x%lx\n", (unsigned long)w);
                status = 0;
            }
    } else {
        fprintf(stderr, "vantle-xtool: bad arguments\n");
        status = 2;
    }
    XCloseDisplay(dpy);
    return status;
}
