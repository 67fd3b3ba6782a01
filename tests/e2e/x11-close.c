/* x11-close: asks an X11 window to close, as a window manager's close box does.
 *
 *   x11-close WINDOW
 *
 * Sends the window the WM_PROTOCOLS client message WM_DELETE_WINDOW. Unlike `xdotool
 * windowclose`, which destroys the window behind the program's back, this lets the program run
 * its own close handling, and it needs no window manager. Fails (status 1) if the window does
 * not take part in WM_DELETE_WINDOW. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

static int takes_delete(Display* display, Window window, Atom wm_delete) {
    Atom* protocols = NULL;
    int count = 0;
    int found = 0;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) found |= protocols[i] == wm_delete;
        XFree(protocols);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("使い方: x11-close WINDOW\n", stderr);
        return 2;
    }
    char* end = NULL;
    errno = 0;
    const unsigned long window = strtoul(argv[1], &end, 0);
    if (errno || end == argv[1] || *end || window == 0) {
        fprintf(stderr, "x11-close: 「%s」はウィンドウの番号ではありません。\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fputs("x11-close: X サーバーに接続できません。\n", stderr);
        return 1;
    }
    const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (!takes_delete(display, (Window)window, wm_delete)) {
        fprintf(stderr, "x11-close: ウィンドウ 0x%lx は WM_DELETE_WINDOW を受け付けません。\n",
                window);
        XCloseDisplay(display);
        return 1;
    }
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window;
    event.xclient.message_type = wm_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)wm_delete;
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, (Window)window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
