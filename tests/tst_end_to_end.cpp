// Plays scenarios with the real program on the X display named by DISPLAY,
// pressing with xdotool and reading what the window shows.
#include "support/fixtures.h"
#include "support/x11_window.h"

#include "picture_writer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <functional>
#include <optional>

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

// Every wait has a limit, so that a program that hangs fails the test instead
// of blocking the run.
constexpr auto window_limit = 15s;
// Bounds both the wait inside settle() and the polling in accessibility_session::ask_until().
// settle() takes a fresh deadline on each call, so a test that presses many times can run far
// longer than this in total.
constexpr auto settle_limit = 10s;
constexpr auto exit_limit = 10s;

// Window coordinates at which the tests sample the pictures put at L, C and R. The three points
// share y = 160 and stand 250 pixels apart, so pictures 80 to 160 pixels wide in neighbouring
// slots do not reach each other's sample point. If the program's layout moves, these points have
// to move with it.
constexpr QPoint left_slot{200, 160};
constexpr QPoint center_slot{450, 160};
constexpr QPoint right_slot{700, 160};
// Where the message box's first line lies, and a part of the box that holds
// nothing but its lines whatever the font measures.
constexpr QRect first_line{28, 284, 400, 24};
// Covers y 284 to 373, so it takes in the lines below the first as well. The demo test compares
// this whole part with the box of a script that has ended, which one line alone would not settle.
constexpr QRect box_inside{28, 284, 800, 90};
// Lies inside box_inside but below first_line, which ends at y = 307, and left of the choice
// column at x = 300. A press here therefore reaches the message box even while choice buttons are
// up.
constexpr QPoint box_press{60, 330};

// Left edge of the choice column. Rows are numbered from 1 and stand 60 pixels apart: row 1 has
// its top at 60 + 60 = 120 and row 2 at 180, so choice_press(2) gives (320, 192). The numbers are
// those written after #branch in a scenario.
constexpr int choice_x = 300;
int choice_top(int number) { return 60 + 60 * number; }
QPoint choice_press(int number) { return {choice_x + 20, choice_top(number) + 12}; }

// Runs one xdotool command to its end and tells whether it succeeded. A command that cannot start,
// takes over five seconds, crashes or exits with another code than 0 all give false. The output is
// handed over even for a non-zero exit code, but is left untouched when the command did not
// finish.
bool run_xdotool(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(5000)) {
        // kill() only asks for the end; the second wait collects the process, so that QProcess is
        // not destroyed while its child still runs.
        xdotool.kill();
        xdotool.waitForFinished();
        return false;
    }
    if (output)
        *output = xdotool.readAllStandardOutput();
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// Tells a painted window from one that is mapped but still blank, which shows a single flat
// colour. Rows are read as 32-bit pixels, so the image has to be in a 32-bit format. A null image
// counts as not painted, which keeps wait_for_window() polling.
bool has_more_than_one_colour(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != first)
                return true;
        }
    }
    return false;
}

// White paper with dark glyphs on it: what the message box shows where it holds text.
bool shows_text(const QImage& screen, QRect area)
{
    // Two conditions have to hold together, since a blank box would pass on white alone and a dark
    // picture on dark alone. For first_line, 400 by 24 = 9600 pixels, more than 4800 must be pure
    // white and more than 20 darker than grey 96. Smoothed glyph edges in between count for
    // neither. The area must lie within the screen image.
    int white = 0;
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = screen.pixel(x, y);
            if (p == qRgb(255, 255, 255))
                ++white;
            else if (qGray(p) < 96)
                ++dark;
        }
    }
    return white > area.width() * area.height() / 2 && dark > 20;
}

QColor colour_at(const QImage& screen, QPoint p) { return QColor(screen.pixel(p)); }

// The program run in a folder of its own, seen through its window.
class running_velmora {
public:
    using environment_change = std::function<void(QProcessEnvironment&)>;
    // Where the program's stderr leads: to the test, or to a pipe whose reader
    // has gone, as when a log reader quits.
    enum class stderr_to { test, closed_pipe };

    // `change`, when given, alters the environment the program gets after
    // the runtime folder and the platform have been set.
    explicit running_velmora(const QString& folder, const QStringList& arguments = {},
                             const environment_change& change = {}, stderr_to reports = stderr_to::test)
    {
        // The value -1 marks an end that was never opened; the test after start() relies on it to
        // know whether there is a write end to close.
        int closed_pipe[2] = {-1, -1};
        if (reports == stderr_to::closed_pipe) {
            if (::pipe2(closed_pipe, O_CLOEXEC) != 0) {
                fail(QStringLiteral("cannot make a pipe"));
                return;
            }
            ::close(closed_pipe[0]);
            // Runs in the child between fork and exec, after QProcess has set up its own channels,
            // so it replaces the stderr QProcess prepared. Only async-signal-safe calls such as
            // dup2 belong here. The copy made by dup2 does not carry the close-on-exec flag, so it
            // survives exec while the original descriptor is closed there. In this mode
            // report_lines() has nothing to read.
            process_.setChildProcessModifier([writer = closed_pipe[1]] { ::dup2(writer, STDERR_FILENO); });
        }
        // Qt prints a warning on stderr when the runtime folder is open to others or owned by
        // somebody else. Such a line would be counted by the tests that compare report_lines()
        // exactly, so the folder is restricted to its owner.
        QFile::setPermissions(runtime_dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A value inherited from the test's own environment, such as offscreen, would keep the
        // window off the X display where xdotool looks for it. Tests that need a given platform
        // put the variable back through `change`.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir_.path());
        // English, whatever the machine speaks, unless `change` says otherwise.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.remove(QLatin1String(name));
        // LANG has the lowest rank among the locale variables, which is why the three above are
        // removed first. It also means that `change` can choose a language by replacing LANG
        // alone, as the Japanese rows do.
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        if (change)
            change(environment);
        // Environment and working folder take effect at start(), so both have to be set before it.
        // The program gets no path to its scenario from these tests; the working folder is what
        // points it there.
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(folder);
        process_.start(QStringLiteral(VELMORA_BINARY), arguments);
        // The write end has to stay open until start() has forked, because the child copies it.
        // Afterwards the test needs it no more. The `::` is required, as the member close() hides
        // the system call of that name.
        if (closed_pipe[1] >= 0)
            ::close(closed_pipe[1]);
        // A constructor cannot return false, so the reason is stored. wait_for_window() and
        // wait_for_exit_without_window() look at it first and give false at once instead of
        // waiting for a process that never ran.
        if (!process_.waitForStarted(5000))
            fail(QStringLiteral("cannot start %1: %2").arg(QStringLiteral(VELMORA_BINARY), process_.errorString()));
    }

    // Ends the program whatever state the test left it in, so that a failed check does not leave a
    // process and its window on the display for the next test. When the test has failed, the last
    // grabbed screen is saved under the name of the test function; data rows of one function share
    // that file name.
    ~running_velmora()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        if (QTest::currentTestFailed() && !screen_.isNull()) {
            const QString path = QDir::temp().filePath(
                QStringLiteral("velmora-e2e-%1.png").arg(QString::fromLatin1(QTest::currentTestFunction())));
            if (screen_.save(path))
                qInfo("last screen saved as %s", qPrintable(path));
        }
    }

    running_velmora(const running_velmora&) = delete;
    running_velmora& operator=(const running_velmora&) = delete;

    // Why the last call that gave false failed.
    const char* why() const { return why_.constData(); }
    // Gives a reference to the member that each settle() fills anew. A caller who wants to compare
    // the picture before and after a press has to take a copy first; a reference would show the
    // later screen. The last picture stays readable after close().
    const QImage& screen() const { return screen_; }

