/*
 * Reads the pixels of an X window and sends it close requests, knowing only its id. Each call
 * opens its own display connection, which closes itself on every return path.
 */
#include "support/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x11_window {

namespace {

struct display_connection {
    Display* display = XOpenDisplay(nullptr);
    ~display_connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// Xlib's default handler ends the process on a protocol error such as a bad window id; with this
// one the failing call returns zero or null instead, which grab() turns into a null image.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

} // namespace

QImage grab(unsigned long window)
{
    display_connection x;
    if (!x.display)
        return {};
    XSetErrorHandler(&ignore_errors);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display, window, &attributes))
        return {};
    XImage* image = XGetImage(x.display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage result(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts expect 8-bit channels with red on top and blue lowest: pixel 0x336699
            // gives red 0x33, green 0x66, blue 0x99.
            row[x] = qRgb(int((pixel & image->red_mask) >> 16), int((pixel & image->green_mask) >> 8),
                          int(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return result;
}

bool request_close(unsigned long window)
{
    display_connection x;
    if (!x.display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read the data as longs: the protocol atom first, then the
    // timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. True means
    // only that the request was sent, not that the window closed.
    const bool sent = XSendEvent(x.display, window, False, NoEventMask, &event) != 0;
    XFlush(x.display);
    return sent;
}

} // namespace x11_window
