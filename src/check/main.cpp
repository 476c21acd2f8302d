/*
 * Turns a command line into one run of the checker and an exit status. A lone --lsp hands control
 * to the language server; otherwise the arguments are read in a loop, the scenario is loaded, and
 * either a story view or a full check runs on it. Findings, and the failure to load, leave through
 * the same report function, which converts columns and decides the status. The order in main
 * matters: the platform is chosen before the application object exists, the font is set before
 * anything is measured, and the scenario is read before the working directory changes.
 */
#include "check/checker.h"
#include "check/columns.h"
#include "check/lsp_stdio.h"
#include "check/measures.h"
#include "check/story_views.h"
#include "script/scenario.h"
#include "stage/stage.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Goes to stdout when asked for with --help, and to stderr after the message about a bad argument.
constexpr const char* usage =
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
    "no regular file, too large, not UTF-8) is one error in the same form.\n"
    "\n"
    "COLUMN counts as GCC does: a wide (East Asian) character counts two, a tab\n"
    "moves to the next multiple of 8. --column-unit=byte counts UTF-8 bytes (as\n"
    "Vim's quickfix list does), --column-unit=utf-16 UTF-16 code units (as VS Code\n"
    "does), --column-unit=display the default.\n"
    "\n"
    "Exit status: 0 when there is no error (warnings allowed), 1 when there is an\n"
    "error or the scenario cannot be read.\n"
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
    "stops at is one line on stderr and exit status 1. No display is needed.\n";

// Always UTF-8, whatever the locale, so a path with Japanese characters comes out as the same
// bytes on every system.
void write(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// Names match exactly, case included: "utf-16" is known, while "UTF-16" and an empty name give no
// value, which main treats as a usage error.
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

// Prints the findings and the summary; gives the exit status.
int report(const QString& path, const std::vector<velmora::finding>& findings, const velmora::scenario* script,
           velmora::column_unit unit)
{
    // The findings are gathered here and flushed before the summary is written, so they come first
    // when both streams share a terminal.
    QByteArray out;
    int errors = 0;
    int warnings = 0;
    // A copy of each finding, since its column is rewritten below.
    for (velmora::finding f : findings) {
        (f.kind == velmora::severity::error ? errors : warnings) += 1;
        if (script && f.line <= script->size())
            f.column = velmora::column_in(script->line(f.line - 1), f.column, unit);
        out += velmora::format_finding(path, f).toUtf8();
        out += '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    write(stderr, QStringLiteral("%1: %2 error(s), %3 warning(s)\n").arg(path).arg(errors).arg(warnings));
    // Warnings alone still count as success.
    return errors > 0 ? EXIT_FAILURE : EXIT_SUCCESS;
}

} // namespace

int main(int argc, char* argv[])
{
#ifdef _WIN32
    // A line ends in "\n" as on every system, also in a file or a pipe: the
    // C library would write "\r\n" in text mode.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // The toolkit's own notes about its set-up are no findings; stderr keeps
    // the summary, and a language server's log only what went wrong.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            write(stderr, message + QLatin1Char('\n'));
    });
    // Taken only as the sole argument, and before the QApplication below is made: run_on_stdio
    // makes its own, and a process may hold just one at a time.
    if (argc == 2 && std::string_view(argv[1]) == "--lsp")
        return velmora::lsp::run_on_stdio(argc, argv);
    QString folder;
    bool has_folder = false;
    velmora::story_view_request view;
    velmora::column_unit unit = velmora::column_unit::display;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QString view_error;
        // Tried before the other options. A true result with an empty view_error means the
        // argument was accepted; with text in it, the option was recognised but is unusable.
        if (velmora::read_story_view_option(argc, argv, i, view, view_error)) {
            if (!view_error.isEmpty()) {
                std::fprintf(stderr, "velmora-check: %s\n\n%s", qPrintable(view_error), usage);
                return EXIT_FAILURE;
            }
            continue;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(usage, stdout);
            return EXIT_SUCCESS;
        }
        if (arg.startsWith(QLatin1String("--column-unit="))) {
            // Everything after the first "=": "--column-unit=byte" gives "byte", and
            // "--column-unit=a=b" gives "a=b", which is refused.
            const auto named = column_unit_named(arg.section(QLatin1Char('='), 1));
            if (!named) {
                std::fprintf(stderr, "velmora-check: unknown column unit in \"%s\"\n\n%s", argv[i], usage);
                return EXIT_FAILURE;
            }
            unit = *named;
            continue;
        }
        // A lone "-" passes as a folder name. A second folder is refused, even when the first was
        // an empty string, because has_folder is reset only after the loop.
        if ((arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) || has_folder) {
            std::fprintf(stderr, "velmora-check: unexpected argument \"%s\"\n\n%s", argv[i], usage);
            return EXIT_FAILURE;
        }
        folder = arg;
        has_folder = true;
    }
    // Judged once all arguments are read, because it concerns the request as a whole.
    if (const auto fault = velmora::story_view_fault(view)) {
        std::fprintf(stderr, "velmora-check: %s\n\n%s", qPrintable(*fault), usage);
        return EXIT_FAILURE;
    }
    // An empty folder name, as a script may pass it, is the working directory.
    if (folder.isEmpty())
        has_folder = false;

    // Text is measured with the player's font, which needs the toolkit's
    // fonts but no screen.
    velmora::choose_measuring_platform();
    // The toolkit sees the program name only, so it takes none of the options above for its own.
    // QApplication keeps a reference to this variable, which must therefore outlive it.
    int app_argc = 1;
    QApplication app(app_argc, argv);
    velmora::stage::use_default_font();

    // Both "story" and "story/" lead to "story/scenario.txt", and the findings show the path in
    // this form.
    QString path = QString::fromLatin1(velmora::scenario::file_name);
    if (has_folder)
        path = (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()) ? folder
                                                                                         : folder + QLatin1Char('/'))
            + path;

    QString error;
    // Must come before setCurrent: a relative "story/scenario.txt" would afterwards be sought
    // inside story itself.
    auto script = velmora::scenario::load_file(path, &error);
    if (!script)
        return report(path, {velmora::load_finding(error.startsWith(path) ? error.mid(path.size()) : error)}, nullptr, unit);
    // Pictures are named relative to the folder the player would run in.
    if (has_folder && !QDir::setCurrent(folder)) {
        write(stderr, QStringLiteral("velmora-check: cannot enter the folder \"%1\"\n").arg(folder));
        return EXIT_FAILURE;
    }

    // Both measures need the application object and its font, and must outlive the tools, whose
    // callbacks hold references to them.
    velmora::text_measure text(QApplication::font());
    velmora::caption_measure captions;
    // The script is moved into the view, so this branch has to return without touching it again.
    if (view.type != velmora::story_view_request::kind::none)
        return velmora::run_story_view(view, std::move(*script), path, velmora::player_tools(text, captions));
    const auto findings = velmora::check_script(*script, velmora::player_tools(text, captions));
    return report(path, findings, &*script, unit);
}