    // Finds the window and waits until it has been painted.
    bool wait_for_window()
    {
        if (!why_.isEmpty())
            return false;
        // One deadline covers both loops below: finding the window and seeing it painted share the
        // 15 seconds. settle() then starts its own limit.
        const auto deadline = steady::now() + window_limit;
        while (!(window_ = find_window())) {
            // Tested before the deadline so that a program that quit early is reported with its
            // stderr rather than as a missing window.
            if (exited())
                return fail(QStringLiteral("velmora exited before its window showed; stderr: %1")
                                .arg(QString::fromUtf8(stderr_text())));
            if (steady::now() > deadline)
                return fail(QStringLiteral("no window titled Velmora showed"));
            // Serves as a pause of up to 20 ms that ends early if the program quits. There is no
            // running event loop here, so waiting on the QProcess is also what lets it notice the
            // exit and collect stderr.
            process_.waitForFinished(20);
        }
        // A window can be found before its first frame is drawn. Each round keeps its grab in
        // screen_, so even a failure here leaves a picture for the destructor to save.
        while (!has_more_than_one_colour(screen_ = x11_window::grab(window_))) {
            if (steady::now() > deadline)
                return fail(QStringLiteral("the window was never painted"));
            process_.waitForFinished(20);
        }
        return settle();
    }

