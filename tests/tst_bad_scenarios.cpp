// Scenario files that are broken, odd or huge: the program refuses the ones it
// cannot read with one line on stderr and a failure status, and plays the rest
// with a one-line report for each line that fails.

#include "stage/message_box.h"
#include "stage/picture_surface.h"
#include "support/fixtures.h"
#include "support/session.h"

#include "picture_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

enum class file_kind { bytes, directory, unreadable, beyond_memory };

QStringList toolkit_messages;

void record_toolkit_message(QtMsgType, const QMessageLogContext&, const QString& message)
{
    toolkit_messages.append(message);
}

// The bytes of a string literal, NULs included.
template <size_t n>
QByteArray with_nul(const char (&text)[n])
{
    return QByteArray(text, qsizetype(n) - 1);
}

QString line_prefix(qsizetype line) { return QStringLiteral("scenario.txt:%1: ").arg(line); }

// How the program ended when started in a folder.
struct program_run {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exit_code = -1;
    QString error; // what it wrote on stderr
};

// The program started in `folder` without a display, as far as `wait_ms` lets
// it run; one still running then is killed. `adjust` changes the environment
// it gets last.
program_run run_program(const QString& folder, int wait_ms,
                        const std::function<void(QProcessEnvironment&)>& adjust = {})
{
    QProcess program;
    program.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (adjust)
        adjust(environment);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELMORA_BINARY), QStringList());
    program_run run;
    run.finished = program.waitForFinished(wait_ms);
    if (!run.finished) {
        program.kill();
        program.waitForFinished();
    }
    run.status = program.exitStatus();
    run.exit_code = program.exitCode();
    run.error = QString::fromUtf8(program.readAllStandardError());
    return run;
}

} // namespace

Q_DECLARE_METATYPE(file_kind)

class tst_bad_scenarios : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refused_at_start_up_data();
    void refused_at_start_up();
    void nul_bytes_data();
    void nul_bytes();
    void no_display_data();
    void no_display();
    void unknown_platform_keeps_the_toolkit_words();
    void controls_in_reports_data();
    void controls_in_reports();
    void visible_names_in_reports_data();
    void visible_names_in_reports();
    void a_100_mb_line();
    void a_million_lines();
    void files_that_never_end_data();
    void files_that_never_end();
};

void tst_bad_scenarios::init()
{
    toolkit_messages.clear();
    qInstallMessageHandler(&record_toolkit_message);
}

void tst_bad_scenarios::cleanup()
{
    qInstallMessageHandler(nullptr);
    // Whatever else the toolkit printed would be mixed into the reports on stderr.
    QVERIFY2(toolkit_messages.isEmpty(), qPrintable(toolkit_messages.join(QLatin1Char('\n'))));
}

void tst_bad_scenarios::refused_at_start_up_data()
{
    QTest::addColumn<file_kind>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line"); // the line the report names, 0 for none
    QTest::addColumn<QString>("words"); // what the report says, where it tells more than the place

    QTest::newRow("invalid UTF-8: a continuation byte first") << file_kind::bytes
                                                             << QByteArray("\x80start\nnext\n") << 1 << QString();
    QTest::newRow("invalid UTF-8: an overlong form mid-file")
        << file_kind::bytes << QByteArray("one\ntwo\nth\xc0\xafree\nfour\n") << 3 << QString();
    QTest::newRow("invalid UTF-8: a surrogate mid-file")
        << file_kind::bytes << QByteArray("one\r\ntwo\r\n\xed\xa0\x80\r\nfour") << 3 << QString();
    QTest::newRow("invalid UTF-8: a sequence cut off by the end")
        << file_kind::bytes << QByteArray("one\ntwo\n\xe3\x81") << 3 << QString();
    QTest::newRow("invalid UTF-8: a last byte after the last break")
        << file_kind::bytes << QByteArray("one\ntwo\n\xff") << 3 << QString();
    // こんにちは in Shift-JIS, on the second line.
    QTest::newRow("Shift-JIS text") << file_kind::bytes
                                    << QByteArray("#back a.png\n\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\n#end\n")
                                    << 2 << QStringLiteral("the file seems to be saved as Shift-JIS, by its bytes, and must be saved as UTF-8");
    // #end in UTF-16 with its byte-order mark, as Notepad saved "Unicode".
    QTest::newRow("UTF-16 LE text") << file_kind::bytes << QByteArray("\xff\xfe#\0e\0n\0d\0\n\0", 12) << 1
                                    << QStringLiteral("the file is saved as UTF-16 LE, by its byte-order mark, and must be saved as UTF-8");
    QTest::newRow("a file larger than memory") << file_kind::beyond_memory << QByteArray() << 0
                                               << QStringLiteral("more than this computer's memory can hold");
    QTest::newRow("a directory named scenario.txt") << file_kind::directory << QByteArray() << 0 << QString();
    QTest::newRow("an unreadable file") << file_kind::unreadable << QByteArray("text\n") << 0 << QString();
}

