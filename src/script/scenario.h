#pragma once

#include "script/line_scan.h"

#include <QByteArray>
#include <QString>

#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

// The line list: the bytes of the scenario file, checked once to be UTF-8, with
// where each line starts. An entry is decoded only when a step takes it.
// Entry i is line i of the file; after the last line comes the empty end entry.
class scenario {
public:
    static constexpr const char* file_name = "scenario.txt";
    // The largest scenario file read, in bytes: no bound but memory. A file
    // larger than this process can hold is refused when its bytes or its
    // line list cannot be had.
    static constexpr qint64 max_file_size = std::numeric_limits<qsizetype>::max();
    // The most lines a line list holds: lines are numbered in 32 bits.
    static constexpr qint64 max_lines = qint64(0xFFFFFFF0u);

    scenario();
    scenario(scenario&&) noexcept = default;
    scenario& operator=(scenario&&) noexcept = default;
    scenario(const scenario&) = delete;
    scenario& operator=(const scenario&) = delete;

    // Loads "scenario.txt" from the working directory. On failure gives nothing
    // and sets `error` to a one-line report that names the file and, where it
    // can, the line. Only a regular file is read, and no more than `max_bytes`
    // of it.
    // As a finding, `error` is the text of a finding (see from_bytes), which the
    // checker places in the file itself.
    enum class report_form { report, finding };
    static std::optional<scenario> load(QString* error);
    static std::optional<scenario> load_file(const QString& path, QString* error,
                                             qint64 max_bytes = max_file_size, report_form form = report_form::report);
    // `error` is set to "LINE: what is wrong" when the bytes are not UTF-8, and
    // to the text of a finding when they cannot be held or have more than
    // max_lines lines.
    static std::optional<scenario> from_bytes(QByteArray bytes, QString* error);
    // The report "LINE: what is wrong" that from_bytes makes of `bytes` when
    // they are not UTF-8; nothing when they are.
    static std::optional<QString> utf8_fault(QByteArrayView bytes);
    // The finding load_file makes on the file at `path` (as with
    // report_form::finding) when its bytes cannot be read or are not UTF-8;
    // nothing when they can and are. No line list is made.
    static std::optional<QString> load_fault(const QString& path);
    // The line list of `text` after its bytes [from, to) are replaced by
    // `inserted`, where `before` is the list of `text` as it was: only the
    // lines about the change are read again. `text` is changed in place, so
    // `before` should be its only other holder. As from_bytes otherwise.
    // `changed`, when given, receives which entries were read again.
    struct entries_changed {
        // Entries [first, first + removed) of the list before are entries
        // [first, first + added) after; the others hold the same lines, those
        // after them moved by added - removed.
        qsizetype first = 0;
        qsizetype removed = 0;
        qsizetype added = 0;
    };
    static std::optional<scenario> after_replace(scenario before, QByteArray& text, qsizetype from, qsizetype to,
                                                 QByteArrayView inserted, QString* error,
                                                 entries_changed* changed = nullptr);

    // The number of entries, the end entry included.
    qsizetype size() const { return qsizetype(starts_.size()); }
    // Entry i without its line break.
    std::string_view line(qsizetype i) const;
    bool has_break(qsizetype i) const;
    // Entry i as the line list holds it: its text with LF when the line had a break.
    QString entry(qsizetype i) const;

    // The first entry whose label form is "## " followed by `name`.
    std::optional<qsizetype> find_label(std::string_view name) const;
    // The label line that a "#jump" or a "#branch" naming `name` leads to: the
    // first one, and none when the name holds a "\n" escape (label lines are
    // compared without the replacement, so such a name matches none).
    std::optional<qsizetype> jump_target(std::string_view name) const;
    // The lines that find_label can give, in order.
    const std::vector<quint32>& label_lines() const { return label_lines_; }

    // Whether a step does nothing with the entry and goes on to the next: a
    // command line whose keyword a step does not carry out (a comment, a label
    // line), or a "#jump" whose name no label line carries.
    bool passed_over(qsizetype i) const;
    // Where the run of two or more entries that a step passes over, one that
    // holds entry i, ends; i itself when no such run holds it. Lets a step take
    // a run of thousands of comment lines at once.
    qsizetype passed_over_until(qsizetype i) const;

    // Whether a field that names a label can lead to a label line: label lines
    // are compared without the "\n" replacement, so a name holding the escape
    // matches none.
    static bool can_name_label(std::string_view name);

private:
    // from_bytes, with its reports in `form`, naming `path` in a report.
    static std::optional<scenario> read_lines(QByteArray bytes, QString* error, report_form form, const QString& path);
    struct run {
        quint32 from;
        quint32 to;
    };

    void index_labels_and_runs();
    qint64 content_end(qsizetype i) const;

    QByteArray bytes_;
    // starts_[i] is where line i starts; the entry after the last line (the end
    // entry) starts at the end of the bytes.
    line_scan::offsets starts_;
    // Label name to its first label line; built once at load, so that a jump is a
    // look-up and gives the same answer as a search from the top.
    std::unordered_map<std::string_view, qsizetype> labels_;
    std::vector<quint32> label_lines_;
    // The runs of entries that a step passes over, in order, built at load.
    std::vector<run> runs_;
};

// Which commands can lead to a label line named `name`: the name is tried in a
// "#jump" and in a "#branch" line, each read as the player reads it. A jump
// trims its field and a choice does not, so a name that starts with a tab or
// an ideographic space is reached by a choice alone.
struct label_reach {
    bool by_jump = false;
    bool by_branch = false;
    bool any() const { return by_jump || by_branch; }
};
label_reach reach_of_label(std::string_view name);

// Why a file that is not found at `path` is not found, where the system tells
// more than that it is missing: a loop of symbolic links, or the system's
// error text (such as "Permission denied" for a folder on the way that may not
// be searched). Nothing when it is missing (no such file, or no such folder on
// the way), and where the system says no more. Each caller says it in its own
// sentence.
struct lookup_fault {
    bool loops = false;
    QString error; // the system's text, when it does not loop
};
std::optional<lookup_fault> why_not_found(const QString& path);

} // namespace velmora
