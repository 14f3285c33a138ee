// Asks a top-level window to close the way a window manager does: a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW. Destroying the window instead (xdotool windowclose)
// is not what a user's close button does, and toolkits may answer it differently.
//   wm_delete_window WINDOW-ID
// Exit status: 0 sent; 1 bad use or no display; 2 the window does not take part in
// WM_DELETE_WINDOW (a window manager would have to kill the client instead).
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

bool takes_delete_window(Display* display, Window window, Atom delete_window) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0) {
        return false;
    }
    bool found = false;
    for (Atom protocol : std::span(protocols, static_cast<std::size_t>(count))) {
        found = found || protocol == delete_window;
    }
    XFree(protocols);
    return found;
}

void send_delete_window(Display* display, Window window, Atom wm_protocols, Atom delete_window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wm_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // No event mask: the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 1;
    }
    char* end = nullptr;
    const Window window = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int status = 2;
    if (takes_delete_window(display, window, delete_window)) {
        send_delete_window(display, window, wm_protocols, delete_window);
        status = 0;
    } else {
        std::fprintf(stderr, "%s: window %s does not list WM_DELETE_WINDOW\n", argv[0], argv[1]);
    }
    XCloseDisplay(display);
    return status;
}