void tst_bad_scenarios::refused_at_start_up()
{
    QFETCH(file_kind, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, words);

    fixtures::play_folder folder;
    const QString path = folder.file(QStringLiteral("scenario.txt"));
    if (kind == file_kind::directory) {
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("scenario.txt")));
    } else if (kind == file_kind::beyond_memory) {
        if (!fixtures::make_file_beyond_memory(path))
            QSKIP("this system makes no sparse file, or promises any amount of memory");
    } else {
        folder.write(QStringLiteral("scenario.txt"), bytes);
    }
    if (kind == file_kind::unreadable) {
#ifdef Q_OS_WIN
        QSKIP("permissions can only make a file read-only on this system");
#endif
        QVERIFY(QFile::setPermissions(path, QFile::Permissions()));
        if (QFile probe(path); probe.open(QIODevice::ReadOnly)) {
            // Permissions do not stop this user (root). On Linux a file whose
            // reading fails is at hand: the start of a process's own memory.
#ifdef Q_OS_LINUX
            probe.close();
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
#else
            QSKIP("this user can read a file without read permission");
#endif
        }
    }

    const program_run run = run_program(folder.path(), 120'000);
    QVERIFY(run.finished);

    const QString& error = run.error;
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exit_code != 0, qPrintable(error));
    QVERIFY2(error.endsWith(QLatin1Char('\n')) && error.count(QLatin1Char('\n')) == 1, qPrintable(error));
    const QString prefix = line > 0 ? line_prefix(line) : QStringLiteral("scenario.txt: ");
    QVERIFY2(error.startsWith(prefix), qPrintable(error));
    // The words after the name say why.
    if (!words.isEmpty())
        QVERIFY2(error.trimmed().endsWith(words), qPrintable(error));
    if (kind == file_kind::directory)
        QVERIFY2(error.contains(QLatin1String("directory")), qPrintable(error));
    else if (kind == file_kind::unreadable)
        QVERIFY2(error.contains(QLatin1String("cannot be read")), qPrintable(error));
}

void tst_bad_scenarios::no_display_data()
{
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: not set
    QTest::addColumn<QString>("display");  // DISPLAY; empty: not set
    QTest::addColumn<QString>("said");     // what the one line says

    QTest::newRow("DISPLAY not set") << "" << "" << "there is no display to open the window on: DISPLAY is not set";
    QTest::newRow("DISPLAY naming no server")
        << "" << ":999" << "there is no display to open the window on: no display server answers at DISPLAY \":999\"";
    QTest::newRow("X11 asked for by name") << "xcb" << ":999" << "no display server answers at DISPLAY \":999\"";
}

// Without a display the program says so in its own words, on one line; the
// toolkit's advice to reinstall the program is wrong then.
void tst_bad_scenarios::no_display()
{
#if !defined(Q_OS_UNIX) || defined(Q_OS_MACOS)
    QSKIP("the window goes to an X11 display on this system only");
#else
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, said);
    if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X999")))
        QSKIP("an X server answers at :999 here");
    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), "a\n#end\n");
    const program_run run = run_program(folder.path(), 60'000, [&](QProcessEnvironment& environment) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        if (!platform.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
    });
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.error.startsWith(QLatin1String("velmora: ")) && run.error.contains(said)
                 && run.error.count(QLatin1Char('\n')) == 1 && run.error.endsWith(QLatin1Char('\n')),
             qPrintable(run.error));
#endif
}

// A platform that is not there is no missing display: the toolkit names the
// platforms it has, which is what helps then.
void tst_bad_scenarios::unknown_platform_keeps_the_toolkit_words()
{
#if !defined(Q_OS_UNIX) || defined(Q_OS_MACOS)
    QSKIP("on this system the toolkit shows its words in a message box of its own");
#endif
    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), "a\n#end\n");
    const program_run run = run_program(folder.path(), 60'000, [](QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    });
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.error.contains(QLatin1String("no-such-platform")), qPrintable(run.error));
    QVERIFY2(!run.error.contains(QLatin1String("no display")), qPrintable(run.error));
}

