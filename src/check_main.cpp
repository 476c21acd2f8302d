#include "check/checker.h"
#include "script/language.h"
#include "check/columns.h"
#include "check/measures.h"
#include "lsp/stdio_server.h"
#include "script/console.h"
#include "script/scenario.h"
#include "stage/stage.h"
#include "views/story_views.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* usage = QT_TRANSLATE_NOOP("velmora-check",
    "Usage: velmora-check [--column-unit=display|byte|utf-16] [FOLDER]\n"
    "       velmora-check --map[=LABEL] [FOLDER]\n"
    "       velmora-check --shot LINE -o FILE.png [FOLDER]\n"
    "       velmora-check --lsp    (a language server on stdin and stdout)\n"
    "\n"
    "Checks FOLDER/scenario.txt (scenario.txt in the working directory when no\n"
    "folder is given) and the pictures it names, looked up as velmora would look\n"
    "them up with FOLDER as its working directory. Nothing is played and no\n"
    "window opens.\n"
    "\n"
    "Each finding is one line on stdout, sorted by line:\n"
    "  PATH:LINE:COLUMN: error: TEXT     velmora would report a failure there\n"
    "  PATH:LINE:COLUMN: warning: TEXT   velmora passes it over, but it is seldom meant\n"
    "A summary of the counts goes to stderr. A scenario that cannot be read (missing,\n"
    "no regular file, too large, not UTF-8) is one error in the same form; with\n"
    "--map or --shot that line goes to stderr and stdout stays empty.\n"
    "\n"
    "COLUMN counts as GCC does: a wide (East Asian) character counts two, a tab\n"
    "moves to the next multiple of 8. --column-unit=byte counts UTF-8 bytes (as\n"
    "Vim's quickfix list does), --column-unit=utf-16 UTF-16 code units (as VS Code\n"
    "does), --column-unit=display the default.\n"
    "\n"
    "Exit status: 0 when there is no error (warnings allowed), 1 when there is an\n"
    "error or the scenario cannot be read, 2 when the command line is wrong (an\n"
    "unknown option, an option given twice, a FOLDER that is a file).\n"
    "\n"
    "--map prints the story map in Graphviz DOT on stdout, to be drawn with\n"
    "  velmora-check --map | dot -Tsvg > map.svg\n"
    "the start, each scene (a label line and the lines below it up to the next\n"
    "label), each #end a play reaches; jumps, choices with their captions and\n"
    "falling through into the next label. Scenes no play reaches are grey and\n"
    "dashed, labels that are missing and choices that fail are red. --map=LABEL\n"
    "draws only what lies within two steps of that label. The counts go to\n"
    "stderr and the exit status is that of a check.\n"
    "\n"
    "--shot LINE -o FILE.png writes the 900x460 window as velmora shows it once\n"
    "the step that stops at LINE (a text line, a #branch line marked n, #end)\n"
    "has run, reached from the top with the fewest presses. A line no play\n"
    "stops at is one line on stderr and exit status 1. No display is needed.\n"
    "\n"
    "Findings, a map or a picture that cannot be written whole (a full disk)\n"
    "give one line on stderr and exit status 1; a picture file is replaced only\n"
    "once the new one is whole.\n");

void write(std::FILE* to, const QString& text) { velmora::write_text(to, text.toUtf8()); }

// A command line that the checker cannot follow is no finding about the
// script: one line that names the argument at fault, and a status apart.
constexpr int usage_status = 2;

int usage_error(const QString& what)
{
    write(stderr, QStringLiteral("velmora-check: %1\n").arg(what));
    return usage_status;
}

// Where the first of the options that stand alone ("--lsp", "--help", "-h")
// is among the arguments, -1 when none is given.
qsizetype alone_at(const QStringList& args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--lsp") || args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h"))
            return i;
    }
    return -1;
}

