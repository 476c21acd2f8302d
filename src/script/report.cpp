/*
 * Encodes report lines for write_text.
 */
#include "script/report.h"

#include "script/console.h"

#include <QByteArray>

#include <cstdio>

namespace velmora {

void write_report(const QString& line)
{
    // The newline is added here, so `line` needs none.
    write_text(stderr, line.toUtf8() + '\n');
}

} // namespace velmora
