#include "script/scenario.h"
#include "script/language.h"

#include "script/commands.h"
#include "script/line_grammar.h"
#include "script/line_scan.h"
#include "script/text_encoding.h"
#include "script/utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

namespace velmora {

namespace {

using utf8::is_continuation;

// "LINE: ..." for the bad sequence at p: its lead byte and the continuation
// bytes after it, and the encoding the file seems to be in, where it tells.
QString invalid_utf8_report(qsizetype line_number, qint64 column, const unsigned char* begin, const unsigned char* p,
                            const unsigned char* end)
{
    QString bytes = QStringLiteral("0x%1").arg(p[0], 2, 16, QLatin1Char('0'));
    for (const unsigned char* q = p + 1; q < end && q < p + 4 && is_continuation(*q); ++q)
        bytes += QStringLiteral(" 0x%1").arg(*q, 2, 16, QLatin1Char('0'));
    QString report;
    switch (seeming_encoding_of(QByteArrayView(begin, end - begin), p - begin)) {
    case seeming_encoding::utf16_le:
        //: %1 is the byte's column in the line, %2 the bytes in hex such as "0x82 0xa0"
        report = translate("scenario file", "invalid UTF-8 at byte %1 of the line (%2); the file is saved as UTF-16 LE, "
                                            "by its byte-order mark, and must be saved as UTF-8");
        break;
    case seeming_encoding::utf16_be:
        //: %1 is the byte's column in the line, %2 the bytes in hex such as "0x82 0xa0"
        report = translate("scenario file", "invalid UTF-8 at byte %1 of the line (%2); the file is saved as UTF-16 BE, "
                                            "by its byte-order mark, and must be saved as UTF-8");
        break;
    case seeming_encoding::shift_jis:
        //: %1 is the byte's column in the line, %2 the bytes in hex such as "0x82 0xa0"
        report = translate("scenario file", "invalid UTF-8 at byte %1 of the line (%2); the file seems to be saved as "
                                            "Shift-JIS, by its bytes, and must be saved as UTF-8");
        break;
    case seeming_encoding::unknown:
        //: %1 is the byte's column in the line, %2 the bytes in hex such as "0x82 0xa0"
        report = translate("scenario file", "invalid UTF-8 at byte %1 of the line (%2); the file must be saved as UTF-8");
        break;
    }
    return QStringLiteral("%1: ").arg(line_number) + report.arg(column).arg(bytes);
}

// The report for bytes that the load found not to be UTF-8: the bytes are read
// again one character at a time, counting lines, to name the place.
QString first_fault_report(const unsigned char* begin, const unsigned char* end)
{
    qsizetype line_number = 1;
    const unsigned char* line_start = begin;
    const unsigned char* p = begin;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            if (c == '\n' || c == '\r') {
                if (c == '\r' && p < end && *p == '\n')
                    ++p;
                ++line_number;
                line_start = p;
            }
            continue;
        }
        int length = 0;
        utf8::decode(p, end, &length);
        if (length == 0)
            break;
        p += length;
    }
    if (p == end) // not reached: the fast pass and this one agree
        return QStringLiteral("%1: ").arg(line_number)
            + translate("scenario file", "invalid UTF-8; the file must be saved as UTF-8");
    // The lines are counted as the line list counts them: a fault after the
    // last break is on the line after it.
    return invalid_utf8_report(line_number, (p - line_start) + 1, begin, p, end);
}

