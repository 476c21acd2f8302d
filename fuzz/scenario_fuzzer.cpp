// Loads arbitrary bytes as the scenario file and reads every entry the way a
// step does, checking the results against a plain reading of the same text:
// strict UTF-8 decoding, line breaks, normalising, fields, label lines, and
// the runs of lines a step passes over. The vectorised UTF-8 pass is checked
// against the one that goes a character at a time.

#include "script/commands.h"
#include "script/line_grammar.h"
#include "script/line_scan.h"
#include "script/scenario.h"

#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using velmora::scenario;

[[noreturn]] void finding(const char* what, qsizetype entry = -1)
{
    std::fprintf(stderr, "scenario_fuzzer: %s (entry %lld)\n", what, static_cast<long long>(entry));
    std::abort();
}

void expect(bool holds, const char* what, qsizetype entry = -1)
{
    if (!holds)
        finding(what, entry);
}

// The whole file as text, with nothing dropped (not even a byte-order mark);
// nothing when it is not strict UTF-8.
std::optional<QString> strict_text(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                    | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// The lines of the text: each of CR LF, LF and a lone CR ends one and becomes LF.
QStringList lines_of(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0) {
            if (from < text.size())
                lines.append(text.mid(from));
            break;
        }
        lines.append(text.mid(from, end + 1 - from));
        from = end + 1;
    }
    lines.append(QString()); // the end entry
    return lines;
}

bool white(QChar c) { return velmora::is_white_space(c.unicode()); }