void tst_bad_scenarios::nul_bytes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QList<int>>("report_lines");

    using namespace Qt::StringLiterals;
    QTest::newRow("inside a text line") << with_nul("前\0後\n#end\n") << 1 << u"前\0後"_s << QList<int>();
    QTest::newRow("a line of NULs alone, not white space")
        << with_nul("\0\0\n#end\n") << 1 << u"\0\0"_s << QList<int>();
    QTest::newRow("before a command, which makes it text")
        << with_nul("\0#end\n#end\n") << 1 << u"\0#end"_s << QList<int>();
    // a.png exists: a name cut at the NUL would show it.
    QTest::newRow("in a picture name; the next line plays on")
        << with_nul("#back a.png\0\nafter\n#end\n") << 2 << u"after"_s << QList<int>{1};
    QTest::newRow("in a label name, which still matches")
        << with_nul("#jump x\0y\nskipped\n## x\0y\nfound\n#end\n") << 1 << u"found"_s << QList<int>();
}

void tst_bad_scenarios::nul_bytes()
{
    QFETCH(QByteArray, script);
    QFETCH(int, presses);
    QFETCH(QString, shown);
    QFETCH(QList<int>, report_lines);

    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), script);
    folder.write(QStringLiteral("a.png"), picture_writer::png(fixtures::solid(20, 20, Qt::red)));
    fixtures::session p;
    for (int i = 0; i < presses; ++i)
        p.press();
    QCOMPARE(p.text(), shown);
    QVERIFY(p.stage.canvas()->pictures().empty());
    QCOMPARE(p.reports.size(), report_lines.size());
    for (qsizetype i = 0; i < report_lines.size(); ++i) {
        QVERIFY2(p.reports[i].startsWith(line_prefix(report_lines[i])), qPrintable(p.reports[i]));
        QVERIFY2(!p.reports[i].contains(QChar(0)), "a NUL in a report cuts it short on some terminals");
    }
}

void tst_bad_scenarios::controls_in_reports_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("shown"); // what the report shows of the script

    using namespace Qt::StringLiterals;
    QTest::newRow("escape sequences that clear the screen, in a picture name")
        << QByteArray("#back \x1b[2J\x1b[Hok.png\n") << u"picture \"\\u001b[2J\\u001b[Hok.png\""_s;
    QTest::newRow("escape sequences that hide the report above, in a label name")
        << QByteArray("## \x1b[1A\x1b[2K\n#jump \x1b[1A\x1b[2K\n") << u"\"## \\u001b[1A\\u001b[2K\""_s;
    QTest::newRow("DEL and C1 controls")
        << QByteArray("#putChar a\x7f\xc2\x9b\xc2\x85.png L\n") << u"\"a\\u007f\\u009b\\u0085.png\""_s;
    QTest::newRow("a tab, a bell and a NUL")
        << with_nul("#back a\tb\ac\0.png\n") << u"\"a\\tb\\u0007c\\0.png\""_s;
    // Format characters show nothing themselves, or turn the text round.
    QTest::newRow("a zero-width space after the name")
        << QByteArray("#back bg.png\xe2\x80\x8b\n") << u"picture \"bg.png\\u200b\" is not"_s;
    QTest::newRow("a right-to-left override")
        << QByteArray("#back \xe2\x80\xaegnp.gb\n") << u"\"\\u202egnp.gb\" is not"_s;
    QTest::newRow("isolates and marks")
        << QByteArray("#back \xe2\x81\xa6" "a\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c.png\n")
        << u"\"\\u2066a\\u2069\\u200e\\u200f\\u061c.png\""_s;
    QTest::newRow("a soft hyphen, a word joiner and a byte-order mark")
        << QByteArray("#back b\xc2\xadg\xe2\x81\xa0\xef\xbb\xbf.png\n") << u"\"b\\u00adg\\u2060\\ufeff.png\""_s;
    QTest::newRow("a tag character, beyond the first 65,536")
        << QByteArray("#back bg\xf3\xa0\x81\xa7.png\n") << u"\"bg\\U000e0067.png\""_s;
    QTest::newRow("zero-width joiners of an emoji")
        << QByteArray("#back \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9.png\n")
        << u"\"\U0001F468\\u200d\U0001F469.png\""_s;
}

// The script is untrusted: its control characters reach whoever reads the
// reports in a visible form, never as what a terminal acts on.
void tst_bad_scenarios::controls_in_reports()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, shown);

    fixtures::session p(script);
    p.press();
    QCOMPARE(p.reports.size(), 1);
    const QString& report = p.reports[0];
    QVERIFY2(report.startsWith(line_prefix(script.startsWith("##") ? 2 : 1)), qPrintable(report));
    QVERIFY2(report.contains(shown), qPrintable(report));
    const auto control = [](char32_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || QChar::category(c) == QChar::Other_Format;
    };
    const QList<uint> characters = report.toUcs4();
    QVERIFY2(std::none_of(characters.cbegin(), characters.cend(), control), qPrintable(report));
}