// The player's report names the file; a finding, placed in the file already,
// says "the file". A bound of whole gigabytes is told in them.
QString too_large_report(qint64 max_bytes, const QString& path, scenario::report_form form)
{
    constexpr qint64 gigabyte = qint64(1) << 30;
    const bool in_gigabytes = max_bytes % gigabyte == 0;
    const QString size = QString::number(in_gigabytes ? max_bytes / gigabyte : max_bytes);
    if (form == scenario::report_form::report) {
        //: %1 is the file, %2 a number of gigabytes
        return in_gigabytes
            ? translate("scenario file", "%1: is larger than %2 GB, the most Velmora reads as a scenario").arg(path, size)
            //: %1 is the file, %2 a number of bytes
            : translate("scenario file", "%1: is larger than %2 bytes, the most Velmora reads as a scenario").arg(path, size);
    }
    //: %1 is a number of gigabytes
    return in_gigabytes ? translate("scenario file", "the file is larger than %1 GB, the most Velmora reads as a scenario").arg(size)
                        //: %1 is a number of bytes
                        : translate("scenario file", "the file is larger than %1 bytes, the most Velmora reads as a scenario").arg(size);
}

QString beyond_memory_report(qint64 bytes, const QString& path, scenario::report_form form)
{
    //: %1 is the file, %2 a number of bytes
    if (form == scenario::report_form::report)
        return translate("scenario file", "%1: is %2 bytes, more than this computer's memory can hold").arg(path, QString::number(bytes));
    return translate("scenario file", "the file is %1 bytes, more than this computer's memory can hold").arg(bytes);
}

QString too_many_lines_report(qint64 lines, const QString& path, scenario::report_form form)
{
    //: %1 is the file, %2 a number of lines
    if (form == scenario::report_form::report)
        return translate("scenario file", "%1: has more than %2 lines, the most Velmora reads as a scenario").arg(path, QString::number(lines));
    return translate("scenario file", "has more than %1 lines, the most Velmora reads as a scenario").arg(lines);
}

// The most bytes read at once: a system may read less, or refuse more, in one call.
constexpr qint64 read_chunk = qint64(1) << 26;

