#include "check/checker.h"
#include "check/lsp_stdio.h"
#include "check/measures.h"
#include "script/scenario.h"
#include "stage/stage.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* usage =
    "Usage: velmora-check [FOLDER]\n"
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
    "A summary of the counts goes to stderr.\n"
    "\n"
    "Exit status: 0 when there is no error (warnings allowed), 1 when there is an\n"
    "error or the scenario cannot be read.\n";

void write(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::string_view(argv[1]) == "--lsp")
        return velmora::lsp::run_on_stdio(argc, argv);
    QString folder;
    bool has_folder = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(usage, stdout);
            return EXIT_SUCCESS;
        }
        if ((arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) || has_folder) {
            std::fprintf(stderr, "velmora-check: unexpected argument \"%s\"\n\n%s", argv[i], usage);
            return EXIT_FAILURE;
        }
        folder = arg;
        has_folder = true;
    }
    // An empty folder name, as a script may pass it, is the working directory.
    if (folder.isEmpty())
        has_folder = false;

    // Text is measured with the player's font, which needs the toolkit's
    // fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The toolkit's own notes about its set-up are no findings; stderr keeps the summary.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            write(stderr, message + QLatin1Char('\n'));
    });
    int app_argc = 1;
    QApplication app(app_argc, argv);
    velmora::stage::use_default_font();

    QString path = QString::fromLatin1(velmora::scenario::file_name);
    if (has_folder)
        path = (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()) ? folder
                                                                                         : folder + QLatin1Char('/'))
            + path;

    QString error;
    auto script = velmora::scenario::load_file(path, &error);
    if (!script) {
        write(stderr, error + QLatin1Char('\n'));
        return EXIT_FAILURE;
    }
    // Pictures are named relative to the folder the player would run in.
    if (has_folder && !QDir::setCurrent(folder)) {
        write(stderr, QStringLiteral("velmora-check: cannot enter the folder \"%1\"\n").arg(folder));
        return EXIT_FAILURE;
    }

    velmora::text_measure text(QApplication::font());
    velmora::caption_measure captions;
    const auto findings = velmora::check_script(*script, velmora::player_tools(text, captions));

    QByteArray out;
    int errors = 0;
    int warnings = 0;
    for (const velmora::finding& f : findings) {
        (f.kind == velmora::severity::error ? errors : warnings) += 1;
        out += velmora::format_finding(path, f).toUtf8();
        out += '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    write(stderr, QStringLiteral("%1: %2 error(s), %3 warning(s)\n").arg(path).arg(errors).arg(warnings));
    return errors > 0 ? EXIT_FAILURE : EXIT_SUCCESS;
}
