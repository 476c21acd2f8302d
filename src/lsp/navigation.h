#pragma once

#include "lsp/document.h"
#include "script/scenario.h"

#include <QJsonValue>

#include <optional>
#include <string_view>
#include <vector>

// Labels and the lines that name them: where a name is defined, where it is
// used, renaming it everywhere, and the labels as the document's symbols.
namespace velmora::lsp {

// Where the script names a label: a label line's name, a "#jump"'s name or
// field 4 of a "#branch". `name` is a view into the line.
struct mention {
    enum kind_t { label_line, jump, choice } kind;
    qsizetype line;
    std::string_view name;
};

std::optional<mention> mention_on(const scenario& script, qsizetype i);

// The label line that a mention stands for: a label line itself, or where a
// use leads; nothing for a use that leads nowhere.
std::optional<qsizetype> label_line_of(const scenario& script, const mention& m);

// Every "#jump" and "#branch" that leads to label line `target`, or, when
// there is none, that gives `name`.
std::vector<mention> uses_of(const scenario& script, std::optional<qsizetype> target, std::string_view name);

// The mention whose name holds `at`, if any.
std::optional<mention> mention_at(const scenario& script, const place& at);

// "textDocument/definition": the label line a name leads to.
QJsonValue definition_of(const document_request& r);
// "textDocument/references": every line that names the label.
QJsonValue references_to(const document_request& r);
// "textDocument/prepareRename" and "textDocument/rename".
QJsonValue prepare_rename(const document_request& r);
QJsonValue rename_label(const document_request& r);
// "textDocument/documentSymbol": the label lines.
QJsonValue document_symbols(const document_request& r);

} // namespace velmora::lsp
