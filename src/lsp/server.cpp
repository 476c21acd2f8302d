#include "lsp/server.h"
#include "script/language.h"

#include "check/line_rules.h"
#include "check/suggestions.h"
#include "lsp/answers.h"
#include "lsp/diagnostics.h"
#include "lsp/document.h"
#include "lsp/framing.h"
#include "lsp/navigation.h"
#include "lsp/protocol.h"
#include "lsp/view_answers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <array>
#include <set>
#include <string>

namespace velmora::lsp {

namespace {

// The answer to "initialize", which depends only on the position unit and on
// whether pictures of lines are offered: made once for each, as a client that
// starts many servers (a fuzzer, thousands a second) asks the same every time.
const QJsonObject& initialize_answer(column_unit unit, bool with_shot)
{
    static const std::array<QJsonObject, 4> answers = [] {
        std::array<QJsonObject, 4> made;
        for (size_t i = 0; i < made.size(); ++i) {
            const bool byte_unit = (i & 2) != 0;
            const QJsonObject capabilities{
                {QStringLiteral("positionEncoding"), byte_unit ? QStringLiteral("utf-8") : QStringLiteral("utf-16")},
                {QStringLiteral("textDocumentSync"),
                 QJsonObject{{QStringLiteral("openClose"), true},
                             {QStringLiteral("change"), sync_incremental},
                             {QStringLiteral("save"), true}}},
                {QStringLiteral("definitionProvider"), true},
                {QStringLiteral("referencesProvider"), true},
                {QStringLiteral("renameProvider"), QJsonObject{{QStringLiteral("prepareProvider"), true}}},
                {QStringLiteral("documentSymbolProvider"), true},
                {QStringLiteral("completionProvider"),
                 QJsonObject{{QStringLiteral("triggerCharacters"), QJsonArray{QStringLiteral("#"), QStringLiteral(" ")}}}},
                {QStringLiteral("hoverProvider"), true},
                {QStringLiteral("codeActionProvider"),
                 QJsonObject{{QStringLiteral("codeActionKinds"), QJsonArray{QStringLiteral("quickfix")}}}},
                {QStringLiteral("experimental"), preview_capabilities((i & 1) != 0)},
            };
            made[i] = QJsonObject{
                {QStringLiteral("capabilities"), capabilities},
                {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("velmora-check")}}}};
        }
        return made;
    }();
    return answers[size_t(unit == column_unit::byte) * 2 + size_t(with_shot)];
}

} // namespace