    // A left press at window coordinates, then the state it leads to.
    bool press(QPoint at)
    {
        // Move and click go in one xdotool call, so nothing else of the test comes between them.
        // The coordinates are relative to window_, which wait_for_window() must have found before;
        // it is 0 until then.
        if (!run_xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window_),
                          QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                          QStringLiteral("1")}))
            return fail(QStringLiteral("xdotool could not press at (%1, %2)").arg(at.x()).arg(at.y()));
        // Callers may read screen() straight after a true result, because settle() has just taken
        // a picture of the state the press led to.
        return settle();
    }

    // Gives the window the keyboard focus, as a window manager does on a click.
    bool focus()
    {
        // --sync makes xdotool wait until the focus has really moved. Without it the next key()
        // could be sent while the window has no focus. The wait is still bounded by the five
        // seconds of run_xdotool().
        if (!run_xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window_)}))
            return fail(QStringLiteral("xdotool could not focus the window"));
        return settle();
    }

    // Types the keys (xdotool key names) into the focused window, then the
    // state they lead to.
    bool key(const QString& names)
    {
        // The names are split at blanks, so "space Return 5" becomes three separate keys sent 150
        // ms apart. The whole sequence has to fit into the five seconds run_xdotool() allows. The
        // window settles once after the last key, so states in between are not seen.
        if (!run_xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")}
                         + names.split(QLatin1Char(' '))))
            return fail(QStringLiteral("xdotool could not type %1").arg(names));
        return settle();
    }

    // Holds a key down long enough for it to repeat, then lets it go.
    bool hold(const QString& name)
    {
        if (!run_xdotool({QStringLiteral("keydown"), name}))
            return fail(QStringLiteral("xdotool could not hold %1").arg(name));
        // Long enough for the X server's auto-repeat to start at its usual delay, so the program
        // receives several key presses from one hold. Shorter waits would make this the same as
        // key().
        QThread::msleep(1500);
        if (!run_xdotool({QStringLiteral("keyup"), name}))
            return fail(QStringLiteral("xdotool could not let %1 go").arg(name));
        return settle();
    }

    qint64 process_id() const { return process_.processId(); }

    // Closes the window as a user does and waits for the program to end.
    bool close()
    {
        // Sends a close request instead of killing the process, so the program goes through its
        // own shutdown and its exit code can be checked. No new picture is grabbed: screen() keeps
        // the state from before the close.
        if (!x11_window::request_close(window_))
            return fail(QStringLiteral("could not ask the window to close"));
        return wait_for_exit();
    }

    // QProcess::waitForFinished() gives false for a process whose end it has already noticed. This
    // therefore has to be the call that notices it, and cannot be repeated after success.
    bool wait_for_exit()
    {
        if (!process_.waitForFinished(int(std::chrono::milliseconds(exit_limit).count())))
            return fail(QStringLiteral("velmora did not end"));
        return true;
    }

    // Waits for the program to end by itself, watching that it never shows a window.
    bool wait_for_exit_without_window()
    {
        if (!why_.isEmpty())
            return false;
        // The window is looked for in each round, not just at the end, so that one that shows for
        // a while before the program quits can be caught. A shorter appearance between two
        // searches goes unseen.
        const auto deadline = steady::now() + exit_limit;
        while (!exited()) {
            if (find_window())
                return fail(QStringLiteral("velmora showed a window"));
            if (steady::now() > deadline)
                return fail(QStringLiteral("velmora did not end"));
            process_.waitForFinished(10);
        }
        return true;
    }

    // Exit status and exit code mean something once one of the waits for the end has given true.
    // Check this one first: after a crash the exit code is not valid.
    bool exited_normally() const { return process_.exitStatus() == QProcess::NormalExit; }
    int exit_code() const { return process_.exitCode(); }

    // Gives all that the program has written to stderr so far, one entry a line. Output ending in
    // a newline splits into a last empty piece, which is dropped: "a\n" gives one line, and no
    // output gives an empty list. Blank lines elsewhere are kept and count.
    QStringList report_lines()
    {
        QStringList lines = QString::fromUtf8(stderr_text()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    // Keeps the first reason and ignores later ones, since a later failure is often just a
    // consequence. It returns false so that callers can write `return fail(...)`. Nothing clears
    // the reason, so an object that has failed once is not meant to be used further.
    bool fail(const QString& what)
    {
        if (why_.isEmpty())
            why_ = what.toUtf8();
        return false;
    }

    // QProcess::state() changes only when the object gets to handle the child's end. With no event
    // loop running, the wait of 0 ms gives it that chance without blocking.
    bool exited() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(0); }

    // Reading takes the bytes out of QProcess, so they are added to stderr_. That way the error
    // text of wait_for_window() and a later report_lines() both see the output from the start.
    const QByteArray& stderr_text()
    {
        stderr_ += process_.readAllStandardError();
        return stderr_;
    }

    // Gives the first matching window, or 0 when there is none. --all demands that process id,
    // visibility and title match together; xdotool otherwise accepts a window that meets any of
    // them. xdotool exits with a failure code when nothing matches, which also leads to 0 here, so
    // callers simply ask again.
    unsigned long find_window()
    {
        QByteArray output;
        if (!run_xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(process_.processId()),
                          QStringLiteral("--name"), QStringLiteral("^Velmora$")},
                         &output))
            return 0;
        return output.split('\n').value(0).trimmed().toULong();
    }

    // The first number in schedstat is the time spent on the CPU, in nanoseconds, fine enough to
    // show even a short burst of work. An empty value stands for a process that is gone or a file
    // that cannot be read.
    std::optional<quint64> cpu_time() const
    {
        QFile file(QStringLiteral("/proc/%1/schedstat").arg(process_.processId()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        bool ok = false;
        const quint64 nanoseconds = file.readAll().split(' ').value(0).toULongLong(&ok);
        return ok ? std::optional(nanoseconds) : std::nullopt;
    }

    // A frame that stays the same proves nothing while the program is still
    // busy, so wait first until it uses no more CPU time, then until two
    // screenshots agree.
    bool settle()
    {
        // Shared by both phases below: time spent waiting for the program to become idle is taken
        // from the time left for the picture to hold still.
        const auto deadline = steady::now() + settle_limit;
        std::optional<quint64> last = cpu_time();
        // Three equal readings in a row, 40 ms apart, count as idle. With readings 5, 5, 7, 7, 7,
        // 7 the counter goes 1, 0, 1, 2, 3: the one change starts it over.
        for (int quiet = 0; quiet < 3;) {
            if (exited())
                return fail(QStringLiteral("velmora ended unexpectedly"));
            if (steady::now() > deadline)
                return fail(QStringLiteral("velmora never became idle"));
            QThread::msleep(40);
            const std::optional<quint64> now = cpu_time();
            // The test of `now` itself matters, because two empty values compare equal. Without it
            // an unreadable schedstat would pass for an idle program; as written it holds the
            // counter at 0 until the deadline.
            quiet = now && now == last ? quiet + 1 : 0;
            last = now;
        }
        QImage previous = x11_window::grab(window_);
        for (;;) {
            QThread::msleep(30);
            screen_ = x11_window::grab(window_);
            // The null test keeps two failed grabs from counting as two equal pictures. On success
            // screen_ holds the picture that was seen twice.
            if (!screen_.isNull() && screen_ == previous)
                return true;
            if (steady::now() > deadline)
                return fail(QStringLiteral("the window kept changing"));
            previous = screen_;
        }
    }

    // Declared before process_, so it is destroyed after it: the folder stays in place until the
    // process object is gone.
    QTemporaryDir runtime_dir_;
    QProcess process_;
    // X window id found by wait_for_window(); 0 means not found. The presses, focus() and the
    // grabs in settle() all depend on it.
    unsigned long window_ = 0;
    QImage screen_;
    QByteArray stderr_;
    QByteArray why_;
};

void write_png(const fixtures::play_folder& folder, const QString& name, const QImage& image)
{
    folder.write(name, picture_writer::png(image));
}

// An X display that no server on this machine holds.
QString unused_display()
{
    // Both the socket and the lock file are checked, because either one marks a number as taken.
    // The search starts at 50 and goes up, so with X50 and X51 present it gives ":52".
    for (int number = 50;; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
}

// An Xvfb of the test's own, to be taken away under a program that uses it.
class private_display {
public:
    // Starts the server and waits for the number it chose. -displayfd 1 sends that number to
    // stdout, so a line "7" becomes the name ":7". -noreset keeps the server from resetting when
    // its last client leaves, which matters because each xdotool search connects and leaves again,
    // perhaps before the program has connected.
    private_display()
    {
        // Xvfb picks a free number and writes it once it takes connections.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1280x800x24"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        if (server_.waitForStarted(5000) && server_.waitForReadyRead(10000))
            name_ = QLatin1Char(':') + QString::fromLatin1(server_.readLine().trimmed());
    }

    ~private_display() { stop(); }

    // Empty when the server did not start.
    const QString& name() const { return name_; }

    // Waits until the process shows its window on this display.
    bool wait_for_window_of(qint64 process_id)
    {
        // Works beside running_velmora::wait_for_window(), which searches the display the test
        // itself uses and would never see this window. Here the search gets DISPLAY changed for
        // its own process, and the program is named by its process id.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name_);
        const auto deadline = steady::now() + window_limit;
        while (steady::now() < deadline) {
            QProcess search;
            search.setProcessEnvironment(environment);
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                     QString::number(process_id), QStringLiteral("--name"),
                                                     QStringLiteral("^Velmora$")});
            // A search that finds nothing exits with another code than 0 and is tried again after
            // 50 ms. One that hangs ends with its QProcess at the end of the round, so the loop
            // stays bounded.
            if (search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().isEmpty())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Ends the server, as when the X session goes away.
    void stop()
    {
        // Makes a second call harmless: the test calls stop() itself and the destructor calls it
        // again. terminate() lets the server shut down in order and remove its files; kill()
        // follows if it does not end within five seconds.
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

private:
    QProcess server_;
    QString name_;
};

// A picture, a text and a choice group: what options on the command line
// could restyle, mirror or move.
void write_choice_scene(const fixtures::play_folder& folder)
{
    write_png(folder, QStringLiteral("back.png"), fixtures::solid(900, 460, QColor(40, 60, 90)));
    // A half-transparent picture on one side makes the scene lopsided, so an option that mirrors
    // the layout changes the pixels.
    write_png(folder, QStringLiteral("left.png"), fixtures::half_transparent(100, 100, QColor(200, 60, 60)));
    folder.write_scenario(QStringLiteral("#back back.png\n"
                                         "#putChar left.png L\n"
                                         "どちらにしますか。\n"
                                         "#branch 1 こちら a -\n"
                                         "#branch 2 あちら b n\n"
                                         "## a\n"
                                         "## b\n"
                                         "#end\n"));
}

// What the window shows once the scene's choice group is up, or a null image
// with the failure recorded.
QImage choice_scene_screen(const QStringList& arguments)
{
    fixtures::play_folder folder;
    write_choice_scene(folder);
    // Lies in the program's working folder under the name that the -stylesheet row passes. If the
    // option were read, the file would be found and turn the window red; without the file the row
    // would prove nothing.
    folder.write(QStringLiteral("red.qss"), "* { background-color: #ff0000; color: #00ff00; }\n");
    running_velmora run(folder.path(), arguments);
    // The first press brings the background, the character and the text, the second the choice
    // group. The chain stops at the first call that fails, so why() belongs to that one.
    if (!run.wait_for_window() || !run.press(box_press) || !run.press(box_press) || !run.close()) {
        // QFAIL contains a plain `return;` and does not compile in a function that returns a
        // value. qFail() records the failure, and the null image tells the caller to stop.
        QTest::qFail(run.why(), __FILE__, __LINE__);
        return {};
    }
    return run.screen();
}

// A story with pictures in every slot, a choice group that reads on to a
// question, a group that waits, and an end.
void write_forked_story(const fixtures::play_folder& folder)
{
    write_png(folder, QStringLiteral("back.png"), fixtures::solid(900, 460, QColor(40, 60, 90)));
    write_png(folder, QStringLiteral("back2.png"), fixtures::solid(700, 400, QColor(90, 120, 60)));
    write_png(folder, QStringLiteral("left.png"), fixtures::half_transparent(120, 160, QColor(200, 60, 60)));
    folder.write(QStringLiteral("right.gif"), picture_writer::gif(fixtures::solid(100, 140, QColor(60, 180, 90))));
    folder.write(QStringLiteral("center.ppm"), picture_writer::ppm(fixtures::solid(90, 90, QColor(230, 200, 40))));
    folder.write_scenario(QStringLiteral("#back back.png\n"
                                         "#putChar left.png L\n"
                                         "最初の行です。\n"
                                         "#putChar right.gif R\n"
                                         "二行目です。\\n改行もあります。\n"
                                         "#branch 1 右の道 right more\n"
                                         "#branch 2 左の道 left more\n"
                                         "どちらへ行きますか？\n"
                                         "## right\n"
                                         "#back back2.png\n"
                                         "#putChar center.ppm C\n"
                                         "右に来ました。\n"
                                         "#branch 1 おわりへ fin n\n"
                                         "## left\n"
                                         "#putChar center.ppm L\n"
                                         "左に来ました。\n"
                                         "## fin\n"
                                         "#end\n"));
}

// Runs velmora-check with these arguments; its exit status, and stderr in `err`.
int run_checker(const QStringList& arguments, QByteArray* err)
{
    QProcess check;
    check.start(QStringLiteral(VELMORA_CHECK_BINARY), arguments);
    // Also false when the program cannot be started. A hang, a failed start and a crash all give
    // -1, which keeps them apart from the exit codes the checker chooses itself. In the first two
    // cases `err` is not filled.
    if (!check.waitForFinished(60000)) {
        check.kill();
        check.waitForFinished();
        return -1;
    }
    *err = check.readAllStandardError();
    return check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1;
}

// A private session bus with its own accessibility bus, and a screen
// reader's client on it (tests/support/atspi_client.py) that the test asks
// one question a line.
class accessibility_session {
public:
    // Brings up three processes in the order they need each other: the session bus, the launcher
    // that offers the accessibility bus on it, then the client. Each is confirmed ready before the
    // next starts. The first failure sets why_ and leaves the rest unstarted, so the caller has to
    // check why() before asking anything.
    accessibility_session()
    {
        QFile::setPermissions(runtime_dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ExeOwner);
        // --nofork keeps the daemon a direct child, so that the destructor can end it through
        // bus_. The address goes to stdout, where its first line also serves as the sign that the
        // bus is up.
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted(5000) || !bus_.waitForReadyRead(5000)) {
            why_ = "dbus-daemon did not start";
            return;
        }
        address_ = QString::fromUtf8(bus_.readLine().trimmed());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        // An inherited address would lead the client past this private session to the
        // accessibility bus of the desktop the tests run on.
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        // Its socket in a folder of its own, not the one shared in the home folder.
        QProcessEnvironment launcher_environment = environment;
        launcher_environment.remove(QStringLiteral("DISPLAY"));
        launcher_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir_.path());
        launcher_.setProcessEnvironment(launcher_environment);
        launcher_.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        if (!launcher_.waitForStarted(5000) || !wait_for_accessibility_bus(environment)) {
            why_ = "the accessibility bus did not start";
            return;
        }
        client_.setProcessEnvironment(environment);
        client_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VELMORA_ATSPI_CLIENT)});
        // The client speaks first: its opening line has to carry "ready" as true. Any other
        // answer, including the one read_answer() makes up when the client has quit, counts as a
        // failed start, and the client's stderr is added to the reason.
        if (!client_.waitForStarted(5000) || read_answer().value(QStringLiteral("ready")) != QJsonValue(true))
            why_ = "the screen reader's client did not start: " + client_.readAllStandardError();
    }

    ~accessibility_session()
    {
        // The launcher's bus outlives the launcher unless it is ended too.
        if (launcher_.state() != QProcess::NotRunning) {
            // Has to happen while the launcher still runs. Once it is dead its children get
            // another parent, and children_of() would no longer find them.
            for (const qint64 child : children_of(launcher_.processId()))
                ::kill(pid_t(child), SIGTERM);
        }
        // Users go before what they use: first the client, then the launcher, and the bus last.
        // Processes that a failed constructor never started are skipped by the state test.
        for (QProcess* process : {&client_, &launcher_, &bus_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    accessibility_session(const accessibility_session&) = delete;
    accessibility_session& operator=(const accessibility_session&) = delete;

    // Gives a null pointer, not an empty string, when nothing went wrong, so that `!reader.why()`
    // can be the check. running_velmora::why() differs here and never gives null.
    const char* why() const { return why_.isEmpty() ? nullptr : why_.constData(); }

    // What a program needs to be heard on this session.
    void join(QProcessEnvironment& environment) const
    {
        // To be called from the `change` function of running_velmora, before the program starts.
        // The address puts the program on the same bus as the client, and the ALWAYS_ON variable
        // makes Qt switch its accessibility support on without first being told that a screen
        // reader is present.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    }

    // Sends one line and reads one line. Nothing in an answer says which question it belongs to,
    // so questions must be asked strictly in turn, and a question may not contain a newline.
    QJsonObject ask(const QString& question)
    {
        client_.write(question.toUtf8() + '\n');
        return read_answer();
    }

    // Asks until the answer's `key` is `expected` or the time is up; the last answer.
    QJsonObject ask_until(const QString& question, const QString& key, const QJsonValue& expected)
    {
        // The client's view of the program follows the window with a delay, so a single question
        // right after a press might still get the old state. Returning the last answer even when
        // time is up lets the caller's QCOMPARE print what was really there.
        const auto deadline = steady::now() + settle_limit;
        QJsonObject answer;
        while (steady::now() < deadline) {
            answer = ask(question);
            if (answer.value(key) == expected)
                break;
            QThread::msleep(100);
        }
        return answer;
    }

private:
    // The processes whose parent is `parent`.
    static QList<qint64> children_of(qint64 parent)
    {
        QList<qint64> children;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool is_process = false;
            const qint64 pid = entry.toLongLong(&is_process);
            // /proc also holds folders that are not processes; those whose name is not a number
            // are passed over. A process that ends between the listing and the open just fails to
            // open and is skipped too.
            if (!is_process)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold spaces, not ")".
            const QByteArray line = stat.readAll();
            // Cutting behind the last ")" avoids miscounting when the name holds blanks. From "812
            // (my prog) S 77 ..." this leaves "S 77 ...", so entry 0 is the state and entry 1 the
            // parent, 77.
            const QList<QByteArray> after_name = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (after_name.size() > 1 && after_name[1].toLongLong() == parent)
                children.append(pid);
        }
        return children;
    }

    // The launcher's start says nothing about when its service is reachable, so the bus is asked
    // until the name has an owner. NameHasOwner merely looks and does not start a service itself,
    // so a yes means that the name is really held.
    bool wait_for_accessibility_bus(const QProcessEnvironment& environment)
    {
        const auto deadline = steady::now() + window_limit;
        while (steady::now() < deadline) {
            QProcess ask;
            ask.setProcessEnvironment(environment);
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                       QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.a11y.Bus")});
            if (ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true"))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Waits for a whole line and parses it. It never fails outright: a client that is gone or
    // silent gives an object with just "why", and a line that is no JSON object gives an empty
    // one. Either way the value a caller looks for is missing, and its comparison fails.
    QJsonObject read_answer()
    {
        const auto deadline = steady::now() + window_limit;
        // The buffer is looked at before the client's state, so a line it wrote just before
        // quitting is still delivered.
        while (!client_.canReadLine()) {
            if (steady::now() > deadline || client_.state() == QProcess::NotRunning)
                return {{QStringLiteral("why"), QStringLiteral("the client gave no answer")}};
            client_.waitForReadyRead(100);
        }
        return QJsonDocument::fromJson(client_.readLine()).object();
    }

    QTemporaryDir runtime_dir_;
    QProcess bus_;
    QProcess launcher_;
    QProcess client_;
    QString address_;
    QByteArray why_;
};

} // namespace

// Qt Test calls the private slots in the order declared here and pairs a slot with the one of the
// same name ending in _data, running it once for each row. The tests share no members: each builds
// its folder and starts its own program. The helpers give false with a reason, which QVERIFY2
// prints through why().
class tst_end_to_end : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pictures_in_every_slot();
    void missing_picture_is_reported_and_play_goes_on();
    void reports_nobody_reads_are_dropped();
    void start_up_failure_ends_without_a_window_data();
    void start_up_failure_ends_without_a_window();
    void jump_and_choice();
    void demo_plays_to_its_end();
    void stderr_holds_only_reports_data();
    void stderr_holds_only_reports();
    void no_display_is_told_before_failing();
    void lost_display_is_told();
    void command_line_is_not_read_data();
    void command_line_is_not_read();
    void shot_shows_what_presses_show_data();
    void shot_shows_what_presses_show();

    void keyboard_play();
    void screen_reader_reads_and_presses();
};

void tst_end_to_end::initTestCase()
{
    // A failure in initTestCase() keeps the other tests from running. A machine without a display,
    // xdotool or the built program thus gets one clear message instead of a timeout from each
    // test.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QFAIL("DISPLAY is not set: these tests drive the real program on an X display (Xvfb will do)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QFAIL("xdotool is not installed: it presses the mouse for these tests");
    QVERIFY2(QFile::exists(QStringLiteral(VELMORA_BINARY)), "the velmora program has not been built");
}

void tst_end_to_end::pictures_in_every_slot()
{
    const QColor back_colour(30, 90, 160);
    const QColor left_colour(220, 40, 40);
    const QColor right_colour(40, 180, 60);
    const QColor center_colour(240, 200, 20);

    fixtures::play_folder folder;
    // Smaller than the surface, so that its edge shows where it ends.
    write_png(folder, QStringLiteral("back.png"), fixtures::solid(800, 400, back_colour));
    write_png(folder, QStringLiteral("left.png"), fixtures::half_transparent(100, 100, left_colour));
    folder.write(QStringLiteral("right.gif"), picture_writer::gif(fixtures::solid(100, 100, right_colour)));
    folder.write(QStringLiteral("center.ppm"), picture_writer::ppm(fixtures::solid(100, 100, center_colour)));
    folder.write_scenario(QStringLiteral("#back back.png\n"
                                         "#putChar left.png L\n"
                                         "#putChar right.gif R\n"
                                         "#putChar center.ppm C\n"
                                         "三人がそろいました。\n"
                                         "#end\n"));

    // Declared after the folder, so it is destroyed first: the program is ended before the folder
    // object it was started in goes. The other tests keep the same order.
    running_velmora run(folder.path());
    QVERIFY2(run.wait_for_window(), run.why());
    QVERIFY2(shows_text(run.screen(), first_line), "the start text is not in the message box");
    // copy() makes a picture of its own, which stays as it is when the next press replaces the
    // screen.
    const QImage start = run.screen().copy(first_line);
    // Sampled before a picture is up, so this is the bare surface. It is compared below with a
    // point beside the smaller background.
    const QColor empty_surface = colour_at(run.screen(), center_slot);

    QVERIFY2(run.press(box_press), run.why());
    const QImage& screen = run.screen();
    // An 800 by 400 picture centred on the 900 by 460 surface covers x 50 to 849 and y 30 to 429.
    // The points (100, 60) and (840, 420) fall inside near opposite corners, while (20, 20) falls
    // outside and has to keep the bare colour.
    QCOMPARE(colour_at(screen, {100, 60}), back_colour);
    QCOMPARE(colour_at(screen, {840, 420}), back_colour);
    QCOMPARE(colour_at(screen, {20, 20}), empty_surface);
    // The picture is opaque on its right half and clear on its left. The slot's colour 25 pixels
    // to the right and the background 25 pixels to the left show together that transparency is
    // kept and that the picture is not mirrored.
    QCOMPARE(colour_at(screen, left_slot + QPoint(25, 0)), left_colour);
    QCOMPARE(colour_at(screen, left_slot - QPoint(25, 0)), back_colour);
    QCOMPARE(colour_at(screen, right_slot), right_colour);
    QCOMPARE(colour_at(screen, center_slot), center_colour);
    QVERIFY2(shows_text(screen, first_line), "the message box shows no text");
    QVERIFY2(screen.copy(first_line) != start, "the message box still shows the start text");

    QVERIFY2(run.close(), run.why());
    QVERIFY(run.exited_normally());
    QCOMPARE(run.exit_code(), 0);
    QCOMPARE(run.report_lines(), QStringList());
}

void tst_end_to_end::missing_picture_is_reported_and_play_goes_on()
{
    const QColor back_colour(90, 40, 120);
    fixtures::play_folder folder;
    write_png(folder, QStringLiteral("back.png"), fixtures::solid(900, 460, back_colour));
    folder.write_scenario(QStringLiteral("#back back.png\n"
                                         "#putChar nowhere.png L\n"
                                         "この文は次の押しで出ます。\n"
                                         "#end\n"));

    running_velmora run(folder.path());
    QVERIFY2(run.wait_for_window(), run.why());
    const QImage start = run.screen().copy(first_line);

    // The step stops at the failing line: the background is up, the box keeps its text.
    QVERIFY2(run.press(box_press), run.why());
    QCOMPARE(colour_at(run.screen(), {100, 60}), back_colour);
    QCOMPARE(colour_at(run.screen(), left_slot), back_colour);
    // An exact match of the pixels shows that the text was not touched. Checking for some text
    // would not do, as the box shows text in both cases.
    QCOMPARE(run.screen().copy(first_line), start);

    QVERIFY2(run.press(box_press), run.why());
    QVERIFY2(shows_text(run.screen(), first_line), "the message box shows no text");
    QVERIFY2(run.screen().copy(first_line) != start, "the next press did not show the next text");

    QVERIFY2(run.close(), run.why());
    QVERIFY(run.exited_normally());
    QCOMPARE(run.exit_code(), 0);
    const QStringList reports = run.report_lines();
    // Exactly one line: the second press must go on behind the failing line and not try it, and
    // report it, again.
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].startsWith(QStringLiteral("scenario.txt:2: ")), qPrintable(reports[0]));
    QVERIFY2(reports[0].contains(QStringLiteral("nowhere.png")), qPrintable(reports[0]));
}

// As `velmora 2>&1 >/dev/null | head -n 1` once head has its line: the
// reports go nowhere, and the play goes on.
void tst_end_to_end::reports_nobody_reads_are_dropped()
{
    fixtures::play_folder folder;
    folder.write_scenario(QStringLiteral("#putChar one.png L\n"
                                         "#putChar two.png L\n"
                                         "#putChar three.png L\n"
                                         "ここまで来ました。\n"
                                         "#end\n"));

    // Writing to a pipe without a reader raises SIGPIPE or fails with EPIPE. A program that died
    // of it would be noticed in settle() after the first failing press.
    running_velmora run(folder.path(), {}, {}, running_velmora::stderr_to::closed_pipe);
    QVERIFY2(run.wait_for_window(), run.why());
    const QImage start = run.screen().copy(first_line);
    for (int failing = 0; failing < 3; ++failing)
        QVERIFY2(run.press(box_press), run.why());
    QCOMPARE(run.screen().copy(first_line), start);
    QVERIFY2(run.press(box_press), run.why());
    QVERIFY2(run.screen().copy(first_line) != start, "the press after the failing lines did not show the text");

    QVERIFY2(run.close(), run.why());
    QVERIFY(run.exited_normally());
    QCOMPARE(run.exit_code(), 0);
}

void tst_end_to_end::start_up_failure_ends_without_a_window_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("report_start");
    QTest::addColumn<QString>("words");

    const QString english = QStringLiteral("C.UTF-8");
    const QString japanese = QStringLiteral("ja_JP.UTF-8");
    QTest::newRow("invalid UTF-8 on line 3")
        << QByteArray("一行目\n二行目\n三\xff行目\n#end\n") << english << QStringLiteral("scenario.txt:3: ")
        << QStringLiteral("invalid UTF-8 at byte 4 of the line (0xff)");
    QTest::newRow("sequence cut short at the end of the file")
        << QByteArray("一行目\n#end\n\xe3\x81") << english << QStringLiteral("scenario.txt:3: ")
        << QStringLiteral("invalid UTF-8");
    // An empty scenario stands for no file: the test writes the file just when this column holds
    // something. An existing but empty file can therefore not be expressed as a row here.
    QTest::newRow("no scenario file") << QByteArray() << english << QStringLiteral("scenario.txt: ")
                                      << QStringLiteral("no such file");
    // The same reports where the user's language is Japanese.
    QTest::newRow("invalid UTF-8, in Japanese")
        << QByteArray("一行目\n二行目\n三\xff行目\n#end\n") << japanese << QStringLiteral("scenario.txt:3: ")
        << QStringLiteral("行の4バイト目が不正なUTF-8（0xff）");
    QTest::newRow("no scenario file, in Japanese") << QByteArray() << japanese << QStringLiteral("scenario.txt: ")
                                                   << QStringLiteral("作業フォルダーにこのファイルがない");
}

