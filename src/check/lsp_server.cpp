#include "check/lsp_server.h"

#include "check/line_rules.h"
#include "check/lsp_framing.h"
#include "check/lsp_preview.h"
#include "check/suggestions.h"
#include "script/commands.h"
#include "script/line_grammar.h"
#include "script/scenario.h"
#include "script/step_failure.h"
#include "script/utf8.h"
#include "stage/message_box.h"
#include "stage/picture_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string>

namespace velmora::lsp {

namespace {

// JSON-RPC's error codes, and the protocol's own.
constexpr int parse_error = -32700;
constexpr int invalid_request = -32600;
constexpr int method_not_found = -32601;
constexpr int invalid_params = -32602;
constexpr int internal_error = -32603;
constexpr int server_not_initialized = -32002;
constexpr int request_failed = -32803;

// The protocol's numbers for the kinds of things it names.
constexpr int severity_error = 1;
constexpr int severity_warning = 2;
constexpr int completion_keyword = 14;
constexpr int completion_file = 17;
constexpr int completion_reference = 18;
constexpr int completion_enum_member = 20;
constexpr int symbol_key = 20;
constexpr int sync_incremental = 2;

QString text_of(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

constexpr QByteArrayView byte_order_mark("\xEF\xBB\xBF");

// Whether the file a document's URI names starts with a byte-order mark. Only
// a regular file is read: a device or a pipe is never opened.
bool saved_with_byte_order_mark(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        return false;
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) && file.read(byte_order_mark.size()) == byte_order_mark;
}

int characters_in(std::string_view text)
{
    int count = 0;
    for (const char c : text)
        count += !utf8::is_continuation(static_cast<unsigned char>(c));
    return count;
}

// Where the script names a label: a label line's name, a "#jump"'s name or
// field 4 of a "#branch". `name` is a view into the line.
struct mention {
    enum kind_t { label_line, jump, choice } kind;
    qsizetype line;
    std::string_view name;
};

std::optional<mention> mention_on(const scenario& script, qsizetype i)
{
    const std::string_view raw = script.line(i);
    if (const auto name = label_name(raw))
        return mention{mention::label_line, i, *name};
    const std::string_view line = normalise(raw);
    if (kind_of(line) != line_kind::command)
        return std::nullopt;
    const fields f = split_fields(line);
    switch (command_of(f)) {
    case command::jump: {
        const jump_form form = read_jump(f);
        if (form.fault)
            return std::nullopt;
        return mention{mention::jump, i, form.name};
    }
    case command::branch: {
        // A line that fails before its choice is added names no label.
        const branch_form form = read_branch(f);
        if (form.fault)
            return std::nullopt;
        return mention{mention::choice, i, form.label};
    }
    default:
        return std::nullopt;
    }
}

// The label line that a mention stands for: a label line itself, or where a
// use leads; nothing for a use that leads nowhere.
std::optional<qsizetype> label_line_of(const scenario& script, const mention& m)
{
    if (m.kind == mention::label_line)
        return m.line;
    return script.jump_target(m.name);
}

// Every "#jump" and "#branch" that leads to label line `target`, or, when
// there is none, that gives `name`.
std::vector<mention> uses_of(const scenario& script, std::optional<qsizetype> target, std::string_view name)
{
    std::vector<mention> uses;
    for (qsizetype i = 0; i + 1 < script.size(); ++i) {
        const auto m = mention_on(script, i);
        if (!m || m->kind == mention::label_line)
            continue;
        if (target ? script.jump_target(m->name) == target : m->name == name)
            uses.push_back(*m);
    }
    return uses;
}

// Why a new label name cannot stand in a label line and in the fields that
// name labels; nothing when it can. The name is tried in each line as the
// grammar reads it.
std::optional<QString> refusal_of_name(const QString& new_name)
{
    if (new_name.isEmpty())
        return QStringLiteral("a label name cannot be empty");
    if (new_name.contains(QLatin1Char(' ')))
        return QStringLiteral("a label name cannot hold a space: a command's fields are cut at spaces");
    if (new_name.contains(QLatin1Char('\n')) || new_name.contains(QLatin1Char('\r')))
        return QStringLiteral("a label name cannot hold a line break");
    const QByteArray bytes = new_name.toUtf8();
    const std::string_view name(bytes.constData(), size_t(bytes.size()));
    if (has_escape(name))
        return QStringLiteral("a label name cannot hold \"\\n\": no jump reaches such a label");
    const std::string label_line = "## " + std::string(name);
    const std::string jump_line = "#jump " + std::string(name);
    const std::string branch_line = "#branch 1 choice " + std::string(name) + " n";
    const auto as_label = label_name(label_line);
    const jump_form jump = read_jump(split_fields(normalise(jump_line)));
    const branch_form branch = read_branch(split_fields(normalise(branch_line)));
    if (!as_label || *as_label != name || jump.fault || jump.name != name || branch.fault || branch.label != name)
        return QStringLiteral("a label name cannot start or end with white space, which a label line trims");
    return std::nullopt;
}

// Whether a picture's file name can be written in the field of `c` (#back or
// #putChar) that names it: read as the grammar reads that line, the field must
// give the name again (a space cuts it, "\\n" in it is a line break, a last
// field loses white space at its end). A control character or a line break is
// no name anyone can type into a field either.
bool field_can_name_picture(const QString& name, command c)
{
    const bool typeable = std::none_of(name.begin(), name.end(), [](QChar ch) {
        const char16_t u = ch.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
    });
    if (!typeable)
        return false;
    const std::string bytes = name.toStdString();
    if (c == command::back) {
        const std::string line = "#back " + bytes;
        const back_form form = read_back(split_fields(normalise(line)));
        return !form.fault && decode_text(form.name) == name;
    }
    const std::string line = "#putChar " + bytes + " L";
    const put_char_form form = read_put_char(split_fields(normalise(line)));
    return !form.fault && decode_text(form.name) == name;
}

QJsonObject error_object(int code, const QString& message)
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

qint64 integer_of(const QJsonValue& v)
{
    // Doubles from a client are held in range before they become whole numbers.
    const double d = v.toDouble(0);
    if (!(d > 0))
        return 0;
    return d >= double(INT_MAX) ? INT_MAX : qint64(d);
}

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

struct language_server::rpc_error {
    int code;
    QString message;
};

// What a picture's file was when it was looked at: a file that is not there
// has no time and size -1.
struct language_server::file_state {
    QDateTime modified;
    qint64 size = -1;
    bool regular = false;