QByteArray unreadable_message_answer(const QString& what)
{
    const QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                             {QStringLiteral("id"), QJsonValue::Null},
                             {QStringLiteral("error"), error_object(parse_error, what)}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

language_server::language_server(server_tools tools)
    : tools_(std::move(tools)), pictures_(std::make_shared<picture_verdicts>())
{
    if (tools_.start_play)
        plays_ = std::make_unique<play_sessions>(tools_.start_play);
}

language_server::~language_server() = default;

void language_server::send(const QJsonObject& message)
{
    QJsonObject m = message;
    m.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    out_.push_back(QJsonDocument(m).toJson(QJsonDocument::Compact));
}

std::vector<QByteArray> language_server::handle(QByteArray body)
{
    out_.clear();
    QJsonParseError parsed{};
    taken_texts taken = take_texts(body);
    body = QByteArray(); // a large document's message is let go before it is worked on
    QJsonDocument json = QJsonDocument::fromJson(taken.rest, &parsed);
    texts_ = std::move(taken.texts);
    if (parsed.error != QJsonParseError::NoError) {
        send({{QStringLiteral("id"), QJsonValue::Null},
              {QStringLiteral("error"),
               error_object(parse_error, translate("language server", "the message is not JSON: %1").arg(parsed.errorString()))}});
        return std::move(out_);
    }
    const QJsonObject message = json.object();
    json = QJsonDocument();
    const QJsonValue method = message.value(QStringLiteral("method"));
    const bool is_request = message.contains(QStringLiteral("id"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (!method.isString()) {
        // A response to a request of ours (none are made) is let go.
        const bool is_response
            = is_request && (message.contains(QStringLiteral("result")) || message.contains(QStringLiteral("error")));
        if (!is_response) {
            send({{QStringLiteral("id"), id.isString() || id.isDouble() ? id : QJsonValue(QJsonValue::Null)},
                  {QStringLiteral("error"), error_object(invalid_request, translate("language server", "not a request"))}});
        }
        return std::move(out_);
    }
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    if (method.toString() != QLatin1String("workspace/didChangeWatchedFiles"))
        take_in_file_changes();
    request_id_ = id;
    try {
        if (is_request) {
            const QJsonValue result = request(method.toString(), params);
            send({{QStringLiteral("id"), id}, {QStringLiteral("result"), result}});
        } else {
            notification(method.toString(), params);
        }
    } catch (const rpc_error& e) {
        if (is_request)
            send({{QStringLiteral("id"), id}, {QStringLiteral("error"), error_object(e.code, e.message)}});
    } catch (const std::exception& e) {
        if (is_request) {
            send({{QStringLiteral("id"), id},
                  {QStringLiteral("error"), error_object(internal_error, QString::fromLocal8Bit(e.what()))}});
        }
    }
    return std::move(out_);
}

QJsonValue language_server::request(const QString& method, const QJsonObject& params)
{
    if (method == QLatin1String("initialize"))
        return initialize(params);
    if (!initialized_)
        throw rpc_error{server_not_initialized, translate("language server", "the server is not initialized")};
    if (shut_down_)
        throw rpc_error{invalid_request, translate("language server", "the server is shut down")};
    // Requests about an open document, answered from it alone.
    using document_handler = QJsonValue (*)(const document_request&);
    static const std::map<QString, document_handler> document_handlers = {
        {QStringLiteral("textDocument/definition"), &definition_of},
        {QStringLiteral("textDocument/references"), &references_to},
        {QStringLiteral("textDocument/prepareRename"), &prepare_rename},
        {QStringLiteral("textDocument/rename"), &rename_label},
        {QStringLiteral("textDocument/documentSymbol"), &document_symbols},
        {QStringLiteral("textDocument/completion"), &completion_items},
        {QStringLiteral("textDocument/hover"), &hover_at},
        {QStringLiteral("textDocument/codeAction"), &code_actions},
    };
    // The views, which may be superseded by messages still waiting.
    using view_handler = QJsonValue (language_server::*)(const QJsonObject&);
    static const std::map<QString, view_handler> view_handlers = {
        {QLatin1String(shot_method), &language_server::line_shot},
        {QLatin1String(map_method), &language_server::map_view},
        {QLatin1String(play_start_method), &language_server::play_start},
        {QLatin1String(play_input_method), &language_server::play_input},
        {QLatin1String(play_end_method), &language_server::play_end},
    };
    if (method == QLatin1String("shutdown")) {
        shut_down_ = true;
        return QJsonValue::Null;
    }
    if (const auto found = document_handlers.find(method); found != document_handlers.end())
        return found->second(document_request{document_of(params), params, unit_, tools_});
    const auto found = view_handlers.find(method);
    if (found == view_handlers.end())
        throw rpc_error{method_not_found, translate("language server", "unknown method \"%1\"").arg(method)};
    return (this->*found->second)(params);
}

void language_server::notification(const QString& method, const QJsonObject& params)
{
    if (method == QLatin1String("exit")) {
        exited_ = true;
        return;
    }
    if (!initialized_ || shut_down_)
        return;
    if (method == QLatin1String("textDocument/didOpen"))
        open(params);
    else if (method == QLatin1String("textDocument/didChange"))
        change(params);
    else if (method == QLatin1String("textDocument/didClose"))
        close(params);
    else if (method == QLatin1String("textDocument/didSave"))
        saved(params);
    else if (method == QLatin1String("workspace/didChangeWatchedFiles"))
        watched_files_changed(params);
    else if (method == QLatin1String("initialized"))
        ask_to_watch_pictures();
    // Every other notification needs nothing.
}

QJsonValue language_server::initialize(const QJsonObject& params)
{
    if (initialized_)
        throw rpc_error{invalid_request, translate("language server", "the server is already initialized")};
    initialized_ = true;
    // The editor's display language ("ja", "ja-JP", "en"); none: the system's.
    use_language(params.value(QStringLiteral("locale")).toString());
    const QJsonArray encodings = params.value(QStringLiteral("capabilities"))
                                     .toObject()
                                     .value(QStringLiteral("general"))
                                     .toObject()
                                     .value(QStringLiteral("positionEncodings"))
                                     .toArray();
    unit_ = encodings.contains(QStringLiteral("utf-8")) ? column_unit::byte : column_unit::utf16;
    client_watches_files_ = params.value(QStringLiteral("capabilities"))
                                .toObject()
                                .value(QStringLiteral("workspace"))
                                .toObject()
                                .value(QStringLiteral("didChangeWatchedFiles"))
                                .toObject()
                                .value(QStringLiteral("dynamicRegistration"))
                                .toBool();
    return initialize_answer(unit_, bool(tools_.shoot));
}

// Pictures are found by name, whatever their format; these are the names
// they are given.
void language_server::ask_to_watch_pictures()
{
    if (!client_watches_files_)
        return;
    // The client's answer is let go, as every response is.
    send({{QStringLiteral("id"), QStringLiteral("velmora-watch-pictures")},
          {QStringLiteral("method"), QStringLiteral("client/registerCapability")},
          {QStringLiteral("params"), QJsonObject{{QStringLiteral("registrations"), QJsonArray{picture_watcher_registration()}}}}});
}

// The files are noted, and taken in with those of the notices after it: an
// editor may tell of thousands, one at a time, and what they cost is then
// that of the files, not of the notices.
void language_server::watched_files_changed(const QJsonObject& params)
{
    for (const QJsonValue& item : params.value(QStringLiteral("changes")).toArray()) {
        const QUrl url(item.toObject().value(QStringLiteral("uri")).toString());
        if (url.isLocalFile())
            changed_files_.insert(file_key(url.toLocalFile()));
    }
}

// Whatever the kind of change, a file the editor names loses its kept
// verdict. A document is checked again when it read one of the files (a
// picture a check found missing is there now, say), or when a picture it read
// has changed by its size or time (a name that finds its file only where
// names ignore case).
void language_server::take_in_file_changes()
{
    if (changed_files_.empty())
        return;
    const std::set<QString> files = std::move(changed_files_);
    changed_files_.clear();
    forget_verdicts_at(*pictures_, files);
    for (auto& [uri, doc] : documents_) {
        if (doc->read_picture_at(files) || doc->read_picture_changed())
            doc->check_again();
    }
}

// Also for a client that watches files: its watcher may not reach every
// picture (one outside its workspace, or with no workspace at all).
bool language_server::looks_at_pictures() const { return !documents_.empty(); }

void language_server::notice_picture_changes()
{
    take_in_file_changes();
    for (auto& [uri, doc] : documents_) {
        if (doc->read_picture_changed())
            doc->check_again();
    }
}

// The checker's picture verdicts are kept between checks while the file's
// size and time stay the same, so that a change to the script decodes no
// picture again. Each picture asked about is noted in `seen` as its file
// was, so that a change to it can be told later.
check_tools language_server::cached_tools(const QString& folder, const std::shared_ptr<pictures_seen>& seen)
{
    if (!tools_.check_tools_for)
        return check_tools{};
    check_tools tools = tools_.check_tools_for(folder);
    if (!tools.picture_fault)
        return tools;
    keep_verdicts(tools, folder, pictures_, seen);
    return tools;
}

QByteArray language_server::text_member(const QJsonObject& object)
{
    const QJsonValue text = object.value(QStringLiteral("text"));
    const qint64 index = text.toInteger(-1);
    if (!text.isDouble() || index < 0 || index >= qint64(texts_.size()))
        throw rpc_error{invalid_params, translate("language server", "\"text\" is not a string")};
    return std::move(texts_[size_t(index)]);
}

document& language_server::document_of(const QJsonObject& params)
{
    const QString uri = params.value(QStringLiteral("textDocument")).toObject().value(QStringLiteral("uri")).toString();
    const auto found = documents_.find(uri);
    if (found == documents_.end())
        throw rpc_error{invalid_params, translate("language server", "the document \"%1\" is not open").arg(uri)};
    return *found->second;
}

void language_server::open(const QJsonObject& params)
{
    const QJsonObject item = params.value(QStringLiteral("textDocument")).toObject();
    const QString uri = item.value(QStringLiteral("uri")).toString();
    if (uri.isEmpty())
        return;
    auto doc = std::make_unique<document>();
    doc->uri = uri;
    const QUrl url(uri);
    if (url.isLocalFile())
        doc->folder = QFileInfo(url.toLocalFile()).absolutePath();
    doc->tools = cached_tools(doc->folder, doc->pictures);
    doc->tools.kept_suggestions = std::make_shared<kept_label_suggestions>();
    doc->tools.kept_lines = std::make_shared<kept_line_findings>();
    doc->text = text_member(item);
    const saved_file saved = saved_file_of(uri, doc->text);
    doc->saved_with_mark = saved.with_mark;
    doc->saved_fault = saved.fault;
    doc->settle_mark();
    doc->reload();
    documents_[uri] = std::move(doc);
}

void language_server::change(const QJsonObject& params)
{
    document& doc = document_of(params);
    if (plays_)
        plays_->text_changed(doc.uri);
    for (const QJsonValue& item : params.value(QStringLiteral("contentChanges")).toArray()) {
        const QJsonObject c = item.toObject();
        const QByteArray text = text_member(c);
        if (!c.contains(QStringLiteral("range"))) {
            doc.script.reset();
            doc.text = text;
            doc.hidden_mark = false;
        } else {
            const QJsonObject range = c.value(QStringLiteral("range")).toObject();
            const place start = place_in(doc, range.value(QStringLiteral("start")), QStringLiteral("range.start"), unit_);
            const place end = place_in(doc, range.value(QStringLiteral("end")), QStringLiteral("range.end"), unit_);
            qsizetype from = doc.line_offset(start.line) + start.byte;
            qsizetype to = doc.line_offset(end.line) + end.byte;
            if (to < from)
                std::swap(from, to);
            doc.replace(from, to, text);
        }
        doc.settle_mark();
        if (doc.script)
            doc.check_again();
        else
            doc.reload();
    }
}

// A save may have changed whether the file starts with a byte-order mark or
// is UTF-8, and is a moment to look at the pictures again.
void language_server::saved(const QJsonObject& params)
{
    document& doc = document_of(params);
    const saved_file saved = saved_file_of(doc.uri, doc.text);
    doc.saved_with_mark = saved.with_mark;
    doc.saved_fault = saved.fault;
    const bool hidden = doc.hidden_mark;
    doc.settle_mark();
    if (doc.hidden_mark != hidden) {
        if (plays_)
            plays_->text_changed(doc.uri);
        doc.reload();
    }
    forget_verdicts_of(*pictures_, doc.folder, *doc.pictures);
    doc.check_again();
}

void language_server::close(const QJsonObject& params)
{
    const QString uri = document_of(params).uri;
    if (plays_)
        plays_->closed(uri);
    documents_.erase(uri);
    send({{QStringLiteral("method"), QStringLiteral("textDocument/publishDiagnostics")},
          {QStringLiteral("params"), QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("diagnostics"), QJsonArray()}}}});
}

std::vector<QByteArray> language_server::publish_pending()
{
    take_in_file_changes();
    out_.clear();
    for (auto& [uri, doc] : documents_) {
        if (doc->published)
            continue;
        // Made in a buffer kept between publishes and copied once: a
        // QByteArray grown piece by piece costs more than the pieces.
        thread_local std::string message;
        write_publish(message, uri, *doc, doc->checked().findings, unit_);
        doc->published = true;
        out_.emplace_back(message.data(), qsizetype(message.size()));
    }
    return std::move(out_);
}

void language_server::fail_if_superseded(const QString& uri)
{
    if (!tools_.waiting_messages)
        return;
    if (const auto code = superseded_by(tools_.waiting_messages(), uri, request_id_)) {
        throw rpc_error{*code, *code == content_modified ? translate("language server", "the document has changed since")
                                                         : translate("language server", "the request is cancelled")};
    }
}

// A view is made only when no newer change waits, and answered only when none
// came while it was made: the editor asks again for the text it now has.
QJsonValue language_server::line_shot(const QJsonObject& params)
{
    if (!tools_.shoot)
        throw rpc_error{method_not_found, translate("language server", "this server makes no pictures")};
    document& doc = document_of(params);
    const QString uri = doc.uri;
    fail_if_superseded(uri);
    const qsizetype line = requested_line(params);
    const QJsonObject answer = doc.load_error.isEmpty() ? shot_answer(doc.text, line, doc.tools, doc.folder, tools_.shoot)
                                                        : refused_answer(line, doc.load_error);
    fail_if_superseded(uri);
    return answer;
}

QJsonValue language_server::play_start(const QJsonObject& params)
{
    if (!plays_)
        throw rpc_error{method_not_found, translate("language server", "this server makes no pictures")};
    document& doc = document_of(params);
    fail_if_superseded(doc.uri);
    return plays_->start(doc, params);
}

// An input for a play whose text has a change waiting is not given: the play
// ends with that change.
QJsonValue language_server::play_input(const QJsonObject& params)
{
    if (!plays_)
        throw rpc_error{method_not_found, translate("language server", "this server makes no pictures")};
    fail_if_superseded(plays_->document_of(params));
    return plays_->input(params);
}

QJsonValue language_server::play_end(const QJsonObject& params)
{
    if (!plays_)
        throw rpc_error{method_not_found, translate("language server", "this server makes no pictures")};
    return plays_->end(params);
}

QJsonValue language_server::map_view(const QJsonObject& params)
{
    document& doc = document_of(params);
    const QString uri = doc.uri;
    fail_if_superseded(uri);
    const QJsonValue label = params.value(QStringLiteral("label"));
    const auto around = label.isString() ? std::optional<QString>(label.toString()) : std::nullopt;
    const QJsonObject answer = doc.load_error.isEmpty() ? map_answer(*doc.script, doc.tools, around)
                                                        : refused_answer(-1, doc.load_error);
    fail_if_superseded(uri);
    return answer;
}

} // namespace velmora::lsp