// Asks the system for large pages under a buffer that is filled once from
// end to end: on first touch each fresh page costs a fault, and a large page
// spares hundreds of them. Elsewhere memory is taken as it comes.
void advise_large_pages(void* data, size_t size)
{
#ifdef Q_OS_LINUX
    constexpr std::uintptr_t large = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + large - 1) & ~(large - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(large - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

// The whole of a regular file, read into one buffer of the size it claims and
// then to its real end, never more than max_bytes. The file is open only here.
std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes, QString* error,
                                            scenario::report_form form)
{
    const bool report = form == scenario::report_form::report;
    // Told apart before opening: opening a named pipe would wait for a writer,
    // and a device such as /dev/zero never ends.
    const QFileInfo info(path);
    if (!info.exists()) {
        if (const auto why = why_not_found(path)) {
            if (why->loops)
                *error = report ? translate("scenario file", "%1: is a symbolic link that loops back on itself (or leads "
                                            "through too many links), so it finds no file").arg(path)
                                : translate("scenario file", "the file is a symbolic link that loops back on itself (or "
                                            "leads through too many links), so it finds no file");
            else
                *error = report ? translate("scenario file", "%1: cannot be read: %2").arg(path, why->error)
                                : translate("scenario file", "cannot be read: %1").arg(why->error);
        } else if (info.fileName() == path)
            *error = report ? translate("scenario file", "%1: no such file in the working directory").arg(path)
                            : translate("scenario file", "no such file in the working directory");
        else
            *error = report ? translate("scenario file", "%1: no such file").arg(path) : translate("scenario file", "no such file");
        return std::nullopt;
    }
    if (info.isDir()) {
        *error = report ? translate("scenario file", "%1: is a directory, not a scenario file").arg(path)
                        : translate("scenario file", "the file is a directory, not a scenario file");
        return std::nullopt;
    }
    if (!info.isFile()) {
        *error = report ? translate("scenario file", "%1: is not a regular file (a device, a pipe or the like); "
                                    "the scenario must be a text file saved on disk").arg(path)
                        : translate("scenario file", "the file is not a regular file (a device, a pipe or the like); "
                                    "the scenario must be a text file saved on disk");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = report ? translate("scenario file", "%1: cannot be read: %2").arg(path, file.errorString())
                        : translate("scenario file", "cannot be read: %1").arg(file.errorString());
        return std::nullopt;
    }
    const auto failed = [&] {
        *error = report ? translate("scenario file", "%1: cannot be read: %2").arg(path, file.errorString())
                        : translate("scenario file", "cannot be read: %1").arg(file.errorString());
        return std::nullopt;
    };
    const qint64 claimed = file.size();
    if (claimed > max_bytes) {
        *error = too_large_report(max_bytes, path, form);
        return std::nullopt;
    }
    QByteArray bytes;
    try {
        if (claimed > std::numeric_limits<qsizetype>::max())
            throw std::bad_alloc();
        bytes = QByteArray(qsizetype(claimed), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        *error = beyond_memory_report(claimed, path, form);
        return std::nullopt;
    }
    advise_large_pages(bytes.data(), size_t(claimed));
    qint64 got = 0;
    while (got < claimed) {
        const qint64 n = file.read(bytes.data() + got, std::min(claimed - got, read_chunk));
        if (n < 0)
            return failed();
        if (n == 0)
            break;
        got += n;
    }
    if (got < claimed) {
        bytes.truncate(got); // cut short while it was read
        return bytes;
    }
    // The file may hold more than it claimed: an author saving it at this
    // moment, or a file that the system makes up as it is read.
    char more[64 * 1024];
    for (;;) {
        const qint64 n = file.read(more, qint64(sizeof more));
        if (n < 0)
            return failed();
        if (n == 0)
            break;
        if (n > max_bytes - bytes.size()) {
            *error = too_large_report(max_bytes, path, form);
            return std::nullopt;
        }
        try {
            bytes.append(more, n);
        } catch (const std::bad_alloc&) {
            *error = beyond_memory_report(bytes.size() + n, path, form);
            return std::nullopt;
        }
    }
    return bytes;
}

// Where the first character of the entry after leading white space and "\n"
// escapes is, when it is "#"; null otherwise: a line that does not start so is
// neither a command line nor a label line.
const unsigned char* command_mark(const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        const unsigned char c = *p;
        if (c == '#')
            return p;
        if (c == '\\' && end - p >= 2 && p[1] == 'n') {
            p += 2;
            continue;
        }
        // Most lines start with a character that no white space begins with,
        // or with an ideographic space.
        if (c == 0xE3 && end - p >= 3 && p[1] == 0x80 && p[2] == 0x80) {
            p += 3;
            continue;
        }
        if (c >= 0x80 && c != 0xC2 && c != 0xE1 && c != 0xE2)
            return nullptr;
        int length = 0;
        const char32_t code_point = utf8::decode(p, end, &length);
        if (length == 0 || !is_white_space(code_point))
            return nullptr;
        p += length;
    }
    return nullptr;
}

} // namespace

scenario::scenario() : starts_{0} {}

std::optional<scenario> scenario::load(QString* error)
{
    return load_file(QString::fromLatin1(file_name), error);
}

std::optional<scenario> scenario::load_file(const QString& path, QString* error, qint64 max_bytes, report_form form)
{
    // Named as given, so that a report about a file in another folder points at it.
    const QString& name = path;
    QString what;
    std::optional<QByteArray> bytes = read_regular_file(path, max_bytes, &what, form);
    if (!bytes) {
        *error = what;
        return std::nullopt;
    }
    auto list = read_lines(std::move(*bytes), &what, form, name);
    if (!list)
        *error = what;
    return list;
}

std::optional<scenario> scenario::from_bytes(QByteArray bytes, QString* error)
{
    return read_lines(std::move(bytes), error, report_form::finding, QString());
}

