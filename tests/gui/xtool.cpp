// vantle-xtool: small X11 helper for the desktop program's tests.
//
//   find PREFIX         id of the first mapped top-level window whose name starts with PREFIX
//   dialogs             ids of mapped top-level dialogs without a title (the message boxes)
//   popups              number of mapped override-redirect windows (open menus)
//   title ID            the window's name
//   size ID             WIDTHxHEIGHT
//   close ID            asks the window to close (WM_DELETE_WINDOW), as a window manager does
//   destroy ID          destroys the window from this client (its owner then meets X errors)
//   shot ID OUT.png     the window's pixels as a PNG
//   ink ID              number of dark pixels (text) in the window
//   clipboard           the text of the CLIPBOARD selection (what Ctrl+C copied)
//
// Exit status 0 on success, 1 when nothing was found, 2 on bad usage or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tools/console_host.h"
#include "tools/png.h"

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
    if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &actual, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (actual == utf8 && format == 8)
            out.assign((const char*)data, count);
        XFree(data);
        if (!out.empty())
            return out;
    }
    XTextProperty prop;
    if (XGetWMName(dpy, w, &prop) && prop.value) {
        if (prop.format == 8)
            out.assign((const char*)prop.value, prop.nitems);
        XFree(prop.value);
    }
    return out;
}

static bool is_mapped(Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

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

static bool is_dialog(Window w)
{
    Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, w, type, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) ==
            Success &&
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
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(dpy, clipboard, utf8, target, w, CurrentTime);
    XFlush(dpy);
    bool ok = false;
    for (int waited = 0; waited < 500 && !ok; waited++) {
        XEvent ev;
        if (!XCheckTypedWindowEvent(dpy, w, SelectionNotify, &ev)) {
            struct timespec ts = {0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
            continue;
        }
        if (ev.xselection.property == None)
            break;
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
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

static Window parse_id(const char* text) { return (Window)strtoul(text, nullptr, 0); }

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
            d[0] = (uint8_t)((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
            d[1] = (uint8_t)((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
            d[2] = (uint8_t)((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
        }
    }
    XDestroyImage(img);
    return true;
}

int main(int argc, char** argv)
{
    console_set_quiet(true);  // the picture code reports through the console host
    if (argc < 2) {
        fprintf(stderr, "usage: vantle-xtool find|dialogs|popups|title|size|close|shot|ink|clipboard ...\n");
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
            if (is_mapped(w) && window_name(w).rfind(argv[2], 0) == 0) {
                printf("0x%lx\n", (unsigned long)w);
                status = 0;
                break;
            }
        }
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
    } else {
        fprintf(stderr, "vantle-xtool: bad arguments\n");
        status = 2;
    }
    XCloseDisplay(dpy);
    return status;
}
