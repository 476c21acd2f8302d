#pragma once

#include "check/checker.h"
#include "check/columns.h"

#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

// The checker's findings as the protocol's diagnostics, written straight into
// the message's bytes.
namespace velmora::lsp {

struct document;

// The message "textDocument/publishDiagnostics" of `findings` on `doc`, in
// `message` (its old contents are replaced).
void write_publish(std::string& message, const QString& uri, const document& doc,
                   const std::vector<finding>& findings, column_unit unit);

// One finding as a diagnostic object, for answers that carry it (quick fixes).
QJsonObject diagnostic(const document& doc, const finding& f, column_unit unit);

} // namespace velmora::lsp