    static file_state of(const QString& path)
    {
        const QFileInfo info(path);
        if (!info.exists())
            return file_state{};
        return file_state{info.lastModified(), info.size(), info.isFile()};
    }
    bool operator==(const file_state&) const = default;
};

// A picture's verdict as decoded last time, kept while its file stays the same.
struct language_server::picture_verdict {
    file_state state;
    std::optional<QString> fault;
};

struct language_server::document {
    QString uri;
    QString folder; // of the document's file; empty for the working directory
    QByteArray text;
    // Over `text`; empty when the text is no scenario (larger than any), and
    // `load_error` says why.
    std::optional<scenario> script;
    QString load_error;
    std::optional<check_outcome> outcome; // nothing until checked after the last change
    bool published = false;
    check_tools tools;
    // The pictures the tools were asked about since the last check began, by
    // name, as their files were then.
    std::shared_ptr<pictures_seen> pictures = std::make_shared<pictures_seen>();
    // Editors hide a saved file's byte-order mark and send the text without
    // it; the player reads it as a character of the first line. While the
    // saved file has the mark and the client's text does not, `text` starts
    // with it, and the client's characters on line 0 start after it.
    bool saved_with_mark = false;
    bool hidden_mark = false;

    // The bytes of line i that the client does not have.
    qsizetype hidden_prefix(qsizetype i) const
    {
        const std::string_view mark(byte_order_mark.data(), size_t(byte_order_mark.size()));
        return i == 0 && hidden_mark && line(0).starts_with(mark) ? byte_order_mark.size() : 0;
    }

    // Puts the saved file's mark before the client's text, or takes it away
    // when the file has none or the client's text has its own.
    void settle_mark()
    {
        const qsizetype hidden = hidden_mark ? byte_order_mark.size() : 0;
        const bool client_has_mark = QByteArrayView(text).sliced(hidden).startsWith(byte_order_mark);
        const bool hide = saved_with_mark && !client_has_mark;
        if (hide == hidden_mark)
            return;
        script.reset(); // the line list lets go of the text first, so that it is changed in place
        if (hide)
            text.prepend(byte_order_mark);
        else
            text.remove(0, byte_order_mark.size());
        hidden_mark = hide;
    }

    void reload()
    {
        outcome.reset();
        published = false;
        script.reset();
        if (tools.kept_lines)
            tools.kept_lines->clear();
        load_error.clear();
        script = scenario::from_bytes(text, &load_error);
        if (!script)
            script = lines_of_faulty_text();
    }

    // Replaces bytes [from, to) of the text. The line list of a scenario is
    // mended, reading again only the lines about the change; other text is
    // left without one, to be loaded again.
    void replace(qsizetype from, qsizetype to, const QByteArray& inserted)
    {
        if (!script || !load_error.isEmpty()) {
            script.reset(); // the line list lets go of the text first, so that it is changed in place
            text.replace(from, to - from, inserted);
            return;
        }
        scenario::entries_changed changed;
        script = scenario::after_replace(std::move(*script), text, from, to, inserted, &load_error, &changed);
        if (tools.kept_lines)
            tools.kept_lines->replace_lines(changed.first, changed.removed, changed.added);
    }

    // Text that is no scenario still has its lines, so that the places the
    // client gives keep their meaning: the lines of a stand-in in which each
    // byte that starts no UTF-8 sequence is '?', one character of one byte, as
    // the columns count it.
    std::optional<scenario> lines_of_faulty_text() const
    {
        QString ignored;
        if (text.size() > scenario::max_file_size)
            return scenario::from_bytes(QByteArray(), &ignored);
        QByteArray stand_in = text;
        auto* const begin = reinterpret_cast<unsigned char*>(stand_in.data());
        const auto* const end = begin + stand_in.size();
        for (unsigned char* p = begin; p < end;) {
            int length = 0;
            utf8::decode(p, end, &length);
            if (length == 0) {
                *p = '?';
                length = 1;
            }
            p += length;
        }
        return scenario::from_bytes(std::move(stand_in), &ignored);
    }

