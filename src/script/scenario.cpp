#include "script/scenario.h"

#include "script/line_grammar.h"
#include "script/utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace velmora {

namespace {

using utf8::is_continuation;

// "LINE: ..." for the bad sequence at p: its lead byte and the continuation bytes after it.
QString invalid_utf8_report(qsizetype line_number, qint64 column, const unsigned char* p,
                            const unsigned char* end)
{
    QString bytes = QStringLiteral("0x%1").arg(p[0], 2, 16, QLatin1Char('0'));
    for (const unsigned char* q = p + 1; q < end && q < p + 4 && is_continuation(*q); ++q)
        bytes += QStringLiteral(" 0x%1").arg(*q, 2, 16, QLatin1Char('0'));
    return QStringLiteral("%1: invalid UTF-8 at byte %2 of the line (%3); the file must be saved as UTF-8")
        .arg(line_number)
        .arg(column)
        .arg(bytes);
}

} // namespace

scenario::scenario() : starts_{0} {}

std::optional<scenario> scenario::load(QString* error)
{
    return load_file(QString::fromLatin1(file_name), error);
}

std::optional<scenario> scenario::load_file(const QString& path, QString* error)
{
    const QString name = QFileInfo(path).fileName();
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("%1: no such file in the working directory").arg(name);
        return std::nullopt;
    }
    if (info.isDir()) {
        *error = QStringLiteral("%1: is a directory, not a scenario file").arg(name);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read: %2").arg(name, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: cannot be read: %2").arg(name, file.errorString());
        return std::nullopt;
    }
    file.close();
    QString where;
    auto list = from_bytes(std::move(bytes), &where);
    if (!list)
        *error = name + QLatin1Char(':') + where;
    return list;
}

std::optional<scenario> scenario::from_bytes(QByteArray bytes, QString* error)
{
    scenario list;
    list.bytes_ = std::move(bytes);
    auto& starts = list.starts_;
    const auto* const begin = reinterpret_cast<const unsigned char*>(list.bytes_.constData());
    const auto* const end = begin + list.bytes_.size();
    const auto* p = begin;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            if (c == '\n' || c == '\r') {
                if (c == '\r' && p < end && *p == '\n')
                    ++p;
                starts.push_back(p - begin);
            }
            continue;
        }
        int length = 0;
        utf8::decode(p, end, &length);
        if (length == 0) {
            *error = invalid_utf8_report(qsizetype(starts.size()), (p - begin) - starts.back() + 1, p, end);
            return std::nullopt;
        }
        p += length;
    }
    if (starts.back() != end - begin)
        starts.push_back(end - begin);
    list.index_labels();
    return list;
}

qint64 scenario::content_end(qsizetype i) const
{
    qint64 e = starts_[size_t(i) + 1];
    const char* data = bytes_.constData();
    if (e > starts_[size_t(i)] && data[e - 1] == '\n') {
        --e;
        if (e > starts_[size_t(i)] && data[e - 1] == '\r')
            --e;
    } else if (e > starts_[size_t(i)] && data[e - 1] == '\r') {
        --e;
    }
    return e;
}

std::string_view scenario::line(qsizetype i) const
{
    if (i + 1 >= size())
        return {};
    const qint64 start = starts_[size_t(i)];
    return std::string_view(bytes_.constData() + start, size_t(content_end(i) - start));
}

bool scenario::has_break(qsizetype i) const
{
    return i + 1 < size() && content_end(i) < starts_[size_t(i) + 1];
}

QString scenario::entry(qsizetype i) const
{
    const std::string_view text = line(i);
    // Keeps a byte-order mark, which QString::fromUtf8 would drop.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString result = utf8.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    if (has_break(i))
        result += QLatin1Char('\n');
    return result;
}

void scenario::index_labels()
{
    // Mostly empty buckets: a "#jump" to a name that no label carries, which a
    // step may meet thousands of times, then ends at its bucket.
    labels_.max_load_factor(0.25f);
    for (qsizetype i = 0; i + 1 < size(); ++i) {
        if (const auto name = label_name(line(i)))
            labels_.emplace(*name, i); // keeps the first, the upper line
    }
}

std::optional<qsizetype> scenario::find_label(std::string_view name) const
{
    const auto found = labels_.find(name);
    if (found == labels_.end())
        return std::nullopt;
    return found->second;
}

} // namespace velmora