std::optional<scenario> scenario::read_lines(QByteArray bytes, QString* error, report_form form, const QString& path)
{
    scenario list;
    list.bytes_ = std::move(bytes);
    const auto* const data = reinterpret_cast<const unsigned char*>(list.bytes_.constData());
    const auto size = size_t(list.bytes_.size());
    auto& starts = list.starts_;
    try {
        // Room for lines of twelve bytes on average: more is rare, and memory
        // that is reserved but never written costs nothing.
        starts.reserve(size / 12 + 16);
        advise_large_pages(starts.data(), starts.capacity() * sizeof(qsizetype));
        if (!line_scan::find_line_starts(data, size, starts)) {
            // The place is "scenario.txt:12:" in a report, the line alone in a finding.
            *error = first_fault_report(data, data + size);
            if (form == report_form::report)
                error->prepend(path + QLatin1Char(':'));
            return std::nullopt;
        }
        if (size_t(starts.back()) != size)
            starts.push_back(qsizetype(size));
        if (qint64(starts.size()) > max_lines) {
            *error = too_many_lines_report(max_lines - 1, path, form);
            return std::nullopt;
        }
        list.index_labels_and_runs();
    } catch (const std::bad_alloc&) {
        *error = beyond_memory_report(qint64(size), path, form);
        return std::nullopt;
    }
    return list;
}

std::optional<QString> scenario::utf8_fault(QByteArrayView bytes)
{
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    line_scan::offsets starts;
    if (line_scan::find_line_starts(data, size_t(bytes.size()), starts))
        return std::nullopt;
    return first_fault_report(data, data + bytes.size());
}

std::optional<QString> scenario::load_fault(const QString& path)
{
    QString what;
    const std::optional<QByteArray> bytes = read_regular_file(path, max_file_size, &what, report_form::finding);
    if (!bytes)
        return what;
    return utf8_fault(*bytes);
}

std::optional<scenario> scenario::after_replace(scenario before, QByteArray& text, qsizetype from, qsizetype to,
                                                QByteArrayView inserted, QString* error, entries_changed* changed)
{
    line_scan::offsets old_starts = std::move(before.starts_);
    before = scenario(); // lets go of the text, so that it is changed in place
    text.replace(from, to - from, inserted);
    const qsizetype size = text.size();
    // Read whole again: every entry is new.
    const auto loaded_again = [&] {
        auto list = from_bytes(text, error);
        if (changed)
            *changed = entries_changed{0, qsizetype(old_starts.size()), list ? list->size() : 0};
        return list;
    };
    const qint64 shift = qint64(inserted.size()) - (to - from);
    // Whether a place starts a line depends only on the byte before it and
    // the byte at it. The lines are read again from the last start before the
    // change to the first start whose byte before is after it; the rest was
    // well-formed and is where it was, moved by the change's length.
    const auto first_kept = std::upper_bound(old_starts.begin(), old_starts.end(), std::max<qsizetype>(from - 1, 0));
    const auto next_kept = std::upper_bound(old_starts.begin(), old_starts.end(), to);
    const qsizetype read_from = *(first_kept - 1);
    const size_t read_to = next_kept == old_starts.end() ? size_t(size) : size_t(qint64(*next_kept) + shift);
    scenario list;
    list.bytes_ = text;
    auto& starts = list.starts_;
    starts.reserve(old_starts.size() + 16);
    starts.assign(old_starts.begin(), first_kept);
    const auto* const data = reinterpret_cast<const unsigned char*>(list.bytes_.constData());
    if (!line_scan::find_line_starts_plain(data, size_t(read_from), read_to, starts))
        return loaded_again();
    const qsizetype first_read = qsizetype(first_kept - old_starts.begin()) - 1;
    const qsizetype moved_from = qsizetype(next_kept - old_starts.begin());
    for (auto at = next_kept; at != old_starts.end(); ++at) {
        const qsizetype moved = *at + shift;
        if (moved > starts.back())
            starts.push_back(moved);
    }
    if (starts.back() != size)
        starts.push_back(size);
    if (qint64(starts.size()) > max_lines)
        return loaded_again();
    if (changed) {
        // The first entry kept after the change is where its start moved to.
        qsizetype moved_to = qsizetype(starts.size());
        if (next_kept != old_starts.end())
            moved_to = qsizetype(std::lower_bound(starts.begin(), starts.end(), *next_kept + shift) - starts.begin());
        *changed = entries_changed{first_read, moved_from - first_read, moved_to - first_read};
    }
    list.index_labels_and_runs();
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

void scenario::index_labels_and_runs()
{
    // Only lines that start with "#" can be label or command lines; a glance at
    // the first characters sets the rest aside.
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes_.constData());
    std::vector<quint32> marked;
    // Mostly empty buckets: a "#jump" to a name that no label carries, which a
    // step may meet thousands of times, then ends at its bucket.
    labels_.max_load_factor(0.25f);
    for (qsizetype i = 0; i + 1 < size(); ++i) {
        const unsigned char* const end = data + starts_[size_t(i) + 1];
        const unsigned char* const mark = command_mark(data + starts_[size_t(i)], end);
        if (!mark)
            continue;
        marked.push_back(quint32(i));
        if (end - mark < 3 || mark[1] != '#')
            continue;
        if (const auto name = label_name(line(i))) {
            if (labels_.emplace(*name, i).second) // keeps the first, the upper line
                label_lines_.push_back(quint32(i));
        }
    }

    // Runs of two or more lines passed over; a "#jump" is told only now that
    // every label is known. A line between two that are not commands is no run.
    for (size_t k = 0; k < marked.size(); ++k) {
        const quint32 i = marked[k];
        const bool beside_another = (k > 0 && marked[k - 1] + 1 == i)
            || (k + 1 < marked.size() && marked[k + 1] == i + 1);
        if (!beside_another || !passed_over(i))
            continue;
        if (!runs_.empty() && runs_.back().to == i)
            ++runs_.back().to;
        else
            runs_.push_back({i, i + 1});
    }
    std::erase_if(runs_, [](const run& r) { return r.to - r.from < 2; });
    runs_.shrink_to_fit();
}

