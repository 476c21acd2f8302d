#pragma once

#include <QString>

namespace velmora {

// Writes one report line to stderr. A Windows console gets it as wide text, so
// that names in any script read right whatever its code page; everywhere else
// it goes out as UTF-8 bytes.
void write_report(const QString& line);

} // namespace velmora