    // The findings are made again before they are next published.
    void check_again()
    {
        outcome.reset();
        published = false;
    }

    // Whether a picture the last check read has changed since, or lies at `path`.
    bool read_picture_changed() const
    {
        return std::any_of(pictures->begin(), pictures->end(), [&](const auto& seen) {
            return file_state::of(picture_path(seen.first, folder)) != seen.second;
        });
    }
    bool read_picture_at(const QString& path) const
    {
        const QString wanted = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        return std::any_of(pictures->begin(), pictures->end(), [&](const auto& seen) {
            return QDir::cleanPath(QFileInfo(picture_path(seen.first, folder)).absoluteFilePath()) == wanted;
        });
    }

    qsizetype line_count() const { return script->size(); }
    std::string_view line(qsizetype i) const { return script->line(i); }
    // Where line i starts in the text (line 0 starts where the line list's
    // bytes do); the end for the end entry.
    qsizetype line_offset(qsizetype i) const
    {
        if (i + 1 >= script->size())
            return text.size();
        return qsizetype(script->line(i).data() - script->line(0).data());
    }
};

namespace {

// A place in a document: its line and a byte offset within the line's text.
struct place {
    qsizetype line = 0;
    qsizetype byte = 0;
};

} // namespace

language_server::language_server(server_tools tools)
    : tools_(std::move(tools)), pictures_(std::make_shared<std::map<QString, picture_verdict>>())
{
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
               error_object(parse_error, QStringLiteral("the message is not JSON: ") + parsed.errorString())}});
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
                  {QStringLiteral("error"), error_object(invalid_request, QStringLiteral("not a request"))}});
        }
        return std::move(out_);
    }
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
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
        throw rpc_error{server_not_initialized, QStringLiteral("the server is not initialized")};
    if (shut_down_)
        throw rpc_error{invalid_request, QStringLiteral("the server is shut down")};
    using handler = QJsonValue (language_server::*)(const QJsonObject&);
    static const std::map<QString, handler> handlers = {
        {QStringLiteral("textDocument/definition"), &language_server::definition},
        {QStringLiteral("textDocument/references"), &language_server::references},
        {QStringLiteral("textDocument/prepareRename"), &language_server::prepare_rename},
        {QStringLiteral("textDocument/rename"), &language_server::rename},
        {QStringLiteral("textDocument/documentSymbol"), &language_server::document_symbols},
        {QStringLiteral("textDocument/completion"), &language_server::completion},
        {QStringLiteral("textDocument/hover"), &language_server::hover},
        {QStringLiteral("textDocument/codeAction"), &language_server::code_actions},
        {QLatin1String(shot_method), &language_server::line_shot},
        {QLatin1String(map_method), &language_server::map_view},
    };
    if (method == QLatin1String("shutdown")) {
        shut_down_ = true;
        return QJsonValue::Null;
    }
    const auto found = handlers.find(method);
    if (found == handlers.end())
        throw rpc_error{method_not_found, QStringLiteral("unknown method \"%1\"").arg(method)};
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
        throw rpc_error{invalid_request, QStringLiteral("the server is already initialized")};
    initialized_ = true;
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
    const QJsonObject watcher{{QStringLiteral("globPattern"), QStringLiteral("**/*.{png,gif,ppm,pgm}")}};
    const QJsonObject registration{
        {QStringLiteral("id"), QStringLiteral("velmora-pictures")},
        {QStringLiteral("method"), QStringLiteral("workspace/didChangeWatchedFiles")},
        {QStringLiteral("registerOptions"), QJsonObject{{QStringLiteral("watchers"), QJsonArray{watcher}}}}};
    // The client's answer is let go, as every response is.
    send({{QStringLiteral("id"), QStringLiteral("velmora-watch-pictures")},
          {QStringLiteral("method"), QStringLiteral("client/registerCapability")},
          {QStringLiteral("params"), QJsonObject{{QStringLiteral("registrations"), QJsonArray{registration}}}}});
}

// A changed file is checked against the pictures each document read and the
// folder it reads them from: a picture that a check found missing is there
// now, say.
void language_server::watched_files_changed(const QJsonObject& params)
{
    for (const QJsonValue& item : params.value(QStringLiteral("changes")).toArray()) {
        const QUrl url(item.toObject().value(QStringLiteral("uri")).toString());
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        for (auto& [uri, doc] : documents_) {
            const QString folder = QDir(doc->folder.isEmpty() ? QDir::currentPath() : doc->folder).absolutePath();
            if (path.startsWith(folder + QLatin1Char('/')) || doc->read_picture_at(path))
                doc->check_again();
        }
    }
}

bool language_server::looks_at_pictures() const { return !client_watches_files_ && !documents_.empty(); }

void language_server::notice_picture_changes()
{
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
    tools.picture_fault = [decode = tools.picture_fault, folder, known = pictures_, seen](const QString& name) {
        const file_state state = file_state::of(picture_path(name, folder));
        (*seen)[name] = state;
        const QString key = folder + QChar(0) + name;
        auto at = known->find(key);
        if (at != known->end() && at->second.state == state)
            return at->second.fault;
        picture_verdict verdict{state, decode(name)};
        // Only a verdict on a regular file is kept; a device or a missing file is asked again.
        if (state.regular)
            (*known)[key] = verdict;
        return verdict.fault;
    };
    return tools;
}

