#include "player/player.h"
#include "script/language.h"
#include "script/report.h"
#include "script/scenario_loading.h"
#include "stage/stage.h"

#include <QApplication>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// Whether stderr leads to a console, a file or a pipe. The desktop starts a
// windowed program with none.
bool stderr_leads_somewhere()
{
    const HANDLE current = GetStdHandle(STD_ERROR_HANDLE);
    return current != nullptr && current != INVALID_HANDLE_VALUE && GetFileType(current) != FILE_TYPE_UNKNOWN;
}

// The program is built as a windowed one, so that starting it from the desktop
// opens no console window. Started from a terminal, it writes its reports to
// that terminal's console; where stderr already leads somewhere (a file, a
// pipe), it stays there.
void reach_parent_console()
{
    if (stderr_leads_somewhere())
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    SetStdHandle(STD_ERROR_HANDLE, console);
    FILE* reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stderr);
}
#endif

// Reports what keeps the play from starting. Started from the desktop, the
// program has no console, file or pipe to take the line: it shows in a
// message box then, and the program ends once that is closed.
void report_start_up_failure(const QString& line)
{
    velmora::write_report(line);
#ifdef _WIN32
    if (!stderr_leads_somewhere())
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(line.utf16()), L"Velmora",
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#endif
}

// Warnings about reaching the screen, kept back in case the toolkit then
// gives up: they say why (no display, no such plugin).
QStringList start_up_warnings;
// Set when the toolkit's X11 platform could not reach the X server while the
// application was being made: the platform warns in its own category then and
// gives up, and the toolkit's last words ("reinstalling the application may
// fix this problem") are no help.
bool x_display_unreachable = false;
bool making_application = false;

// The one line that says why there is no window: the display that DISPLAY
// names (or its absence), which is what the user can change.
QString no_display_report()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return velmora::translate("velmora", "velmora: there is no display to open the window on: DISPLAY is not set");
    return velmora::translate("velmora", "velmora: there is no display to open the window on: no display server answers at "
                          "DISPLAY \"%1\"")
        .arg(display);
}
// Messages may come from the toolkit's own threads.
std::mutex message_lock;

// Stderr carries the program's own reports only. The toolkit's debug, info,
// warning and critical messages are dropped (a critical one may only say that
// the runtime folder could not be made, which the program does not use); a
// fatal one, which ends the program, goes out with the messages about
// reaching the screen that led to it. Each message is one line.
void keep_toolkit_quiet(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const std::lock_guard<std::mutex> hold(message_lock);
    switch (type) {
    case QtWarningMsg:
    case QtCriticalMsg:
        if (making_application && context.category && qstrcmp(context.category, "qt.qpa.xcb") == 0)
            x_display_unreachable = true;
        if (context.category && QByteArray(context.category).startsWith("qt.qpa") && start_up_warnings.size() < 8)
            start_up_warnings.append(message.simplified());
        return;
    case QtFatalMsg:
        if (making_application && x_display_unreachable) {
            velmora::write_report(no_display_report());
            std::_Exit(EXIT_FAILURE);
        }
        // On Windows, with no console window, a toolkit that cannot reach
        // the screen has shown this in a message box of its own already.
        for (const QString& warning : start_up_warnings)
            velmora::write_report(warning);
        velmora::write_report(message.simplified());
        std::_Exit(EXIT_FAILURE);
    default:
        return;
    }
}

// Set while the event loop runs. The toolkit ends the program from inside
// its loop, with exit(1), only when the connection to the display breaks (the
// X server or the compositor went away), after a note of its own that stays
// off stderr with the rest; the exit then says why.
std::atomic<bool> event_loop_running{false};

void tell_if_display_lost()
{
    if (event_loop_running)
        velmora::write_report(velmora::translate("velmora", "velmora: the connection to the display was lost"));
}

} // namespace

int main(int argc, char* argv[])
{
#ifdef _WIN32
    reach_parent_console();
    // A report in a file or a pipe ends in "\n" as on every system; the C
    // library would write "\r\n" in text mode.
    _setmode(_fileno(stderr), _O_BINARY);
#else
    // A launcher or log reader may stop reading stderr while the play goes
    // on: a report that cannot be written is dropped.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef Q_OS_LINUX
    // Where the toolkit takes GTK's look (a GNOME session), GTK would load the
    // modules the session names and write a line for each one it cannot find.
    // None of them serves this program: its screen reader support is the
    // toolkit's own.
    qunsetenv("GTK_MODULES");
#endif
    qInstallMessageHandler(&keep_toolkit_quiet);
    // Before the loading thread, whose report is in the user's language.
    velmora::use_language();
    // This thread is the main thread for Qt before the loading thread touches Qt.
    QThread::currentThread();
    velmora::scenario_loading loading;

    // The program takes no options: the toolkit gets the program's name and
    // nothing else, so that words on the command line cannot restyle or
    // re-plug the window. What it needs to reach the screen comes from the
    // environment (DISPLAY and the like).
    static char fallback_name[] = "velmora";
    char* toolkit_argv[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
    int toolkit_argc = 1;
    making_application = true;
    QApplication app(toolkit_argc, toolkit_argv);
    {
        const std::lock_guard<std::mutex> hold(message_lock);
        making_application = false;
        start_up_warnings.clear();
    }

    velmora::stage stage;

    QString error;
    auto script = loading.take(&error);
    if (!script) {
        report_start_up_failure(error);
        return EXIT_FAILURE;
    }

    velmora::player player(stage, std::move(*script));
    player.start();
    stage.show();
    std::atexit(&tell_if_display_lost);
    event_loop_running = true;
    QApplication::exec();
    event_loop_running = false;
    return EXIT_SUCCESS;
}
