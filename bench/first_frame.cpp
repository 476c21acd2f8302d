// Times a program from exec to its first frame on screen and reports its peak
// memory:
//   velmora_bench_first_frame [--cwd DIR] PROGRAM [ARGS...]
// prints "first_frame_ms=T cpu_ms=C max_rss_kb=M", C the processor time of the
// whole run (user and system, all threads). With --until-exit it times a
// program that shows no window, such as a command it is compared with, from
// exec to its end, its output thrown away, and prints "exit_ms=T cpu_ms=C
// max_rss_kb=M". The first frame is the first time the
// program's mapped top-level window shows more than one colour and differs from
// what lay on the screen beneath it before the program started. The window is
// looked at when the server reports that something was drawn into it (and every
// 20 ms besides), not polled: reading a large window back over and over would
// hold the measured program back, more so the larger its window. The window is
// then asked to close (as the window manager's close button does), and the peak
// resident memory of the whole run comes from wait4().
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

int ignore_errors(Display*, XErrorEvent*) { return 0; }

double milliseconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

long window_pid(Display* display, Window window)
{
    static const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data)
            == Success
        && data && count == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// The pixel at (x, y) of a 24- or 32-bit ZPixmap image, read straight from its
// rows: XGetPixel per pixel would make each look at a large window slow enough
// to hold the measured program back.
std::uint32_t pixel_at(const XImage* image, int x, int y)
{
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, image->data + std::ptrdiff_t(y) * image->bytes_per_line + std::ptrdiff_t(x) * 4, 4);
    return pixel & 0xFFFFFF;
}

// Whether the window now shows a drawn frame: more than one colour, and not
// just what the screen showed there before the program started.
bool shows_a_frame(Display* display, Window window, const XImage* screen_before)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    const std::uint32_t first = pixel_at(image, 0, 0);
    bool several_colours = false;
    bool differs = false;
    for (int row = 0; row < attributes.height && !(several_colours && differs); ++row) {
        const int sy = y + row;
        const bool on_screen_row = sy >= 0 && sy < screen_before->height;
        for (int column = 0; column < attributes.width; ++column) {
            const std::uint32_t pixel = pixel_at(image, column, row);
            several_colours = several_colours || pixel != first;
            const int sx = x + column;
            if (on_screen_row && sx >= 0 && sx < screen_before->width)
                differs = differs || pixel != pixel_at(screen_before, sx, sy);
        }
    }
    XDestroyImage(image);
    return several_colours && differs;
}

void close_window(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

double cpu_milliseconds(const rusage& usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Waits for the child to end, killing it after `seconds`.
rusage reap(pid_t child, int seconds, int* status)
{
    rusage usage{};
    for (int waited = 0; waited < seconds * 100; ++waited) {
        if (wait4(child, status, WNOHANG, &usage) == child)
            return usage;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    wait4(child, status, 0, &usage);
    return usage;
}

} // namespace

// Runs the program to its end with its output thrown away, timed as a first
// frame is: from just before the fork.
int time_until_exit(const char* cwd, char** command)
{
    const auto start = clock_type::now();
    const pid_t child = fork();
    if (child == 0) {
        if (cwd && chdir(cwd) != 0)
            _exit(127);
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(127);
        execv(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double ms = milliseconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the program failed\n");
        return 1;
    }
    std::printf("exit_ms=%.2f cpu_ms=%.1f max_rss_kb=%ld\n", ms, cpu_milliseconds(usage), usage.ru_maxrss);
    return 0;
}

int main(int argc, char** argv)
{
    const char* cwd = nullptr;
    bool until_exit = false;
    int first = 1;
    for (;;) {
        if (argc > first + 1 && std::strcmp(argv[first], "--cwd") == 0) {
            cwd = argv[first + 1];
            first += 2;
        } else if (argc > first && std::strcmp(argv[first], "--until-exit") == 0) {
            until_exit = true;
            first += 1;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--cwd DIR] [--until-exit] PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    if (until_exit)
        return time_until_exit(cwd, argv + first);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(&ignore_errors);
    if (DefaultDepth(display, DefaultScreen(display)) < 24) {
        std::fprintf(stderr, "needs a 24-bit display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes root_attributes;
    XGetWindowAttributes(display, root, &root_attributes);
    XImage* screen_before = XGetImage(display, root, 0, 0, unsigned(root_attributes.width),
                                      unsigned(root_attributes.height), AllPlanes, ZPixmap);
    if (!screen_before || screen_before->bits_per_pixel != 32) {
        std::fprintf(stderr, "needs a display with 32-bit pixels\n");
        return 2;
    }
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = clock_type::now();
    auto last_look = start;
    const pid_t child = fork();
    if (child == 0) {
        if (cwd && chdir(cwd) != 0)
            _exit(127);
        execv(argv[first], argv + first);
        _exit(127);
    }

    int damage_event = 0;
    int damage_error = 0;
    const bool has_damage = XDamageQueryExtension(display, &damage_event, &damage_error) != 0;
    Damage damage = 0;
    bool drawn = true; // look once as soon as the window is found

    std::vector<Window> candidates;
    Window shown = 0;
    double first_frame_ms = -1;
    const int give_up_ms = 60'000;
    while (first_frame_ms < 0 && milliseconds_since(start) < give_up_ms) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root)
                candidates.push_back(event.xmap.window);
            if (has_damage && event.type == damage_event + XDamageNotify) {
                XDamageSubtract(display, damage, None, None);
                drawn = true;
            }
        }
        for (const Window window : candidates) {
            if (!shown && window_pid(display, window) == child) {
                shown = window;
                if (has_damage)
                    damage = XDamageCreate(display, shown, XDamageReportNonEmpty);
                XFlush(display);
            }
        }
        candidates.clear();
        if (shown && (drawn || !has_damage || milliseconds_since(last_look) >= 20)) {
            drawn = false;
            last_look = clock_type::now();
            if (shows_a_frame(display, shown, screen_before)) {
                first_frame_ms = milliseconds_since(start);
                break;
            }
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "the program ended before it showed a window\n");
            return 1;
        }
        if (!XPending(display)) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 1);
        }
    }
    if (damage)
        XDamageDestroy(display, damage);
    if (shown)
        close_window(display, shown);
    else
        kill(child, SIGTERM);
    int status = 0;
    const rusage usage = reap(child, 10, &status);
    XDestroyImage(screen_before);
    XCloseDisplay(display);
    if (first_frame_ms < 0) {
        std::fprintf(stderr, "no frame within %d ms\n", give_up_ms);
        return 1;
    }
    std::printf("first_frame_ms=%.2f cpu_ms=%.1f max_rss_kb=%ld\n", first_frame_ms, cpu_milliseconds(usage),
                usage.ru_maxrss);
    return 0;
}