QByteArray language_server::text_member(const QJsonObject& object)
{
    const QJsonValue text = object.value(QStringLiteral("text"));
    const qint64 index = text.toInteger(-1);
    if (!text.isDouble() || index < 0 || index >= qint64(texts_.size()))
        throw rpc_error{invalid_params, QStringLiteral("\"text\" is not a string")};
    return std::move(texts_[size_t(index)]);
}

language_server::document& language_server::document_of(const QJsonObject& params)
{
    const QString uri = params.value(QStringLiteral("textDocument")).toObject().value(QStringLiteral("uri")).toString();
    const auto found = documents_.find(uri);
    if (found == documents_.end())
        throw rpc_error{invalid_params, QStringLiteral("the document \"%1\" is not open").arg(uri)};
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
    doc->saved_with_mark = saved_with_byte_order_mark(uri);
    doc->settle_mark();
    doc->reload();
    documents_[uri] = std::move(doc);
}

namespace {

// The place of an LSP position, held within the document. The client's
// characters start after a byte-order mark that it does not have.
place place_in(const auto& doc, const QJsonValue& position, column_unit unit)
{
    const QJsonObject p = position.toObject();
    place at;
    at.line = std::min<qint64>(integer_of(p.value(QStringLiteral("line"))), doc.line_count() - 1);
    const qsizetype hidden = doc.hidden_prefix(at.line);
    const std::string_view raw = doc.line(at.line).substr(size_t(hidden));
    // No line holds more units than twice its bytes; a place past its end is its end.
    const qint64 units = std::min<qint64>(integer_of(p.value(QStringLiteral("character"))), qint64(raw.size()) * 2 + 2);
    const int column = character_column(raw, int(units), unit);
    at.byte = hidden + std::min<qsizetype>(units_of(raw, column - 1, column_unit::byte), qsizetype(raw.size()));
    return at;
}

// The UTF-16 units of well-formed UTF-8: one for each character, two for
// those of four bytes.
int utf16_units_in(std::string_view text)
{
    int count = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        count += int(!utf8::is_continuation(b)) + int(b >= 0xF0);
    }
    return count;
}

// The units of `unit` in the first `byte` bytes of a line. A document's lines
// are well-formed UTF-8 (text that is not has its stand-in), so up to a
// character's start bytes and UTF-16 units are counted without decoding.
int units_before(std::string_view raw, qsizetype byte, column_unit unit)
{
    const std::string_view before = raw.substr(0, size_t(std::clamp<qsizetype>(byte, 0, qsizetype(raw.size()))));
    const bool at_character = before.size() == raw.size()
        || !utf8::is_continuation(static_cast<unsigned char>(raw[before.size()]));
    if (at_character && unit == column_unit::byte)
        return int(before.size());
    if (at_character && unit == column_unit::utf16)
        return utf16_units_in(before);
    return units_of(before, characters_in(before), unit);
}

// The client's character for byte `byte` of line `line`: a place in a
// byte-order mark that the client does not have is the start of its line.
int client_units(const auto& doc, qsizetype line, qsizetype byte, column_unit unit)
{
    const qsizetype hidden = doc.hidden_prefix(line);
    return units_before(doc.line(line).substr(size_t(hidden)), byte - hidden, unit);
}

QJsonObject position_of(const auto& doc, qsizetype line, qsizetype byte, column_unit unit)
{
    return QJsonObject{{QStringLiteral("line"), double(line)},
                       {QStringLiteral("character"), client_units(doc, line, byte, unit)}};
}

// The range of `part`, a view into line `line`.
QJsonObject range_of(const auto& doc, qsizetype line, std::string_view part, column_unit unit)
{
    const std::string_view raw = doc.line(line);
    const qsizetype from = part.data() ? qsizetype(part.data() - raw.data()) : qsizetype(raw.size());
    return QJsonObject{{QStringLiteral("start"), position_of(doc, line, from, unit)},
                       {QStringLiteral("end"), position_of(doc, line, from + qsizetype(part.size()), unit)}};
}

bool contains(std::string_view raw, std::string_view part, qsizetype byte)
{
    if (!part.data())
        return false;
    const qsizetype from = qsizetype(part.data() - raw.data());
    return byte >= from && byte <= from + qsizetype(part.size());
}

} // namespace

