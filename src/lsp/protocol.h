#pragma once

#include <QJsonObject>
#include "script/language.h"
#include <QJsonValue>
#include <QString>

#include <climits>
#include <string_view>

// What every part of the language server says in the protocol's own terms:
// its error codes, its numbers for kinds, and the error a request answers with.
namespace velmora::lsp {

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
// The codes for a request that a newer change or the client's cancel made useless.
constexpr int content_modified = -32801;
constexpr int request_cancelled = -32800;

// A request that is answered with an error.
struct rpc_error {
    int code;
    QString message;
};

inline QString text_of(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

inline QJsonObject error_object(int code, const QString& message)
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

// The largest whole number that every JSON reader holds exactly.
constexpr double largest_exact_number = 9007199254740991.0;

// A line or a character of the protocol: a whole number from 0 up to
// largest_exact_number; InvalidParams naming `field` otherwise. A number
// past the end of what it counts is the caller's to hold to that end.
inline qint64 whole_number(const QJsonValue& value, const QString& field)
{
    const double d = value.toDouble(-1);
    if (!value.isDouble() || !(d >= 0 && d <= largest_exact_number) || d != double(qint64(d)))
        throw rpc_error{invalid_params, translate("language server", "\"%1\" is not a whole number from 0 to %2").arg(field).arg(qint64(largest_exact_number))};
    return qint64(d);
}

// An LSP position: `value` must be an object with a whole "line" and "character".
struct position_given {
    qint64 line = 0;
    qint64 character = 0;
};
inline position_given read_position(const QJsonValue& value, const QString& field)
{
    if (!value.isObject())
        throw rpc_error{invalid_params, translate("language server", "\"%1\" is not a position with a line and a character").arg(field)};
    const QJsonObject p = value.toObject();
    return position_given{whole_number(p.value(QStringLiteral("line")), field + QStringLiteral(".line")),
                          whole_number(p.value(QStringLiteral("character")), field + QStringLiteral(".character"))};
}

inline qint64 integer_of(const QJsonValue& v)
{
    // Doubles from a client are held in range before they become whole numbers.
    const double d = v.toDouble(0);
    if (!(d > 0))
        return 0;
    return d >= double(INT_MAX) ? INT_MAX : qint64(d);
}

} // namespace velmora::lsp
