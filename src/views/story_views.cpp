#include "views/story_views.h"
#include "script/language.h"

#include "check/paths.h"
#include "script/console.h"
#include "views/line_shot.h"
#include "views/story_map.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <iterator>
#include <string_view>
#else
#include <sys/stat.h>
#endif

namespace velmora {

namespace {

void report(const QString& line) { write_text(stderr, line.toUtf8() + '\n'); }

// `shown` is the picture file's name as the system writes it (with
// backslashes on Windows), `why` the system's reason.
QString system_fault(const QString& shown, const QString& why)
{
    //: %1 is the picture file's name, %2 the system's reason
    return translate("story views", "cannot write the picture to \"%1\": %2").arg(shown, why);
}

// Opens `out` for writing on the device or pipe that the name leads to, as it
// is: NUL or CON on Windows (in any folder, as the system reads those names),
// a name under /dev/ (/dev/null, /dev/stdout, whatever it stands for) or any
// other file that is not regular elsewhere. The system is asked, not a list
// of names. False when the name leads to no device (a file to replace, or
// nothing yet); true with the report in `fault` when the device cannot be
// opened.
bool open_device(QFile& out, const QString& file, QString& fault)
{
    const QString shown = QDir::toNativeSeparators(file);
#ifdef Q_OS_WIN
    // The toolkit's own opening would take the name for a file in the folder.
    const auto* name = reinterpret_cast<const wchar_t*>(shown.utf16());
    // A device's full name is short (\\.\NUL, \\.\COM1); a longer one is
    // not written out here, only its length told.
    wchar_t full[32] = {};
    const DWORD length = GetFullPathNameW(name, DWORD(std::size(full)), full, nullptr);
    const bool device_name = length >= 4 && length < std::size(full) && std::wstring_view(full, 4) == L"\\\\.\\";
    const HANDLE handle = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (device_name)
            //: %1 is the picture file's name, %2 the system's reason
            fault = translate("story views", "cannot write the picture to \"%1\": the device cannot be opened: %2")
                        .arg(shown, qt_error_string(int(GetLastError())));
        return device_name;
    }
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        CloseHandle(handle);
        return false;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        fault = translate("story views", "cannot write the picture to \"%1\": the device cannot be opened").arg(shown);
        return true;
    }
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        fault = system_fault(shown, out.errorString());
    }
    return true;
#else
    struct stat status {};
    const bool device = QDir::cleanPath(file).startsWith(QLatin1String("/dev/"))
        || (::stat(QFile::encodeName(file).constData(), &status) == 0 && !S_ISREG(status.st_mode)
            && !S_ISDIR(status.st_mode));
    if (!device)
        return false;
    out.setFileName(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fault = system_fault(shown, out.errorString());
    return true;
#endif
}

// Writes the picture as PNG, whole or not at all; the report when it cannot.
// A file is replaced only once all of the new picture is in its place, so
// that a disk filling up midway leaves the old one; a device or a pipe (which
// cannot be replaced) is written to as it is, and its refusal is caught.
std::optional<QString> save_picture(const QImage& picture, const QString& file)
{
    QByteArray png;
    QBuffer encoded(&png);
    if (!encoded.open(QIODevice::WriteOnly) || !picture.save(&encoded, "PNG"))
        return translate("story views", "cannot write the picture to \"%1\": the picture cannot be made into a PNG")
            .arg(QDir::toNativeSeparators(file));
    QFile device;
    QString fault;
    if (open_device(device, file, fault)) {
        if (!fault.isEmpty())
            return fault;
        if (device.write(png) != png.size() || !device.flush())
            return system_fault(QDir::toNativeSeparators(file), device.errorString());
        return std::nullopt;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit())
        return system_fault(QDir::toNativeSeparators(file), out.errorString());
    return std::nullopt;
}

