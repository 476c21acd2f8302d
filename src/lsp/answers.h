#pragma once

#include "lsp/document.h"

#include <QJsonValue>

// What the editor asks about the place it is at: the words that may be
// written there, what a name or a line means, and the fixes that findings offer.
namespace velmora::lsp {

// "textDocument/completion": keywords, label names, picture files and slots.
QJsonValue completion_items(const document_request& r);
// "textDocument/hover": a label's uses, a picture's verdict, a text's rows.
QJsonValue hover_at(const document_request& r);
// "textDocument/codeAction": the findings' quick fixes.
QJsonValue code_actions(const document_request& r);

} // namespace velmora::lsp