void tst_end_to_end::start_up_failure_ends_without_a_window()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QString, locale);
    QFETCH(QString, report_start);
    QFETCH(QString, words);

    fixtures::play_folder folder;
    if (!scenario.isEmpty())
        folder.write(QStringLiteral("scenario.txt"), scenario);

    running_velmora run(folder.path(), {}, [&](QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("LANG"), locale);
    });
    // Has to come before the checks on exit and output, as they mean nothing while the program
    // runs. It also proves that no window was seen.
    QVERIFY2(run.wait_for_exit_without_window(), run.why());
    QVERIFY(run.exited_normally());
    QVERIFY(run.exit_code() != 0);
    const QStringList reports = run.report_lines();
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].startsWith(report_start), qPrintable(reports[0]));
    QVERIFY2(reports[0].contains(words), qPrintable(reports[0]));
}

void tst_end_to_end::jump_and_choice()
{
    const QColor back_colour(70, 70, 70);
    const QColor arrived(60, 200, 200);
    const QColor skipped(250, 250, 0);
    const QColor first_choice(200, 30, 30);
    const QColor second_choice(30, 30, 220);

    fixtures::play_folder folder;
    write_png(folder, QStringLiteral("back.png"), fixtures::solid(900, 460, back_colour));
    write_png(folder, QStringLiteral("arrived.png"), fixtures::solid(80, 80, arrived));
    write_png(folder, QStringLiteral("skipped.png"), fixtures::solid(80, 80, skipped));
    write_png(folder, QStringLiteral("first.png"), fixtures::solid(80, 80, first_choice));
    write_png(folder, QStringLiteral("second.png"), fixtures::solid(80, 80, second_choice));
    folder.write_scenario(QStringLiteral("#back back.png\n"
                                         "#jump start\n"
                                         "飛ばされる文。\n"
                                         "#putChar skipped.png R\n"
                                         "## start\n"
                                         "#putChar arrived.png C\n"
                                         "着きました。\n"
                                         "#branch 1 一つ目 first y\n"
                                         "#branch 2 二つ目 second n\n"
                                         "選ぶまで出ない文。\n"
                                         "## first\n"
                                         "#putChar first.png R\n"
                                         "一つ目を選びました。\n"
                                         "#end\n"
                                         "## second\n"
                                         "#putChar second.png L\n"
                                         "二つ目を選びました。\n"
                                         "#end\n"));

    running_velmora run(folder.path());
    QVERIFY2(run.wait_for_window(), run.why());

    // One press runs past the jumped-over text to the label and the text below it.
    QVERIFY2(run.press(box_press), run.why());
    QCOMPARE(colour_at(run.screen(), center_slot), arrived);
    // The picture for the right slot stands between #jump and its label. The plain background
    // there shows that the skipped lines were not carried out, not merely that their text went by.
    QCOMPARE(colour_at(run.screen(), right_slot), back_colour);
    const QImage arrived_text = run.screen().copy(first_line);

    // Both buttons stand in their rows; the box no longer leads on.
    QVERIFY2(run.press(box_press), run.why());
    // A copy, since the comparison after the next press needs the old picture beside the new one.
    const QImage choosing = run.screen();
    QVERIFY(colour_at(choosing, choice_press(1)) != back_colour);
    QVERIFY(colour_at(choosing, choice_press(2)) != back_colour);
    QCOMPARE(choosing.copy(first_line), arrived_text);
    QVERIFY2(run.press(box_press), run.why());
    // The whole window is compared: a press on the box while the group waits may change neither
    // text, pictures nor buttons.
    QCOMPARE(run.screen(), choosing);

    QVERIFY2(run.press(choice_press(2)), run.why());
    const QImage& screen = run.screen();
    // At both button places the background is back, so the whole group was taken down and not just
    // the button pressed. The arrival picture stays, while the right slot stays empty because the
    // lines below the first label did not run.
    QCOMPARE(colour_at(screen, choice_press(1)), back_colour);
    QCOMPARE(colour_at(screen, choice_press(2)), back_colour);
    QCOMPARE(colour_at(screen, left_slot), second_choice);
    QCOMPARE(colour_at(screen, right_slot), back_colour);
    QCOMPARE(colour_at(screen, center_slot), arrived);
    QVERIFY2(screen.copy(first_line) != arrived_text, "the text below the chosen label is not shown");

    QVERIFY2(run.close(), run.why());
    QVERIFY(run.exited_normally());
    QCOMPARE(run.exit_code(), 0);
    QCOMPARE(run.report_lines(), QStringList());
}

