// close-window TITLE [SECONDS]: waits (at most SECONDS, 60 by default) for a
// window titled TITLE on $DISPLAY and asks it to close, as a window
// manager's close button does (WM_DELETE_WINDOW). Exits 0 once asked, 1
// when no such window came.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Searches depth first, a window before its children, so a client window nested inside a window
// manager's frame is found too. The name must equal `title` exactly; 0 means nothing matched or
// the tree could not be read.
Window findTitled(Display* display, Window under, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, under, &name) && name) {
        const bool found = title == name;
        XFree(name);
        if (found) return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = findTitled(display, children[i], title);
    // Xlib allocated the list, and it stays null for a window without children.
    if (children) XFree(children);
    return found;
}

void askToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read `data.l`, whose first entry names the protocol and second
    // the time.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: close-window TITLE [SECONDS]\n");
        return 2;
    }
    const std::string title = argv[1];
    // A SECONDS that atoi reads as 0 puts the end at now, so the loop below never looks and the
    // exit code is 1.
    const auto bound = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 60);
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        // Connecting afresh on each try lets an X server that is not up yet count as no window so
        // far.
        if (Display* display = XOpenDisplay(nullptr)) {
            const Window window = findTitled(display, DefaultRootWindow(display), title);
            if (window) askToClose(display, window);
            XCloseDisplay(display);
            if (window) return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "close-window: no window titled \"%s\" came\n", title.c_str());
    return 1;
}