void language_server::change(const QJsonObject& params)
{
    document& doc = document_of(params);
    for (const QJsonValue& item : params.value(QStringLiteral("contentChanges")).toArray()) {
        const QJsonObject c = item.toObject();
        const QByteArray text = text_member(c);
        if (!c.contains(QStringLiteral("range"))) {
            doc.script.reset();
            doc.text = text;
            doc.hidden_mark = false;
        } else {
            const QJsonObject range = c.value(QStringLiteral("range")).toObject();
            const place start = place_in(doc, range.value(QStringLiteral("start")), unit_);
            const place end = place_in(doc, range.value(QStringLiteral("end")), unit_);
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

// A save may have changed whether the file starts with a byte-order mark,
// and is a moment to look at the pictures again.
void language_server::saved(const QJsonObject& params)
{
    document& doc = document_of(params);
    doc.saved_with_mark = saved_with_byte_order_mark(doc.uri);
    const bool hidden = doc.hidden_mark;
    doc.settle_mark();
    if (doc.hidden_mark != hidden)
        doc.reload();
    doc.check_again();
}

void language_server::close(const QJsonObject& params)
{
    const QString uri = document_of(params).uri;
    documents_.erase(uri);
    send({{QStringLiteral("method"), QStringLiteral("textDocument/publishDiagnostics")},
          {QStringLiteral("params"), QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("diagnostics"), QJsonArray()}}}});
}

const check_outcome& language_server::checked(document& doc)
{
    if (!doc.outcome) {
        doc.pictures->clear();
        if (doc.load_error.isEmpty()) {
            doc.outcome = check_script_outcome(*doc.script, doc.tools);
        } else {
            // Text the line list refuses (not UTF-8, larger than any scenario)
            // is one finding, as the command line gives it; the player refuses
            // it, so no line of its stand-in is reached.
            doc.outcome = check_outcome{};
            doc.outcome->findings.push_back(load_finding(doc.load_error));
            doc.outcome->reached.assign(size_t(doc.script->size()), false);
        }
    }
    return *doc.outcome;
}

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the rest
// as UTF-8. The runs between characters to escape are copied whole.
void append_utf8_string(std::string& out, const QByteArray& bytes)
{
    out += '"';
    const char* run = bytes.constData();
    const char* const end = run + bytes.size();
    for (const char* p = run; p < end; ++p) {
        const char c = *p;
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
            continue;
        out.append(run, size_t(p - run));
        run = p + 1;
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', c};
            out.append(escaped, 2);
        } else {
            const char escaped[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[(c >> 4) & 0xF],
                                     "0123456789abcdef"[c & 0xF]};
            out.append(escaped, 6);
        }
    }
    out.append(run, size_t(end - run));
    out += '"';
}

// The same JSON string made straight from the UTF-16 text, without a UTF-8
// copy of it first: a publish writes tens of thousands of messages. False,
// with nothing written, when the text holds a surrogate (left to the UTF-8
// conversion) or, with `one_line`, a character that on_one_line escapes.
bool append_string_directly(std::string& out, QStringView text, bool one_line)
{
    const size_t start = out.size();
    // At most six bytes a character ("\u001f"), and the quotes.
    out.resize(start + size_t(text.size()) * 6 + 2);
    char* p = out.data() + start;
    *p++ = '"';
    for (const QChar unit : text) {
        const char16_t c = unit.unicode();
        if (c >= 0x20 && c < 0x7F) {
            if (c == u'"' || c == u'\\')
                *p++ = '\\';
            *p++ = char(c);
            continue;
        }
        if ((one_line && escaped_on_one_line(c)) || QChar::isSurrogate(c)) {
            out.resize(start);
            return false;
        }
        if (c < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0xF]};
            p = std::copy(escaped, escaped + 6, p);
        } else if (c < 0x80) {
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | c >> 6);
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xE0 | c >> 12);
            *p++ = char(0x80 | (c >> 6 & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    *p++ = '"';
    out.resize(size_t(p - out.data()));
    return true;
}

void append_string(std::string& out, const QString& text)
{
    if (!append_string_directly(out, text, false))
        append_utf8_string(out, text.toUtf8());
}

// A finding's words as a JSON string, on one line.
void append_message(std::string& out, const QString& text)
{
    if (!append_string_directly(out, text, true))
        append_string(out, on_one_line(text));
}

// The decimal digits of a count, appended without a string of their own.
void append_number(std::string& out, qint64 n)
{
    char digits[24];
    char* p = digits + sizeof digits;
    const bool negative = n < 0;
    quint64 v = negative ? quint64(0) - quint64(n) : quint64(n);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        *--p = '-';
    out.append(p, size_t(digits + sizeof digits - p));
}

void append_position(std::string& out, qsizetype line, int character)
{
    out.append("{\"line\":", 8);
    append_number(out, line);
    out.append(",\"character\":", 13);
    append_number(out, character);
    out += '}';
}

} // namespace

language_server::finding_span language_server::span_of(const document& doc, const finding& f) const
{
    const qsizetype line = std::max<qsizetype>(0, f.line - 1);
    const std::string_view raw = doc.line(line);
    const qsizetype start = std::min<qsizetype>(units_of(raw, f.column - 1, column_unit::byte), qsizetype(raw.size()));
    // The word the finding names ends at the next space. A finding about a
    // whole text line or label line (an unreached line, a long text, a label
    // hidden by another) starts where its text does, and covers it.
    const std::string_view trimmed = trim_raw(raw);
    const qsizetype text_start = trimmed.empty() ? qsizetype(raw.size()) : qsizetype(trimmed.data() - raw.data());
    const qsizetype text_end = text_start + qsizetype(trimmed.size());
    const bool whole_line = f.fix.isEmpty() && start == text_start
        && (kind_of(normalise(raw)) == line_kind::text || trimmed.starts_with("##"));
    qsizetype end = text_end;
    if (!whole_line) {
        const size_t space = raw.find(' ', size_t(start));
        if (space != std::string_view::npos)
            end = std::min(end, qsizetype(space));
    }
    end = std::max(end, start);
    return finding_span{line, client_units(doc, line, start, unit_), client_units(doc, line, end, unit_)};
}

