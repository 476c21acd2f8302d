// Loads a scenario and plays it on the real stage under the offscreen platform
// with a sequence of presses on the message box and on the choice buttons.
//
// Input: the scenario's bytes, then optionally a 0xFF byte (which no UTF-8 text
// holds) followed by the presses, one byte each:
//   0x00-0x07  a right-button press on the message box, which must do nothing;
//   0x08-0x7F  a left click on the message box;
//   0x80-0xFF  a click on choice button (byte - 0x80) modulo the buttons on view,
//              or on the message box when there are none.
// At most 64 presses are made. Without the 0xFF byte the play is 64 presses that
// pick the buttons in turn.
//
// The pictures the script may name are made once, in a folder that is the
// working directory: a.png, b.gif, c.ppm (good), t.png (cut short), j.jpg (a
// format that is not read), dir.png (a folder); m.png does not exist.

#include "player/player.h"
#include "script/scenario.h"
#include "stage/message_box.h"
#include "stage/stage.h"
#include "support/session.h"

#include "picture_writer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using velmora::player;
using velmora::scenario;
using velmora::stage;

// Enough to go through a few choice groups; more only make each run slower.
constexpr int max_presses = 64;

QStringList qt_messages;

// The toolkit's warnings tell of a misuse of it by the player (a file name it
// cannot take, a painter on nothing), so each is a finding, except those about
// the fonts installed here, which the script cannot help.
void record_qt_message(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (!message.contains(QLatin1String("OpenType support missing for")))
        qt_messages.append(message);
}

[[noreturn]] void finding(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "play_fuzzer: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

void expect(bool holds, const char* what, const QString& detail = QString())
{
    if (!holds)
        finding(what, detail);
}

QImage drawn(int width, int height, QColor fill)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(image.rect());
    return image;
}

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (QImageWriter(&buffer, "jpg").write(image.convertToFormat(QImage::Format_RGB32)))
        return bytes;
    // No JPEG writer here: the start of a JPEG file is what the loader looks at.
    return QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + QByteArray(64, '\0');
}

void write_file(const QString& name, const QByteArray& bytes)
{
    if (!picture_writer::save(bytes, name))
        finding("cannot write a picture for the play folder", name);
}

void make_pictures()
{
    const QByteArray png = picture_writer::png(drawn(60, 80, Qt::darkCyan));
    write_file(QStringLiteral("a.png"), png);
    write_file(QStringLiteral("b.gif"), picture_writer::gif(drawn(50, 40, Qt::red)));
    write_file(QStringLiteral("c.ppm"), picture_writer::ppm(drawn(120, 60, Qt::blue)));
    write_file(QStringLiteral("t.png"), png.left(png.size() / 2));
    write_file(QStringLiteral("j.jpg"), jpeg(drawn(30, 30, Qt::green)));
    QDir().mkdir(QStringLiteral("dir.png"));
}

// Each report is one line that names a line of the scenario.
void check_reports(const QStringList& reports, qsizetype entries)
{
    static const QRegularExpression shape(QStringLiteral("^scenario\\.txt:(\\d+): \\S.*$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (const QString& report : reports) {
        const auto match = shape.match(report);
        expect(match.hasMatch(), "report without a line number:", report);
        // \v is every vertical space: LF, VT, FF, CR, U+0085, U+2028, U+2029.
        static const QRegularExpression breaks(QStringLiteral("[\\v\\x{0}]"));
        expect(!report.contains(breaks), "report spans more than one line:", report);
        const qint64 line = match.captured(1).toLongLong();
        expect(line >= 1 && line <= entries, "report names a line the script does not have:", report);
    }
}

void check_state(const stage& on, const player& play)
{
    expect(play.branch().size() == size_t(play.jumplabel().size()), "buttons and labels out of step");
    // A button may be hidden only where the buttons made after it cover it
    // whole: it then shows nothing and takes no click.
    const auto& buttons = play.branch();
    for (size_t i = 0; i < buttons.size(); ++i) {
        expect(buttons[i] != nullptr, "a choice button of the group is gone", QString::number(i));
        if (!buttons[i]->isHidden())
            continue;
        QRegion uncovered(buttons[i]->geometry());
        for (size_t j = i + 1; j < buttons.size() && !uncovered.isEmpty(); ++j)
            uncovered -= buttons[j]->geometry();
        expect(uncovered.isEmpty(), "a choice button is hidden where no later one covers it", QString::number(i));
    }
    // Advancing off with no button to press is only right once the play has ended.
    expect(on.advancing() || !play.branch().empty() || play.current_line() == player::ended,
           "no way on: advancing is off and no choice button is up");
    expect(on.message()->shown_lines().size() <= velmora::message_box::rows, "message box shows too many lines");
}

// What the event loop does between two presses: handles what was posted, then
// deletes the buttons that the press took away.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Paints the window as it stands, pictures and text included, into one image
// kept for the whole run.
void draw(const stage& on)
{
    static QImage target(on.window()->size(), QImage::Format_ARGB32_Premultiplied);
    on.window()->render(&target);
}

void press(fixtures::session& play, unsigned char code)
{
    const qsizetype line_before = play.player.current_line();
    const QString text_before = play.text();
    const bool advancing = play.stage.advancing();
    const size_t buttons = play.player.branch().size();

    if (code >= 0x80 && buttons > 0) {
        play.press_choice(size_t(code - 0x80) % buttons);
    } else if (code < 0x08) {
        play.press(Qt::RightButton);
        expect(play.player.current_line() == line_before && play.text() == text_before,
               "a right-button press changed the play");
    } else {
        play.press(Qt::LeftButton);
        if (!advancing) {
            expect(play.player.current_line() == line_before && play.text() == text_before,
                   "a press while advancing is off changed the play");
        }
    }
    settle();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // Never destroyed: the toolkit's own teardown at exit is not what is fuzzed here.
    static QApplication* const app = new QApplication(*argc, *argv);
    (void)app;
    static QTemporaryDir play_folder;
    if (!play_folder.isValid() || !QDir::setCurrent(play_folder.path()))
        finding("cannot make the play folder");
    make_pictures();
    qInstallMessageHandler(&record_qt_message);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\xff');
    QByteArray presses;
    if (split < 0) {
        for (int i = 0; i < max_presses; ++i)
            presses.append(char(0x80 + i));
    } else {
        presses = input.mid(split + 1, max_presses);
    }

    QString error;
    auto script = scenario::from_bytes(split < 0 ? input : input.left(split), &error);
    if (!script)
        return 0;
    const qsizetype entries = script->size();

    qt_messages.clear();
    QStringList reports;
    {
        fixtures::session play(std::move(*script), false);
        for (const char code : presses) {
            press(play, static_cast<unsigned char>(code));
            check_state(play.stage, play.player);
        }
        draw(play.stage);
        reports = play.take_reports();
    }
    settle();
    check_reports(reports, entries);
    expect(qt_messages.isEmpty(), "the toolkit printed a line of its own:", qt_messages.value(0));
    return 0;
}