void tst_end_to_end::demo_plays_to_its_end()
{
    const QDir demo(QStringLiteral(VELMORA_DEMO_DIR));
    if (!demo.exists(QStringLiteral("scenario.txt")))
        QSKIP("the demo has no scenario.txt yet");

    // The box as it shows "終わり", taken from a script that only ends.
    QImage end_box;
    {
        fixtures::play_folder folder;
        folder.write_scenario(QStringLiteral("#end\n"));
        running_velmora run(folder.path());
        QVERIFY2(run.wait_for_window(), run.why());
        QVERIFY2(run.press(box_press), run.why());
        // Just the box is taken, because the demo ends over pictures that this bare script does
        // not have.
        end_box = run.screen().copy(box_inside);
        QVERIFY2(run.close(), run.why());
    }

    running_velmora run(demo.path());
    QVERIFY2(run.wait_for_window(), run.why());
    // A press on the box that changes nothing means the play waits for a
    // choice or has ended; the first choice button that is up leads on.
    bool ended = false;
    // The limit of 200 keeps a demo that loops through its choices from running forever. If it is
    // used up while presses still change something, `ended` is false and the check below fails.
    for (int presses = 0; presses < 200 && !ended; ++presses) {
        const QImage before = run.screen();
        QVERIFY2(run.press(box_press), run.why());
        if (run.screen() != before)
            continue;
        // Assumes the end and lets the choices disprove it. If pressing row 2 changes the window,
        // `ended` turns false, the inner loop stops and the outer one goes back to pressing the
        // box. If none of the six rows does anything, it stays true and both loops end.
        ended = true;
        // Rows without a button are pressed as well. For rows 4 and 5 such a press lands at y 312
        // and 372, on the message box, which was just seen to change nothing.
        for (int number = 1; number <= 6 && ended; ++number) {
            QVERIFY2(run.press(choice_press(number)), run.why());
            ended = run.screen() == before;
        }
    }
    QVERIFY2(ended, "the demo never stopped leading on");
    // A play that is stuck on something other than its end also stops changing, so standing still
    // is not enough. The box has to look like that of the script that only ends.
    QVERIFY2(run.screen().copy(box_inside) == end_box, "the demo stopped before \"終わり\"");

    QVERIFY2(run.close(), run.why());
    QVERIFY(run.exited_normally());
    QCOMPARE(run.exit_code(), 0);
    QCOMPARE(run.report_lines(), QStringList());
}