// Written out directly rather than through QJsonObject: a long script can
// have tens of thousands of findings, and each change sends them all.
void language_server::append_diagnostic(std::string& piece, const document& doc, const finding& f) const
{
    const finding_span span = span_of(doc, f);
    piece += "{\"range\":{\"start\":";
    append_position(piece, span.line, span.start);
    piece += ",\"end\":";
    append_position(piece, span.line, span.end);
    piece += "},\"severity\":";
    piece += char('0' + (f.kind == severity::error ? severity_error : severity_warning));
    piece += ",\"source\":\"velmora-check\",\"message\":";
    append_message(piece, f.text);
    if (!f.fix.isEmpty()) {
        piece += ",\"data\":{\"fix\":";
        append_string(piece, f.fix);
        piece += '}';
    }
    piece += '}';
}

QJsonObject language_server::diagnostic(const document& doc, const finding& f) const
{
    std::string bytes;
    append_diagnostic(bytes, doc, f);
    return QJsonDocument::fromJson(QByteArray(bytes.data(), qsizetype(bytes.size()))).object();
}

std::vector<QByteArray> language_server::publish_pending()
{
    out_.clear();
    for (auto& [uri, doc] : documents_) {
        if (doc->published)
            continue;
        // Made in a buffer kept between publishes and copied once: a
        // QByteArray grown piece by piece costs more than the pieces.
        thread_local std::string message;
        message = "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":";
        append_string(message, uri);
        message += ",\"diagnostics\":[";
        bool first = true;
        for (const finding& f : checked(*doc).findings) {
            if (!first)
                message += ',';
            first = false;
            append_diagnostic(message, *doc, f);
        }
        message += "]}}";
        doc->published = true;
        out_.emplace_back(message.data(), qsizetype(message.size()));
    }
    return std::move(out_);
}

namespace {

QJsonObject location(const QString& uri, const QJsonObject& range)
{
    return QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("range"), range}};
}

std::optional<mention> mention_at(const scenario& script, const place& at)
{
    auto m = mention_on(script, at.line);
    if (m && contains(script.line(at.line), m->name, at.byte))
        return m;
    return std::nullopt;
}

} // namespace

QJsonValue language_server::definition(const QJsonObject& params)
{
    document& doc = document_of(params);
    const auto m = mention_at(*doc.script, place_in(doc, params.value(QStringLiteral("position")), unit_));
    if (!m)
        return QJsonValue::Null;
    // On a label line, the line that jumps to its name go to.
    const auto target = m->kind == mention::label_line ? doc.script->jump_target(m->name) : label_line_of(*doc.script, *m);
    if (!target)
        return QJsonValue::Null;
    const std::string_view raw = doc.script->line(*target);
    return location(doc.uri, range_of(doc, *target, *label_name(raw), unit_));
}

QJsonValue language_server::references(const QJsonObject& params)
{
    document& doc = document_of(params);
    const scenario& script = *doc.script;
    const auto m = mention_at(script, place_in(doc, params.value(QStringLiteral("position")), unit_));
    if (!m)
        return QJsonValue::Null;
    const auto target = label_line_of(script, *m);
    QJsonArray found;
    const bool with_declaration
        = params.value(QStringLiteral("context")).toObject().value(QStringLiteral("includeDeclaration")).toBool();
    if (with_declaration && target) {
        const std::string_view raw = script.line(*target);
        found.append(location(doc.uri, range_of(doc, *target, *label_name(raw), unit_)));
    }
    for (const mention& use : uses_of(script, target, m->name))
        found.append(location(doc.uri, range_of(doc, use.line, use.name, unit_)));
    return found;
}

QJsonValue language_server::prepare_rename(const QJsonObject& params)
{
    document& doc = document_of(params);
    const auto m = mention_at(*doc.script, place_in(doc, params.value(QStringLiteral("position")), unit_));
    if (!m || !label_line_of(*doc.script, *m))
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("range"), range_of(doc, m->line, m->name, unit_)},
                       {QStringLiteral("placeholder"), text_of(m->name)}};
}

QJsonValue language_server::rename(const QJsonObject& params)
{
    document& doc = document_of(params);
    const scenario& script = *doc.script;
    const auto m = mention_at(script, place_in(doc, params.value(QStringLiteral("position")), unit_));
    if (!m)
        throw rpc_error{request_failed, QStringLiteral("there is no label name here")};
    const auto target = label_line_of(script, *m);
    if (!target)
        throw rpc_error{request_failed, QStringLiteral("no label line is \"## %1\"").arg(text_of(m->name))};
    const QString new_name = params.value(QStringLiteral("newName")).toString();
    if (const auto why = refusal_of_name(new_name))
        throw rpc_error{invalid_params, *why};
    const QByteArray new_bytes = new_name.toUtf8();
    const std::string_view raw = script.line(*target);
    const std::string_view old_name = *label_name(raw);
    const auto taken = script.jump_target(std::string_view(new_bytes.constData(), size_t(new_bytes.size())));
    if (taken && *taken != *target) {
        throw rpc_error{request_failed, QStringLiteral("label \"%1\" is already on line %2, where the jumps would then lead")
                                            .arg(new_name)
                                            .arg(*taken + 1)};
    }
    QJsonArray edits;
    const auto edit = [&](qsizetype line, std::string_view part) {
        edits.append(QJsonObject{{QStringLiteral("range"), range_of(doc, line, part, unit_)},
                                 {QStringLiteral("newText"), new_name}});
    };
    edit(*target, old_name);
    // A label hidden by one of the same name above it has no uses of its own.
    if (script.jump_target(old_name) == target) {
        for (const mention& use : uses_of(script, target, old_name))
            edit(use.line, use.name);
    }
    return QJsonObject{{QStringLiteral("changes"), QJsonObject{{doc.uri, edits}}}};
}

