/*
 * Diverts two kinds of output for as long as an object lives: toolkit messages through a replaced
 * handler, standard error through a swapped file descriptor. Each destructor puts the earlier
 * target back.
 */
#include "support/capture.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fixtures {

namespace {

#ifdef Q_OS_WIN
int fileno_of(FILE* f) { return _fileno(f); }
int dup_fd(int fd) { return _dup(fd); }
int dup2_fd(int from, int to) { return _dup2(from, to); }
void close_fd(int fd) { _close(fd); }
#else
int fileno_of(FILE* f) { return fileno(f); }
int dup_fd(int fd) { return dup(fd); }
int dup2_fd(int from, int to) { return dup2(from, to); }
void close_fd(int fd) { close(fd); }
#endif

} // namespace

// The count is static, so each new counter starts it again from 0.
message_counter::message_counter() : previous_(qInstallMessageHandler(&count)) { counted = 0; }

message_counter::~message_counter() { qInstallMessageHandler(previous_); }

void message_counter::count(QtMsgType, const QMessageLogContext&, const QString& text)
{
    ++counted;
    last = text;
}

stderr_capture::stderr_capture() : file_(std::tmpfile())
{
    // Text still buffered must leave for the old target before the descriptor is swapped.
    std::fflush(stderr);
    saved_ = dup_fd(fileno_of(stderr));
    dup2_fd(fileno_of(file_), fileno_of(stderr));
}

stderr_capture::~stderr_capture()
{
    restore();
    std::fclose(file_);
}

QByteArray stderr_capture::text()
{
    restore();
    QByteArray bytes;
    std::rewind(file_);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
        bytes.append(buffer, qsizetype(n));
    return bytes;
}

void stderr_capture::restore()
{
    // A negative `saved_` means already restored, so the destructor may follow text().
    if (saved_ < 0)
        return;
    // Pushes buffered text into the temporary file while the descriptor still points there.
    std::fflush(stderr);
    dup2_fd(saved_, fileno_of(stderr));
    close_fd(saved_);
    saved_ = -1;
}

} // namespace fixtures