void tst_end_to_end::stderr_holds_only_reports_data()
{
    // What the runtime folder variable holds: a path, or nothing to leave it unset.
    QTest::addColumn<QString>("runtime_dir");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("report");

    const QString english = QStringLiteral("C.UTF-8");
    const QString report = QStringLiteral("scenario.txt:2: picture \"nowhere.png\" is not in the working directory");
    // As root, a service or CI runs it.
    QTest::newRow("no runtime folder") << QString() << QString() << english << report;
    // As after su or sudo -u, or in a container.
    QTest::newRow("runtime folder missing") << QStringLiteral("/nonexistent/velmora-runtime") << QString() << english
                                            << report;
    // Giving a folder to another user takes root's rights, so the row exists only when the tests
    // run as root. The word "nobody" is a marker that the test replaces by the path of a folder it
    // has handed over.
    if (::geteuid() == 0)
        QTest::newRow("runtime folder of another user") << QStringLiteral("nobody") << QString() << english << report;
    // GTK loads the modules the session names, where the toolkit uses GTK's theme.
    QTest::newRow("GNOME session with a missing GTK module") << QString() << QStringLiteral("GNOME") << english
                                                             << report;
    QTest::newRow("Japanese") << QString() << QString() << QStringLiteral("ja_JP.UTF-8")
                              << QStringLiteral("scenario.txt:2: 画像「nowhere.png」が作業フォルダーにない");
}

void tst_end_to_end::stderr_holds_only_reports()
{
    QFETCH(QString, runtime_dir);
    QFETCH(QString, desktop);
    QFETCH(QString, locale);
    QFETCH(QString, report);

    fixtures::play_folder folder;
    folder.write_scenario(QStringLiteral("一行目です。\n"
                                         "#putChar nowhere.png L\n"
                                         "二行目です。\n"
                                         "#end\n"));
    QTemporaryDir others;
    if (runtime_dir == QLatin1String("nobody")) {
        // Overwriting the fetched value lets the code below treat this row like any other path.
        // `others` is declared before `run` and so outlasts the program.
        runtime_dir = others.path();
        QVERIFY(::chown(QFile::encodeName(runtime_dir).constData(), 65534, 65534) == 0);
    }
    // With every message of the toolkit switched on.
    running_velmora run(folder.path(), {}, [&](QProcessEnvironment& environment) {
        if (runtime_dir.isEmpty())
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir);
        if (!desktop.isEmpty()) {
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
            environment.insert(QStringLiteral("GTK_MODULES"), QStringLiteral("velmora-no-such-module"));
        }
        // Makes Qt as talkative as it can be, so that a message that finds its way to stderr shows
        // up as an extra line in the count below.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=true"));
        environment.insert(QStringLiteral("LANG"), locale);
    });
    QVERIFY2(run.wait_for_window(), run.why());
    for (int press = 0; press < 3; ++press)
        QVERIFY2(run.press(box_press), run.why());
    QVERIFY2(run.close(), run.why());
    QVERIFY(run.exited_normally());
    QCOMPARE(run.exit_code(), 0);
    const QStringList lines = run.report_lines();
    QVERIFY2(lines.size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines[0], report);
}