QJsonValue language_server::document_symbols(const QJsonObject& params)
{
    document& doc = document_of(params);
    QJsonArray symbols;
    const scenario& script = *doc.script;
    for (qsizetype i = 0; i + 1 < script.size(); ++i) {
        const std::string_view raw = script.line(i);
        const auto name = label_name(raw);
        if (!name)
            continue;
        symbols.append(QJsonObject{{QStringLiteral("name"), text_of(*name)},
                                   {QStringLiteral("kind"), symbol_key},
                                   {QStringLiteral("range"), range_of(doc, i, trim_raw(raw), unit_)},
                                   {QStringLiteral("selectionRange"), range_of(doc, i, *name, unit_)}});
    }
    return symbols;
}

QJsonValue language_server::completion(const QJsonObject& params)
{
    document& doc = document_of(params);
    QJsonArray items;
    const scenario& script = *doc.script;
    const place at = place_in(doc, params.value(QStringLiteral("position")), unit_);
    const std::string_view raw = script.line(at.line);
    const std::string_view line = normalise(raw);
    if (line.empty() || line.data() - raw.data() > at.byte)
        return items;
    // The fields up to the place: the last is the one being written.
    const fields before = split_fields(std::string_view(line.data(), size_t(raw.data() + at.byte - line.data())));
    const std::string_view field = before[before.count];
    const qsizetype field_start = qsizetype(field.data() - raw.data());
    const size_t space = raw.find(' ', size_t(at.byte));
    const qsizetype text_end = qsizetype(trim_raw(raw).data() - raw.data() + trim_raw(raw).size());
    const qsizetype field_end = std::max(at.byte, space == std::string_view::npos ? text_end : qsizetype(space));
    const QJsonObject range{{QStringLiteral("start"), position_of(doc, at.line, field_start, unit_)},
                            {QStringLiteral("end"), position_of(doc, at.line, field_end, unit_)}};
    const auto add = [&](const QString& word, int kind, const QString& detail) {
        items.append(QJsonObject{{QStringLiteral("label"), word},
                                 {QStringLiteral("kind"), kind},
                                 {QStringLiteral("detail"), detail},
                                 {QStringLiteral("textEdit"), QJsonObject{{QStringLiteral("range"), range},
                                                                          {QStringLiteral("newText"), word}}}});
    };
    if (before.count == 1) {
        if (!field.starts_with('#'))
            return items;
        for (const command c : {command::back, command::put_char, command::branch, command::jump, command::end})
            add(text_of(keyword_of(c)), completion_keyword, QStringLiteral("command"));
        return items;
    }
    const command c = command_of(before);
    const bool names_label = (c == command::jump && before.count == 2) || (c == command::branch && before.count == 4);
    const bool names_picture = (c == command::back || c == command::put_char) && before.count == 2;
    if (names_label) {
        for (const quint32 i : script.label_lines()) {
            const std::string_view name = *label_name(script.line(i));
            // Only names that a field can give lead anywhere.
            if (script.jump_target(name) == qsizetype(i) && name.find(' ') == std::string_view::npos)
                add(text_of(name), completion_reference, QStringLiteral("label on line %1").arg(i + 1));
        }
    } else if (names_picture && doc.tools.picture_fault) {
        const QDir folder(doc.folder.isEmpty() ? QStringLiteral(".") : doc.folder);
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            const QString name = file.fileName();
            if (field_can_name_picture(name, c) && !doc.tools.picture_fault(name))
                add(name, completion_file, QStringLiteral("picture"));
        }
    } else if (c == command::put_char && before.count == 3) {
        add(QStringLiteral("L"), completion_enum_member, QStringLiteral("left slot"));
        add(QStringLiteral("C"), completion_enum_member, QStringLiteral("centre slot"));
        add(QStringLiteral("R"), completion_enum_member, QStringLiteral("right slot"));
    }
    return items;
}

QString language_server::label_summary(document& doc, qsizetype label_line)
{
    const scenario& script = *doc.script;
    const std::string_view name = *label_name(script.line(label_line));
    const auto first = script.jump_target(name);
    if (first != label_line) {
        if (!first)
            return QStringLiteral("label \"%1\" on line %2: no jump or choice can name it").arg(text_of(name)).arg(label_line + 1);
        return QStringLiteral("label \"%1\" on line %2: every jump to it goes to line %3, the first label of that name")
            .arg(text_of(name))
            .arg(label_line + 1)
            .arg(*first + 1);
    }
    int jumps = 0;
    int choices = 0;
    for (const mention& use : uses_of(script, label_line, name))
        ++(use.kind == mention::jump ? jumps : choices);
    const bool reached = checked(doc).reached[size_t(label_line)];
    return QStringLiteral("label \"%1\" on line %2: %3 jump(s) and %4 choice(s) lead to it; %5")
        .arg(text_of(name))
        .arg(label_line + 1)
        .arg(jumps)
        .arg(choices)
        .arg(reached ? QStringLiteral("a path from the top reaches it") : QStringLiteral("no path from the top reaches it"));
}