int write_usage()
{
    // A reader that went away (`| head`) took what it wanted; a full disk took nothing.
    if (!velmora::write_text(stdout, velmora::translate("velmora-check", usage).toUtf8()) && errno != EPIPE) {
        velmora::write_text(stderr, QStringLiteral("velmora-check: %1\n")
                                        .arg(velmora::translate("velmora-check", "cannot write the usage to stdout: %1")
                                                 .arg(QString::fromLocal8Bit(std::strerror(errno))))
                                        .toUtf8());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

std::optional<velmora::column_unit> column_unit_named(const QString& name)
{
    if (name == QLatin1String("display"))
        return velmora::column_unit::display;
    if (name == QLatin1String("byte"))
        return velmora::column_unit::byte;
    if (name == QLatin1String("utf-16"))
        return velmora::column_unit::utf16;
    return std::nullopt;
}

// Prints findings as they come, and then the summary.
class finding_printer {
public:
    finding_printer(const QString& path, const velmora::scenario* script, velmora::column_unit unit)
        : path_(path), path_bytes_(path.toUtf8()), script_(script), unit_(unit)
    {
        out_.reserve(1 << 16);
    }

    void print(velmora::finding&& f)
    {
        (f.kind == velmora::severity::error ? errors_ : warnings_) += 1;
        if (script_ && f.line <= script_->size())
            f.column = velmora::column_in(script_->line(f.line - 1), f.column, unit_);
        velmora::append_finding(out_, path_bytes_, f);
        out_ += '\n';
        // Written out in pieces as it grows, so that the text of a script with
        // findings on every few lines is never held whole.
        if (out_.size() >= (1 << 16) - 512)
            flush();
    }

    // Gives the exit status. Findings that could not be written (a full
    // disk) are a failure; a reader that went away (`| head`) took what it
    // wanted, and the status stays the check's.
    int finish()
    {
        flush();
        if (std::fflush(stdout) != 0 && write_error_ == 0)
            write_error_ = errno;
        if (write_error_ != 0 && write_error_ != EPIPE) {
            write(stderr, QStringLiteral("velmora-check: %1\n")
                              .arg(velmora::translate("velmora-check", "cannot write the findings to stdout: %1")
                                       .arg(QString::fromLocal8Bit(std::strerror(write_error_)))));
            return EXIT_FAILURE;
        }
        write(stderr, velmora::count_summary(path_, errors_, warnings_) + QLatin1Char('\n'));
        return errors_ > 0 ? EXIT_FAILURE : EXIT_SUCCESS;
    }

private:
    void flush()
    {
        if (!velmora::write_text(stdout, out_) && write_error_ == 0)
            write_error_ = errno;
        out_.resize(0);
    }

    QString path_;
    QByteArray path_bytes_;
    const velmora::scenario* script_;
    velmora::column_unit unit_;
    QByteArray out_;
    int errors_ = 0;
    int warnings_ = 0;
    int write_error_ = 0; // errno of the first write to stdout that failed
};

} // namespace

int main(int argc, char* argv[])
{
#ifdef _WIN32
    // A line ends in "\n" as on every system, also in a file or a pipe: the
    // C library would write "\r\n" in text mode.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#else
    // Whatever reads the output may go away first (`velmora-check | head`):
    // a write that fails is dropped, and the exit status stays the check's.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // The toolkit's own notes about its set-up are no findings; stderr keeps
    // the summary, and a language server's log only what went wrong.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            write(stderr, message + QLatin1Char('\n'));
    });
    velmora::use_language();
    const QStringList args = velmora::program_arguments(argc, argv);
    // A server or the usage is all that is done then: another argument
    // beside it would be passed over.
    if (const qsizetype alone = alone_at(args); alone >= 0) {
        if (args.size() > 1)
            return usage_error(velmora::translate("velmora-check", "unexpected argument \"%1\": \"%2\" takes no other argument")
                                   .arg(args[alone == 0 ? 1 : 0], args[alone]));
        if (args[0] == QLatin1String("--lsp"))
            return velmora::lsp::run_on_stdio(argc, argv);
        return write_usage();
    }
    QString folder;
    bool has_folder = false;
    velmora::story_view_request view;
    velmora::column_unit unit = velmora::column_unit::display;
    bool unit_given = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        QString view_error;
        if (velmora::read_story_view_option(args, i, view, view_error)) {
            if (!view_error.isEmpty())
                return usage_error(view_error);
            continue;
        }
        if (arg.startsWith(QLatin1String("--column-unit="))) {
            if (unit_given)
                return usage_error(velmora::translate("velmora-check", "\"%1\" gives --column-unit a second time; give it once").arg(arg));
            unit_given = true;
            const auto named = column_unit_named(arg.section(QLatin1Char('='), 1));
            if (!named)
                return usage_error(velmora::translate("velmora-check", "unknown column unit in \"%1\"; the units are display, byte "
                                                  "and utf-16")
                                       .arg(arg));
            unit = *named;
            continue;
        }
        if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-"))
            return usage_error(velmora::translate("velmora-check", "unknown option \"%1\"; velmora-check --help lists them").arg(arg));
        if (has_folder)
            return usage_error(
                velmora::translate("velmora-check", "unexpected argument \"%1\" after the folder \"%2\"; one folder is checked at a time")
                    .arg(arg, folder));
        folder = arg;
        has_folder = true;
    }
    if (const auto fault = velmora::story_view_fault(view))
        return usage_error(*fault);
    // An empty folder name, as a script may pass it, is the working directory.
    if (folder.isEmpty())
        has_folder = false;
    // Named by mistake for the folder, scenario.txt itself would be looked
    // for inside it and called missing.
    if (has_folder && QFileInfo::exists(folder) && !QFileInfo(folder).isDir()) {
        return usage_error(velmora::translate("velmora-check", "\"%1\" is a file, not a folder; give the folder that holds %2")
                               .arg(folder, QLatin1String(velmora::scenario::file_name)));
    }

    // Text is measured with the player's font, which needs the toolkit's
    // fonts but no screen.
    velmora::choose_measuring_platform();
    int app_argc = 1;
    QApplication app(app_argc, argv);
    velmora::stage::use_default_font();

    QString path = QString::fromLatin1(velmora::scenario::file_name);
    if (has_folder)
        path = (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()) ? folder
                                                                                         : folder + QLatin1Char('/'))
            + path;

    QString error;
    auto script = velmora::scenario::load_file(path, &error, velmora::scenario::max_file_size,
                                               velmora::scenario::report_form::finding);
    if (!script) {
        const velmora::finding why = velmora::load_finding(error);
        // A view's stdout carries the view alone (the map goes on to dot):
        // the reason goes to stderr.
        if (view.type != velmora::story_view_request::kind::none) {
            write(stderr, velmora::format_finding(path, why) + QLatin1Char('\n'));
            return EXIT_FAILURE;
        }
        finding_printer printer(path, nullptr, unit);
        printer.print(velmora::finding(why));
        return printer.finish();
    }
    // Pictures are named relative to the folder the player would run in.
    if (has_folder && !QDir::setCurrent(folder)) {
        write(stderr, QStringLiteral("velmora-check: %1\n")
                          .arg(velmora::translate("velmora-check", "cannot enter the folder \"%1\"").arg(folder)));
        return EXIT_FAILURE;
    }

    velmora::text_measure text(QApplication::font());
    velmora::caption_measure captions;
    if (view.type != velmora::story_view_request::kind::none)
        return velmora::run_story_view(view, std::move(*script), path, velmora::player_tools(text, captions));
    finding_printer printer(path, &*script, unit);
    velmora::check_script_each(*script, velmora::player_tools(text, captions),
                               [&printer](velmora::finding&& f) { printer.print(std::move(f)); });
    return printer.finish();
}