void tst_end_to_end::no_display_is_told_before_failing()
{
    fixtures::play_folder folder;
    folder.write_scenario(QStringLiteral("#end\n"));
    const QString display = unused_display();
    running_velmora run(folder.path(), {}, [&](QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    });
    QVERIFY2(run.wait_for_exit_without_window(), run.why());
    // Qt aborts when it cannot load its platform, which QProcess sees as a crash, while a program
    // may also leave with an error code. Both count as failing; a normal exit with 0 does not.
    QVERIFY(!run.exited_normally() || run.exit_code() != 0);
    const QStringList lines = run.report_lines();
    QVERIFY2(!lines.isEmpty(), "the program failed without a word");
    // The user learns which display could not be reached.
    QVERIFY2(lines.join(QLatin1Char('\n')).contains(display), qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_end_to_end::lost_display_is_told()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QFAIL("Xvfb is not installed: this test takes a display of its own away");
    fixtures::play_folder folder;
    folder.write_scenario(QStringLiteral("一行目です。\n#end\n"));
    // Declared before `run`, so that if a check fails early the program is ended first and the
    // server after it.
    private_display display;
    QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
    running_velmora run(folder.path(), {}, [&](QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    });
    // The display may be taken away only once the program is really using it. Stopped earlier,
    // this would be a failed start like in the test above. run.wait_for_window() cannot serve
    // here, as it searches the test's own display.
    QVERIFY2(display.wait_for_window_of(run.process_id()), "no window titled Velmora showed");

    display.stop();
    QVERIFY2(run.wait_for_exit(), run.why());
    QVERIFY(run.exited_normally());
    QCOMPARE(run.exit_code(), 1);
    const QStringList lines = run.report_lines();
    QVERIFY2(lines.size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines[0].startsWith(QStringLiteral("velmora: ")) && lines[0].contains(QStringLiteral("display")),
             qPrintable(lines[0]));
}

void tst_end_to_end::command_line_is_not_read_data()
{
    QTest::addColumn<QStringList>("arguments");

    // These are options that Qt takes from the command line by itself. Each would show if it were
    // read: the colours change, the layout is mirrored, the title no longer matches the search,
    // the window is not on the X display, or the widgets are drawn in another style.
    QTest::newRow("-stylesheet") << QStringList{QStringLiteral("-stylesheet"), QStringLiteral("red.qss")};
    QTest::newRow("-reverse") << QStringList{QStringLiteral("-reverse")};
    QTest::newRow("-qwindowtitle") << QStringList{QStringLiteral("-qwindowtitle"), QStringLiteral("Other")};
    QTest::newRow("-platform") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")};
    QTest::newRow("-style") << QStringList{QStringLiteral("-style"), QStringLiteral("windows")};
}

void tst_end_to_end::command_line_is_not_read()
{
    QFETCH(QStringList, arguments);

    // Made once, in the first row, and kept for the others, which saves a run of the program for
    // each. If that first run fails the image stays null, and the later rows fail on the check
    // below as well.
    static const QImage plain = choice_scene_screen({});
    QVERIFY(!plain.isNull());
    const QImage with_arguments = choice_scene_screen(arguments);
    QVERIFY(!with_arguments.isNull());
    if (with_arguments != plain) {
        // The program object inside choice_scene_screen() is gone by now, so its destructor cannot
        // save this picture. The file carries the row's name: for -reverse it is
        // velmora-e2e--reverse.png.
        const QString path = QDir::temp().filePath(QStringLiteral("velmora-e2e-%1.png").arg(QString::fromLatin1(QTest::currentDataTag())));
        with_arguments.save(path);
        QFAIL(qPrintable(QStringLiteral("the window differs from the one without options; see %1").arg(path)));
    }
}

void tst_end_to_end::keyboard_play()
{
    const QColor back_colour(50, 50, 80);
    const QColor first(200, 40, 40);
    const QColor second(40, 200, 40);
    const QColor chosen(240, 200, 20);
    const QColor once(40, 40, 220);
    const QColor twice(220, 40, 220);
    fixtures::play_folder folder;
    write_png(folder, QStringLiteral("back.png"), fixtures::solid(900, 460, back_colour));
    write_png(folder, QStringLiteral("first.png"), fixtures::solid(80, 80, first));
    write_png(folder, QStringLiteral("second.png"), fixtures::solid(80, 80, second));
    write_png(folder, QStringLiteral("chosen.png"), fixtures::solid(80, 80, chosen));
    write_png(folder, QStringLiteral("once.png"), fixtures::solid(80, 80, once));
    write_png(folder, QStringLiteral("twice.png"), fixtures::solid(80, 80, twice));
    folder.write_scenario(QStringLiteral("#back back.png\n"
                                         "一つ目。\n"
                                         "#putChar first.png L\n"
                                         "二つ目。\n"
                                         "#putChar second.png C\n"
                                         "三つ目。\n"
                                         "#branch 1 一 one -\n"
                                         "#branch 2 二 two n\n"
                                         "## one\n"
                                         "#end\n"
                                         "## two\n"
                                         "#putChar chosen.png R\n"
                                         "二を選びました。\n"
                                         "#putChar once.png L\n"
                                         "一度だけ。\n"
                                         "#putChar twice.png L\n"
                                         "二度目。\n"
                                         "#end\n"));

    running_velmora run(folder.path());
    QVERIFY2(run.wait_for_window(), run.why());
    // Keys go to whichever window has the focus, so without this call they would not reach the
    // program. The mouse tests need no such step because their presses name the window's
    // coordinates.
    QVERIFY2(run.focus(), run.why());
    QVERIFY2(run.key(QStringLiteral("space")), run.why());
    // Each key is checked by the picture it brings or does not bring. After the first text the
    // centre must still be bare, which shows that one Space did not run on to the second picture.
    QCOMPARE(colour_at(run.screen(), center_slot), back_colour);
    QVERIFY2(run.key(QStringLiteral("Return")), run.why());
    QCOMPARE(colour_at(run.screen(), left_slot), first);
    QVERIFY2(run.key(QStringLiteral("KP_Enter")), run.why());
    QCOMPARE(colour_at(run.screen(), center_slot), second);

    // The group comes up; Space, Return and a digit with no button in its row do nothing.
    QVERIFY2(run.key(QStringLiteral("space")), run.why());
    const QImage choosing = run.screen();
    QVERIFY(colour_at(choosing, choice_press(2)) != back_colour);
    // The three keys are sent in one go and the whole window is compared afterwards. Return in
    // particular must not press a button that might hold the focus.
    QVERIFY2(run.key(QStringLiteral("space Return 5")), run.why());
    QCOMPARE(run.screen(), choosing);

    // The keypad's 2 presses the button in row 2.
    QVERIFY2(run.key(QStringLiteral("KP_2")), run.why());
    QCOMPARE(colour_at(run.screen(), right_slot), chosen);
    QCOMPARE(colour_at(run.screen(), choice_press(2)), back_colour);

    // A held Space goes on once.
    QVERIFY2(run.hold(QStringLiteral("space")), run.why());
    // The two pictures behind this point both go to the left slot. One step leaves the first of
    // them there; had the key's repeats counted as presses, the second would have replaced it.
    QCOMPARE(colour_at(run.screen(), left_slot), once);

    QVERIFY2(run.close(), run.why());
    QVERIFY(run.exited_normally());
    QCOMPARE(run.report_lines(), QStringList());
}

void tst_end_to_end::screen_reader_reads_and_presses()
{
    // Declared first, so that the buses outlast the program that is connected to them.
    accessibility_session reader;
    QVERIFY2(!reader.why(), reader.why());

    fixtures::play_folder folder;
    folder.write_scenario(QStringLiteral("一つ目の文です。\n"
                                         "#branch 1 はい yes -\n"
                                         "#branch 2 A&B other -\n"
                                         "どちらにしますか。\n"
                                         "## yes\n"
                                         "#end\n"
                                         "## other\n"
                                         "A&Bを選びました。\n"
                                         "#end\n"));
    // The environment has to be changed before the program starts, since Qt looks at it then.
    // `reader` is captured by reference, which is fine because the function is called within the
    // constructor.
    running_velmora run(folder.path(), {}, [&](QProcessEnvironment& environment) { reader.join(environment); });
    QVERIFY2(run.wait_for_window(), run.why());
    QVERIFY2(run.focus(), run.why());
    const QString pid = QString::number(run.process_id());
    // Points the client at this one program by its process id. The questions that follow name no
    // program, so this has to come first.
    QCOMPARE(reader.ask(QStringLiteral("find ") + pid).value(QStringLiteral("ok")), QJsonValue(true));

    QJsonObject box = reader.ask(QStringLiteral("text"));
    QCOMPARE(box.value(QStringLiteral("text")).toString(), QStringLiteral("クリックしてスタート"));
    QCOMPARE(box.value(QStringLiteral("focused")), QJsonValue(true));
    // The client's listeners reach the program a moment after they are made.
    QThread::msleep(1000);

    QVERIFY2(run.press(box_press), run.why());
    QCOMPARE(reader.ask_until(QStringLiteral("text"), QStringLiteral("text"), QStringLiteral("一つ目の文です。"))
                 .value(QStringLiteral("text")).toString(),
             QStringLiteral("一つ目の文です。"));
    QVERIFY2(run.key(QStringLiteral("space")), run.why());
    // Waits for the text and then compares it again, so that a timeout fails with the text that
    // was there instead of a bare no.
    QCOMPARE(reader.ask_until(QStringLiteral("text"), QStringLiteral("text"), QStringLiteral("どちらにしますか。"))
                 .value(QStringLiteral("text")).toString(),
             QStringLiteral("どちらにしますか。"));

    // The buttons by their captions; the box keeps the focus while they are up.
    const QJsonArray captions{QStringLiteral("はい"), QStringLiteral("A&B")};
    QCOMPARE(reader.ask_until(QStringLiteral("buttons"), QStringLiteral("buttons"), captions)
                 .value(QStringLiteral("buttons")).toArray(),
             captions);
    // The buttons are up but the focus must not have moved to one of them: a screen reader would
    // leave the text, and Space or Return would press a button.
    QCOMPARE(reader.ask(QStringLiteral("text")).value(QStringLiteral("focused")), QJsonValue(true));
    // Qt's buttons take a single & in a caption as the mark of a shortcut key. Asking for "A&B" by
    // its full caption shows that the sign was kept, both on the button and in the name the reader
    // hears.
    QCOMPARE(reader.ask(QStringLiteral("press A&B")).value(QStringLiteral("ok")), QJsonValue(true));
    QCOMPARE(reader.ask_until(QStringLiteral("text"), QStringLiteral("text"), QStringLiteral("A&Bを選びました。"))
                 .value(QStringLiteral("text")).toString(),
             QStringLiteral("A&Bを選びました。"));
    QCOMPARE(reader.ask(QStringLiteral("buttons")).value(QStringLiteral("buttons")).toArray(), QJsonArray());

    // Each step was told as it came. The events reach the client apart from
    // the text it reads, so the last one may come a moment after.
    const QJsonArray told{QStringLiteral("一つ目の文です。"), QStringLiteral("どちらにしますか。"),
                          QStringLiteral("A&Bを選びました。")};
    // The whole list is compared, so a change told twice, out of order or left out fails. The
    // start text is not in it, as it was up before the client began to listen.
    QCOMPARE(reader.ask_until(QStringLiteral("changes"), QStringLiteral("changes"), told)
                 .value(QStringLiteral("changes")).toArray(),
             told);

    QVERIFY2(run.close(), run.why());
    QCOMPARE(run.report_lines(), QStringList());
}

// Gives the test process a QCoreApplication and no GUI of its own: the window belongs to the
// program it starts, and QImage works without a GUI application.
QTEST_GUILESS_MAIN(tst_end_to_end)
#include "tst_end_to_end.moc"

void tst_end_to_end::shot_shows_what_presses_show_data()
{
    QTest::addColumn<int>("line");
    // The presses of the fewest that reach the line: "b" on the message box, a digit on that choice.
    QTest::addColumn<QString>("presses");

    QTest::newRow("first text, over a background and a character") << 3 << "b";
    QTest::newRow("text with a line break, two characters") << 5 << "bb";
    QTest::newRow("a question under a group that reads on") << 8 << "bbb";
    QTest::newRow("after a choice, a new background") << 12 << "bbb1";
    QTest::newRow("a group that waits") << 13 << "bbb1b";
    QTest::newRow("the other choice") << 16 << "bbb2";
    QTest::newRow("the end, by the shorter way") << 18 << "bbb2b";
}

void tst_end_to_end::shot_shows_what_presses_show()
{
    QFETCH(int, line);
    QFETCH(QString, presses);

    fixtures::play_folder folder;
    write_forked_story(folder);
    const QString shot_file = folder.file(QStringLiteral("shot.png"));
    QByteArray err;
    // The checker draws the picture for the line without the play being pressed through. Its exit
    // code and empty stderr are tested before the file is loaded, so a refusal is not mistaken for
    // a wrong picture.
    QCOMPARE(run_checker({QStringLiteral("--shot"), QString::number(line), QStringLiteral("-o"), shot_file,
                          folder.path()},
                         &err),
             0);
    QCOMPARE(err, QByteArray());
    // Both pictures are brought to the same format, without transparency, so that comparing two
    // pixels compares nothing but their colours.
    const QImage shot = QImage(shot_file).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), QSize(900, 460));

    running_velmora run(folder.path());
    QVERIFY2(run.wait_for_window(), run.why());
    // The order of the characters is the order of the presses. digitValue() turns '2' into row 2,
    // and each press settles before the next is sent.
    for (const QChar press : presses)
        QVERIFY2(run.press(press == QLatin1Char('b') ? box_press : choice_press(press.digitValue())), run.why());
    const QImage screen = run.screen().convertToFormat(QImage::Format_RGB32);
    QVERIFY2(run.close(), run.why());
    // Needed before the loops: they run over the window's size and read the same positions from
    // the shot, which would lie outside a smaller picture.
    QCOMPARE(screen.size(), shot.size());

    // Glyphs may be smoothed differently on the two platforms; everything else is the same pixel for pixel.
    int differing = 0;
    int largest = 0;
    QRect where;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb a = screen.pixel(x, y);
            const QRgb b = shot.pixel(x, y);
            if (a == b)
                continue;
            ++differing;
            // Keeps the greatest distance found in a single channel. For (10, 20, 30) against (12,
            // 15, 30) the distances are 2, 5 and 0, so `largest` becomes at least 5. Together with
            // the enclosing rectangle it tells a faint shade from a misplaced picture.
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))});
            where |= QRect(x, y, 1, 1);
        }
    }
    // Printed for each row, even when the pictures agree; the rectangle is then empty and reads
    // (0, 0) to (-1, -1).
    qInfo("line %d: %d pixels differ, by at most %d in a channel, within (%d, %d) to (%d, %d)", line, differing,
          largest, where.left(), where.top(), where.right(), where.bottom());
    if (differing > 0) {
        // Saved before the comparison below, which leaves the function when it fails. The line
        // number in both names keeps the rows apart, and run.screen() still holds the last picture
        // although the program has ended.
        shot.save(QDir::temp().filePath(QStringLiteral("velmora-shot-%1.png").arg(line)));
        run.screen().save(QDir::temp().filePath(QStringLiteral("velmora-window-%1.png").arg(line)));
    }
    QCOMPARE(differing, 0);
}
