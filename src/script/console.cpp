#include "script/console.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <optional>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#endif

namespace velmora {

namespace {

#ifdef _WIN32
// The console that stdout or stderr leads to; none for a file, a pipe or
// another stream.
HANDLE console_of(std::FILE* stream)
{
    const DWORD which = stream == stdout ? STD_OUTPUT_HANDLE : stream == stderr ? STD_ERROR_HANDLE : 0;
    if (which == 0)
        return nullptr;
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

// Writes the text to the stream's console as UTF-16. Nothing when the stream
// is no console or the console refuses the first piece (the bytes go out as
// they are then); false when it refused a later one.
std::optional<bool> write_to_console(std::FILE* stream, QByteArrayView utf8)
{
    const HANDLE console = console_of(stream);
    if (!console)
        return std::nullopt;
    std::fflush(stream);
    const QString text = QString::fromUtf8(utf8);
    const auto* units = reinterpret_cast<const wchar_t*>(text.utf16());
    // Older consoles take a limited amount at once: write in pieces, never
    // between the two halves of a surrogate pair.
    constexpr qsizetype piece = 8192;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype count = std::min(piece, text.size() - at);
        if (at + count < text.size() && text.at(at + count - 1).isHighSurrogate())
            --count;
        DWORD written = 0;
        if (!WriteConsoleW(console, units + at, DWORD(count), &written, nullptr) || written == 0) {
            if (at == 0)
                return std::nullopt;
            // Part of the text is out already: it is not written twice.
            errno = EIO;
            return false;
        }
        at += qsizetype(written);
    }
    return true;
}
#endif

} // namespace

bool write_text(std::FILE* stream, QByteArrayView utf8)
{
#ifdef _WIN32
    if (const std::optional<bool> written = write_to_console(stream, utf8))
        return *written;
#endif
    const size_t written = std::fwrite(utf8.data(), 1, size_t(utf8.size()), stream);
    return std::fflush(stream) == 0 && written == size_t(utf8.size());
}

QStringList program_arguments(int argc, char* argv[])
{
    QStringList arguments;
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            arguments.append(QString::fromWCharArray(wide[i]));
        LocalFree(wide);
        return arguments;
    }
#endif
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace velmora