QString trimmed(QString s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && white(s[begin]))
        ++begin;
    while (end > begin && white(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

QString normalised(QString entry) { return trimmed(entry.replace(QLatin1String("\\n"), QLatin1String("\n"))); }

QString text_of(std::string_view bytes) { return velmora::decode_text(bytes); }

QString utf8_text(std::string_view bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// A command's form reads only the line's own fields, and a fault points into the line.
void check_command_form(std::string_view raw, const velmora::fields& fields, qsizetype i)
{
    const auto inside = [raw](const std::optional<velmora::line_fault>& fault) {
        return !fault || (fault->at.data() >= raw.data()
                          && fault->at.data() + fault->at.size() <= raw.data() + raw.size());
    };
    switch (velmora::command_of(fields)) {
    case velmora::command::back:
        expect(inside(velmora::read_back(fields).fault), "#back fault outside its line", i);
        break;
    case velmora::command::put_char:
        expect(inside(velmora::read_put_char(fields).fault), "#putChar fault outside its line", i);
        break;
    case velmora::command::jump:
        expect(inside(velmora::read_jump(fields).fault), "#jump fault outside its line", i);
        break;
    case velmora::command::branch: {
        const velmora::branch_form form = velmora::read_branch(fields);
        expect(inside(form.fault) && inside(form.missing_mark), "#branch fault outside its line", i);
        expect(form.fault || (form.number >= 1 && form.number <= velmora::largest_choice),
               "#branch takes a number out of range", i);
        break;
    }
    case velmora::command::end:
    case velmora::command::none:
        break;
    }
}

void check_failure(const QByteArray& bytes, const QString& error)
{
    // "LINE: what is wrong", on one line, LINE a line of the file.
    expect(!error.contains(QLatin1Char('\n')) && !error.contains(QLatin1Char('\r')),
           "load report spans more than one line");
    const qsizetype colon = error.indexOf(QLatin1Char(':'));
    bool number = false;
    const qint64 line = error.left(colon).toLongLong(&number);
    expect(colon > 0 && number, "load report does not start with a line number");
    const qint64 breaks = bytes.count('\n') + bytes.count('\r');
    expect(line >= 1 && line <= breaks + 1, "load report names a line the file does not have");
}

void check_entry(const scenario& list, qsizetype i, const QString& expected, std::set<std::string>& seen_labels)
{
    expect(list.entry(i) == expected, "entry differs from the line in the file", i);
    expect(list.has_break(i) == expected.endsWith(QLatin1Char('\n')), "has_break is wrong", i);

    const std::string_view raw = list.line(i);
    const std::string_view line = velmora::normalise(raw);
    const QString want = normalised(expected);
    expect(text_of(line) == want, "normalised line differs", i);

    const velmora::line_kind kind = velmora::kind_of(line);
    expect((kind == velmora::line_kind::empty) == want.isEmpty(), "empty line misjudged", i);
    expect(want.isEmpty() || (kind == velmora::line_kind::command) == want.startsWith(QLatin1Char('#')),
           "command line misjudged", i);

    const velmora::fields fields = velmora::split_fields(line);
    const QStringList pieces = want.split(QLatin1Char(' '));
    expect(fields.count == std::min<qsizetype>(pieces.size(), velmora::fields::max), "field count differs", i);
    for (int n = 1; n <= fields.count; ++n)
        expect(text_of(fields[n]) == pieces[n - 1], "field differs", i);
    if (fields.has(2))
        (void)velmora::parse_choice_number(text_of(fields[2]));
    if (kind == velmora::line_kind::command)
        check_command_form(raw, fields, i);

    const QString form = trimmed(expected);
    const auto name = velmora::label_name(raw);
    expect(name.has_value() == form.startsWith(QLatin1String("## ")), "label line misjudged", i);
    if (name) {
        expect(utf8_text(*name) == form.mid(3), "label name differs", i);
        // The upper of two label lines with the same name is the one found.
        const bool first = seen_labels.insert(std::string(*name)).second;
        const auto found = list.find_label(*name);
        expect(found.has_value() && (first ? *found == i : *found < i), "label search misses the first label line", i);
        expect(velmora::label_name(list.line(*found)) == name, "label search gives another name", i);
    }
}

// At several offsets from the start, so that the input falls across the
// edges of the vectorised pass's 32-byte blocks.
void check_fast_pass(const QByteArray& input)
{
    for (const int shift : {0, 1, 17, 31}) {
        const QByteArray bytes = QByteArray(shift, 'a') + input;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        const auto size = size_t(bytes.size());
        velmora::line_scan::offsets fast;
        velmora::line_scan::offsets plain;
        const bool fast_valid = velmora::line_scan::find_line_starts(data, size, fast);
        const bool plain_valid = velmora::line_scan::find_line_starts_plain(data, 0, size, plain);
        expect(fast_valid == plain_valid, "the vectorised UTF-8 pass and the plain one disagree");
        expect(!fast_valid || fast == plain, "the vectorised pass finds other line starts");
    }
}

// Whether a step does nothing with the line and goes on, read from the text:
// a command whose keyword is none of the five, or a "#jump" to a name that no
// label line carries.
bool plain_passed_over(const QString& normalised_line, const std::map<QString, qsizetype>& labels)
{
    if (!normalised_line.startsWith(QLatin1Char('#')))
        return false;
    const QStringList pieces = normalised_line.split(QLatin1Char(' '));
    const QString& keyword = pieces[0];
    if (keyword == QLatin1String("#jump")) {
        if (pieces.size() < 2)
            return false;
        const QString name = trimmed(pieces[1]);
        return name.contains(QLatin1Char('\n')) || !labels.contains(name);
    }
    return keyword != QLatin1String("#back") && keyword != QLatin1String("#putChar")
        && keyword != QLatin1String("#branch") && trimmed(keyword) != QLatin1String("#end");
}

void check_runs(const scenario& list, const QStringList& lines)
{
    std::map<QString, qsizetype> labels;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString form = trimmed(lines[i]);
        if (form.startsWith(QLatin1String("## ")))
            labels.emplace(form.mid(3), i);
    }
    const qsizetype n = lines.size();
    std::vector<bool> passed(size_t(n), false);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        passed[size_t(i)] = plain_passed_over(normalised(lines[i]), labels);
        expect(list.passed_over(i) == passed[size_t(i)], "passed_over differs from the text", i);
    }
    expect(!list.passed_over(n - 1), "the end entry is passed over");
    for (qsizetype i = 0; i < n;) {
        qsizetype end = i;
        while (end < n && passed[size_t(end)])
            ++end;
        if (end == i) {
            expect(list.passed_over_until(i) == i, "a run holds a line that is not passed over", i);
            ++i;
            continue;
        }
        // A lone line passed over is no run; a run of two or more is taken at once.
        for (qsizetype k = i; k < end; ++k)
            expect(list.passed_over_until(k) == (end - i >= 2 ? end : k), "the run ends elsewhere", k);
        i = end;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto list = scenario::from_bytes(bytes, &error);
    const auto text = strict_text(bytes);
    expect(list.has_value() == text.has_value(), "UTF-8 verdict differs from a strict decoder");
    check_fast_pass(bytes);
    if (!list) {
        check_failure(bytes, error);
        return 0;
    }
    const QStringList lines = lines_of(*text);
    std::set<std::string> seen_labels;
    expect(list->size() == lines.size(), "number of entries differs");
    expect(list->line(list->size() - 1).empty() && !list->has_break(list->size() - 1),
           "the end entry is not empty");
    for (qsizetype i = 0; i < list->size(); ++i)
        check_entry(*list, i, lines[i], seen_labels);
    check_runs(*list, lines);
    return 0;
}
