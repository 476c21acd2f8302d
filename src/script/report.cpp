#include "script/report.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace velmora {

namespace {

#ifdef _WIN32
// Writes the line to stderr as UTF-16 when stderr is a console; false when it
// is a file or a pipe, or the console refuses it.
bool write_to_console(const QString& line)
{
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
        return false;
    const QString text = line + QLatin1Char('\n');
    const auto* units = reinterpret_cast<const wchar_t*>(text.utf16());
    // Older consoles take a limited amount at once: write in pieces, never
    // between the two halves of a surrogate pair.
    constexpr qsizetype piece = 8192;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype count = std::min(piece, text.size() - at);
        if (at + count < text.size() && text.at(at + count - 1).isHighSurrogate())
            --count;
        DWORD written = 0;
        if (!WriteConsoleW(console, units + at, DWORD(count), &written, nullptr) || written == 0)
            return at > 0; // part of the line is out already: do not write it twice
        at += qsizetype(written);
    }
    return true;
}
#endif

} // namespace

void write_report(const QString& line)
{
#ifdef _WIN32
    std::fflush(stderr);
    if (write_to_console(line))
        return;
#endif
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace velmora
