#pragma once

#include "script/step_failure.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <optional>

// What the code under test reports, caught for a test to look at: a step
// failure, messages to the toolkit's handler, lines on standard error.
namespace fixtures {

// The report of the step_failure that `action` throws, or nothing when it succeeds.
template <typename action_type>
std::optional<QString> failure_of(action_type&& action)
{
    try {
        action();
    } catch (const velmora::step_failure& failure) {
        return failure.what;
    }
    return std::nullopt;
}

// Counts the messages that reach the application's message handler while it lives.
class message_counter {
public:
    message_counter();
    ~message_counter();
    message_counter(const message_counter&) = delete;
    message_counter& operator=(const message_counter&) = delete;

    static inline int counted = 0;
    static inline QString last;

private:
    static void count(QtMsgType, const QMessageLogContext&, const QString& text);
    QtMessageHandler previous_;
};

// Catches what the process writes to its standard error stream while it lives,
// lines that decoders print on their own included.
class stderr_capture {
public:
    stderr_capture();
    ~stderr_capture();
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;

    // What was written so far; the stream goes back to where it went before.
    QByteArray text();

private:
    void restore();

    FILE* file_;
    int saved_ = -1;
};

} // namespace fixtures