int run_map(const story_view_request& request, const scenario& script, const QString& path,
            const check_tools& tools)
{
    // The exit status and the counts are those of a check.
    int errors = 0;
    int warnings = 0;
    for (const finding& f : check_script(script, tools))
        (f.kind == severity::error ? errors : warnings) += 1;

    play_paths paths(script, tools.picture_fault);
    paths.explore();
    story_map map = make_story_map(script, paths);
    if (request.around_label) {
        const QByteArray name = request.around_label->toUtf8();
        const std::optional<qsizetype> line = script.find_label(std::string_view(name.constData(), size_t(name.size())));
        if (!line) {
            report(translate("story views", "%1: no label line is \"## %2\"").arg(path, *request.around_label));
            return EXIT_FAILURE;
        }
        map = map_around(map, *scene_node(map, *line));
    }
    // A reader that went away (`| head`) took what it wanted, as with the
    // findings; a full disk took nothing.
    if (!write_text(stdout, dot_text(map)) && errno != EPIPE) {
        report(QStringLiteral("velmora-check: ")
               + translate("story views", "cannot write the map to stdout: %1").arg(qt_error_string(errno)));
        return EXIT_FAILURE;
    }
    report(count_summary(path, errors, warnings));
    return errors > 0 ? EXIT_FAILURE : EXIT_SUCCESS;
}

int run_shot(const story_view_request& request, scenario script, const QString& path, const check_tools& tools)
{
    auto inputs = inputs_to_shoot(script, request.line - 1, tools.picture_fault);
    if (const QString* why = std::get_if<QString>(&inputs)) {
        report(path + QLatin1Char(':') + *why);
        return EXIT_FAILURE;
    }
    const QImage picture = shoot(std::move(script), std::get<std::vector<play_input>>(inputs));
    if (const auto fault = save_picture(picture, request.output)) {
        report(QStringLiteral("velmora-check: ") + *fault);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

} // namespace

bool read_story_view_option(const QStringList& args, qsizetype& i, story_view_request& request, QString& error)
{
    const QString& arg = args[i];
    const auto value = [&]() -> std::optional<QString> {
        if (i + 1 >= args.size()) {
            error = translate("story views", "\"%1\" needs a value after it").arg(arg);
            return std::nullopt;
        }
        return args[++i];
    };
    // Each view draws one thing: a second map, picture or file would leave
    // all but the last unmade without a word.
    // Named as typed, with its value where it takes one ("-o b.png").
    const auto again = [&](const char* option) {
        const bool takes_value = arg == QLatin1String("--shot") || arg == QLatin1String("-o");
        const QString typed = takes_value && i + 1 < args.size() ? arg + QLatin1Char(' ') + args[i + 1] : arg;
        error = translate("story views", "\"%1\" gives %2 a second time; give it once").arg(typed, QLatin1String(option));
    };
    const auto only_one = [&](story_view_request::kind type) {
        if (request.type == type)
            again(type == story_view_request::kind::map ? "--map" : "--shot");
        else if (request.type != story_view_request::kind::none)
            error = translate("story views", "--map and --shot cannot be given together");
        request.type = type;
    };
    if (arg == QLatin1String("--map") || arg.startsWith(QLatin1String("--map="))) {
        only_one(story_view_request::kind::map);
        if (arg.size() > 5)
            request.around_label = arg.mid(6);
        return true;
    }
    if (arg == QLatin1String("--shot")) {
        only_one(story_view_request::kind::shot);
        if (const auto line = value()) {
            bool ok = false;
            request.line = line->toLongLong(&ok);
            if (!ok || request.line < 1)
                error = translate("story views", "--shot needs a line number from 1 up, not \"%1\"").arg(*line);
        }
        return true;
    }
    if (arg == QLatin1String("-o")) {
        if (!request.output.isEmpty())
            again("-o");
        // Named from where the command is given, before it enters the folder.
        if (const auto file = value())
            request.output = QFileInfo(*file).absoluteFilePath();
        return true;
    }
    return false;
}

std::optional<QString> story_view_fault(const story_view_request& request)
{
    if (request.type == story_view_request::kind::shot && request.output.isEmpty())
        return translate("story views", "--shot needs the picture's file: --shot LINE -o FILE.png");
    if (request.type != story_view_request::kind::shot && !request.output.isEmpty())
        return translate("story views", "-o goes with --shot");
    return std::nullopt;
}

int run_story_view(const story_view_request& request, scenario script, const QString& path,
                   const check_tools& tools)
{
    if (request.type == story_view_request::kind::map)
        return run_map(request, script, path, tools);
    return run_shot(request, std::move(script), path, tools);
}

} // namespace velmora