void tst_bad_scenarios::visible_names_in_reports_data()
{
    QTest::addColumn<QString>("name");
    using namespace Qt::StringLiterals;
    QTest::newRow("Japanese") << u"背景・夕焼け.png"_s;
    QTest::newRow("an emoji beyond the first 65,536") << u"\U0001F600.png"_s;
    QTest::newRow("a combining accent") << u"e\u0301te\u0301.png"_s;
    QTest::newRow("an emoji variation selector") << u"\u2764\uFE0F.png"_s;
    QTest::newRow("Arabic letters") << u"\u0635\u0648\u0631\u0629.png"_s;
    QTest::newRow("a lone surrogate's stand-in") << u"a\uFFFDb.png"_s;
}

// Names with nothing hidden in them are quoted as they are.
void tst_bad_scenarios::visible_names_in_reports()
{
    QFETCH(QString, name);
    fixtures::session p((QStringLiteral("#back ") + name + QLatin1Char('\n')).toUtf8());
    p.press();
    QCOMPARE(p.reports.size(), 1);
    QCOMPARE(p.reports[0], QStringLiteral("scenario.txt:1: picture \"%1\" is not in the working directory").arg(name));
}

void tst_bad_scenarios::a_100_mb_line()
{
    fixtures::play_folder folder;
    const QString kana = QStringLiteral("あ");
    const qsizetype characters = 100 * 1024 * 1024 / 3; // 3 bytes each in UTF-8
    folder.write(QStringLiteral("scenario.txt"), kana.repeated(characters).toUtf8());

    fixtures::session p;
    QCOMPARE(p.player.script().size(), 2);
    p.press();
    // The box lays out its five lines, broken between characters, and no more;
    // only the part of the line that they can show is decoded.
    const QStringList& lines = p.stage.message()->shown_lines();
    QCOMPARE(lines.size(), 5);
    QVERIFY(!lines.last().isEmpty());
    QVERIFY(p.text().size() >= 5 * lines.first().size());
    QVERIFY(p.text().size() < characters);
    QCOMPARE(p.text(), kana.repeated(p.text().size()));
    QVERIFY(p.reports.isEmpty());

    p.press(); // the end entry: the script has no "#end"
    QCOMPARE(p.reports.size(), 1);
    QVERIFY2(p.reports[0].startsWith(line_prefix(2)), qPrintable(p.reports[0]));
}

void tst_bad_scenarios::a_million_lines()
{
    // Line 1 jumps to the label on line 500000; half a million comment lines
    // follow it, then the text on line 1000000. One press takes all of them.
    constexpr int lines = 1'000'000;
    constexpr int label_line = 500'000;
    QByteArray bytes = "#jump middle\n";
    bytes.reserve(16 * lines);
    for (int n = 2; n < label_line; ++n)
        bytes += "skipped " + QByteArray::number(n) + '\n';
    bytes += "## middle\n";
    for (int n = label_line + 1; n < lines; ++n)
        bytes += "# comment\n";
    bytes += "the end\n";

    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), bytes);
    fixtures::session p;
    QCOMPARE(p.player.script().size(), lines + 1);
    QCOMPARE(p.player.script().find_label("middle"), std::optional<qsizetype>(label_line - 1));

    p.press();
    QCOMPARE(p.text(), QStringLiteral("the end"));
    QVERIFY2(p.reports.isEmpty(), qPrintable(p.reports.value(0)));

    p.press();
    QCOMPARE(p.reports.size(), 1);
    QVERIFY2(p.reports[0].startsWith(line_prefix(lines + 1)), qPrintable(p.reports[0]));
}

void tst_bad_scenarios::files_that_never_end_data()
{
    QTest::addColumn<bool>("pipe"); // a named pipe, else a link to /dev/zero

    QTest::newRow("a link to /dev/zero") << false;
    QTest::newRow("a named pipe that no one writes to") << true;
}

void tst_bad_scenarios::files_that_never_end()
{
#ifndef Q_OS_UNIX
    QSKIP("devices and named pipes are reached by other names on this system");
#else
    QFETCH(bool, pipe);

    fixtures::play_folder folder;
    const QString path = folder.file(QStringLiteral("scenario.txt"));
    if (pipe)
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));

    // The program must give up at once, not read or wait for ever.
    const program_run run = run_program(folder.path(), 30'000);
    QVERIFY(run.finished);

    const QString& error = run.error;
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exit_code != 0, qPrintable(error));
    QVERIFY2(error.startsWith(QLatin1String("scenario.txt: is not a regular file")), qPrintable(error));
    QVERIFY2(error.endsWith(QLatin1Char('\n')) && error.count(QLatin1Char('\n')) == 1, qPrintable(error));
#endif
}

QTEST_MAIN(tst_bad_scenarios)
#include "tst_bad_scenarios.moc"