QString language_server::picture_summary(document& doc, std::string_view name)
{
    const QString decoded = decode_text(name);
    if (const auto fault = doc.tools.picture_fault(decoded))
        return QStringLiteral("the player refuses it: ") + *fault;
    QSize size;
    try {
        size = load_picture(decoded, doc.folder).size();
    } catch (const step_failure& failure) {
        return QStringLiteral("the player refuses it: ") + failure.what; // changed since the check
    }
    QFile file(picture_path(decoded, doc.folder));
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(64);
    return QStringLiteral("%1 picture, %2 × %3 pixels").arg(picture_format_name(head)).arg(size.width()).arg(size.height());
}

QJsonValue language_server::hover(const QJsonObject& params)
{
    document& doc = document_of(params);
    const scenario& script = *doc.script;
    const place at = place_in(doc, params.value(QStringLiteral("position")), unit_);
    const std::string_view raw = script.line(at.line);
    QString text;
    std::string_view part;
    if (const auto m = mention_at(script, at)) {
        part = m->name;
        const auto target = label_line_of(script, *m);
        if (!target)
            text = QStringLiteral("no label line is \"## %1\"").arg(text_of(m->name));
        else
            text = label_summary(doc, *target);
    } else {
        const std::string_view line = normalise(raw);
        if (kind_of(line) == line_kind::text && tools_.rows_of) {
            part = trim_raw(raw);
            const int rows = tools_.rows_of(line, message_box::rows + 1);
            text = rows > message_box::rows
                ? QStringLiteral("this text needs more than the message box's %1 lines; the rest is cut off").arg(message_box::rows)
                : QStringLiteral("this text fills %1 of the message box's %2 lines").arg(rows).arg(message_box::rows);
        } else if (kind_of(line) == line_kind::command && doc.tools.picture_fault) {
            const fields f = split_fields(line);
            const command c = command_of(f);
            std::string_view name;
            if (c == command::back && !read_back(f).fault)
                name = read_back(f).name;
            else if (c == command::put_char && !read_put_char(f).fault)
                name = read_put_char(f).name;
            if (name.data() && contains(raw, name, at.byte)) {
                part = name;
                text = picture_summary(doc, name);
            }
        }
        if (!contains(raw, part, at.byte))
            return QJsonValue::Null;
    }
    return QJsonObject{{QStringLiteral("contents"),
                        QJsonObject{{QStringLiteral("kind"), QStringLiteral("plaintext")}, {QStringLiteral("value"), text}}},
                       {QStringLiteral("range"), range_of(doc, at.line, part, unit_)}};
}

QJsonValue language_server::code_actions(const QJsonObject& params)
{
    document& doc = document_of(params);
    const QJsonObject range = params.value(QStringLiteral("range")).toObject();
    const place from = place_in(doc, range.value(QStringLiteral("start")), unit_);
    const place to = place_in(doc, range.value(QStringLiteral("end")), unit_);
    QJsonArray actions;
    for (const finding& f : checked(doc).findings) {
        const qsizetype line = f.line - 1;
        if (f.fix.isEmpty() || line < from.line || line > to.line)
            continue;
        const QJsonObject d = diagnostic(doc, f);
        const QJsonObject edit{{QStringLiteral("range"), d.value(QStringLiteral("range"))}, {QStringLiteral("newText"), f.fix}};
        actions.append(QJsonObject{
            {QStringLiteral("title"), QStringLiteral("Replace with %1").arg(spelled_suggestion("", f.fix.toStdString()))},
            {QStringLiteral("kind"), QStringLiteral("quickfix")},
            {QStringLiteral("isPreferred"), true},
            {QStringLiteral("diagnostics"), QJsonArray{d}},
            {QStringLiteral("edit"), QJsonObject{{QStringLiteral("changes"), QJsonObject{{doc.uri, QJsonArray{edit}}}}}},
        });
    }
    return actions;
}

void language_server::fail_if_superseded(const QString& uri)
{
    if (!tools_.waiting_messages)
        return;
    if (const auto code = superseded_by(tools_.waiting_messages(), uri, request_id_)) {
        throw rpc_error{*code, *code == content_modified ? QStringLiteral("the document has changed since")
                                                         : QStringLiteral("the request is cancelled")};
    }
}

// A view is made only when no newer change waits, and answered only when none
// came while it was made: the editor asks again for the text it now has.
QJsonValue language_server::line_shot(const QJsonObject& params)
{
    if (!tools_.shoot)
        throw rpc_error{method_not_found, QStringLiteral("this server makes no pictures")};
    document& doc = document_of(params);
    const QString uri = doc.uri;
    fail_if_superseded(uri);
    const qsizetype line = requested_line(params);
    const QJsonObject answer = doc.load_error.isEmpty() ? shot_answer(doc.text, line, doc.tools, doc.folder, tools_.shoot)
                                                        : refused_answer(line, doc.load_error);
    fail_if_superseded(uri);
    return answer;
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