bool scenario::passed_over(qsizetype i) const
{
    // As a step carries the entry out: a line that selects no command, or a
    // "#jump" to a name that no label carries.
    const std::string_view line = normalise(this->line(i));
    if (i + 1 >= size() || kind_of(line) != line_kind::command)
        return false;
    const fields f = split_fields(line);
    switch (command_of(f)) {
    case command::none:
        return true;
    case command::jump: {
        const jump_form form = read_jump(f);
        return !form.fault && !jump_target(form.name);
    }
    default:
        return false;
    }
}

qsizetype scenario::passed_over_until(qsizetype i) const
{
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), i,
                                        [](qsizetype at, const run& r) { return at < qsizetype(r.from); });
    if (after == runs_.begin())
        return i;
    const run& r = *(after - 1);
    return i < qsizetype(r.to) ? qsizetype(r.to) : i;
}

std::optional<qsizetype> scenario::find_label(std::string_view name) const
{
    const auto found = labels_.find(name);
    if (found == labels_.end())
        return std::nullopt;
    return found->second;
}

bool scenario::can_name_label(std::string_view name) { return !has_escape(name); }

std::optional<qsizetype> scenario::jump_target(std::string_view name) const
{
    if (!can_name_label(name))
        return std::nullopt;
    return find_label(name);
}

label_reach reach_of_label(std::string_view name)
{
    const std::string text(name);
    const std::string jump_line = "#jump " + text;
    const std::string branch_line = "#branch 1 choice " + text + " n";
    const jump_form jump = read_jump(split_fields(normalise(jump_line)));
    const branch_form branch = read_branch(split_fields(normalise(branch_line)));
    const bool named = scenario::can_name_label(name);
    return label_reach{named && !jump.fault && jump.name == name, named && !branch.fault && branch.label == name};
}

std::optional<lookup_fault> why_not_found(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0)
        return std::nullopt; // there by now
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        return std::nullopt;
    case ELOOP:
        return lookup_fault{true, QString()};
    default:
        return lookup_fault{false, qt_error_string(errno)};
    }
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

} // namespace velmora
