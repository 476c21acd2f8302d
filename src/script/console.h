#pragma once

#include <QByteArrayView>
#include <QStringList>

#include <cstdio>

// What both programs write to a terminal and read from their command line,
// the same on every system.
namespace velmora {

// Writes UTF-8 text to stdout or stderr and flushes it. A Windows console gets
// it as UTF-16, so that names in any script read right whatever the console's
// code page; a file, a pipe, and every other system get the bytes as they are.
// False when not all of it went out (errno then says why).
bool write_text(std::FILE* stream, QByteArrayView utf8);

// The program's arguments after its name. Windows hands argv over in the ANSI
// code page, which turns what that cannot hold into "?": there they come from
// the wide command line. Elsewhere argv is read in the local encoding.
QStringList program_arguments(int argc, char* argv[]);

} // namespace velmora
