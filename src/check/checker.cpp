#include "check/checker.h"

#include "check/paths.h"

#include "script/commands.h"
#include "script/line_grammar.h"
#include "script/utf8.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <unordered_map>

namespace velmora {

namespace {

constexpr qsizetype none = -1;

// The 1-based column of `at`, a view into `line`: characters before it, plus one.
int column_of(std::string_view line, std::string_view at)
{
    const std::ptrdiff_t offset = at.data() - line.data();
    if (offset < 0 || size_t(offset) > line.size())
        return 1;
    int column = 1;
    for (std::ptrdiff_t i = 0; i < offset; ++i)
        column += !utf8::is_continuation(static_cast<unsigned char>(line[size_t(i)]));
    return column;
}

std::u32string to_code_points(std::string_view text)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        int length = 0;
        const char32_t c = utf8::decode(p, end, &length);
        out.push_back(length ? c : 0xFFFD);
        p += length ? length : 1;
    }
    return out;
}

QString quoted(std::string_view text) { return QLatin1Char('"') + decode_text(text) + QLatin1Char('"'); }

constexpr std::string_view keywords[] = {"#back", "#putChar", "#branch", "#jump", "#end"};

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

QString name_of_white_space(char32_t c)
{
    if (c == '\t')
        return QStringLiteral("a tab");
    if (c == 0x3000)
        return QStringLiteral("an ideographic space");
    return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// One of the five run into the next field by a white space character that
// does not cut fields: a tab, or an ideographic space typed with Japanese input.
std::optional<QString> keyword_run_on(std::string_view keyword)
{
    for (const std::string_view k : keywords) {
        if (!keyword.starts_with(k) || keyword.size() == k.size())
            continue;
        int length = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(keyword.data() + k.size());
        const char32_t c = utf8::decode(p, p + (keyword.size() - k.size()), &length);
        if (length == 0 || !is_white_space(c))
            continue;
        return QStringLiteral("unknown keyword %1: \"%2\" is followed by %3, which does not separate fields, "
                              "so the line is passed over; put a space after \"%2\"")
            .arg(quoted(keyword), QLatin1String(k.data(), qsizetype(k.size())), name_of_white_space(c));
    }
    return std::nullopt;
}

// The one of the five that a word is the same as, or differs from only in
// case or by one or two letters; empty when there is none.
std::string_view nearest_keyword(std::string_view word)
{
    // Longer words are comments ("#comment", "#memo" and the like); a byte
    // count bounds the characters from above, so this is a cheap refusal.
    if (word.size() < 2 || word.size() > 40)
        return {};
    for (const std::string_view k : keywords) {
        if (equal_ignoring_case(word, k))
            return k;
    }
    const std::u32string points = to_code_points(word);
    std::string_view best;
    int best_distance = 3;
    for (const std::string_view k : keywords) {
        const std::u32string target(k.begin(), k.end());
        if (points.size() + 2 < target.size() || points.size() > target.size() + 2)
            continue;
        const int d = edit_distance(points, target);
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best;
}

// "did you mean" for a keyword that is none of the five but close to one.
std::optional<QString> near_keyword(std::string_view keyword)
{
    if (auto run_on = keyword_run_on(keyword))
        return run_on;
    const std::string_view best = nearest_keyword(keyword);
    if (best.empty())
        return std::nullopt;
    const QLatin1String name(best.data(), qsizetype(best.size()));
    if (equal_ignoring_case(keyword, best)) {
        return QStringLiteral("unknown keyword %1 differs from \"%2\" only in case, so the line is "
                              "passed over; did you mean %2?")
            .arg(quoted(keyword), name);
    }
    return QStringLiteral("unknown keyword %1, so the line is passed over; did you mean %2?")
        .arg(quoted(keyword), name);
}

// A text line that starts with a full-width number sign, typed with Japanese
// input, and would be a command with the ASCII one.
std::optional<QString> full_width_keyword(std::string_view line)
{
    constexpr std::string_view full_width_sign = "\xEF\xBC\x83"; // U+FF03
    if (!line.starts_with(full_width_sign))
        return std::nullopt;
    const std::string_view first = split_fields(line)[1];
    std::string ascii(1, '#');
    ascii.append(first.substr(full_width_sign.size()));
    const std::string_view best = nearest_keyword(ascii);
    if (best.empty())
        return std::nullopt;
    return QStringLiteral("%1 starts with a full-width \"＃\", so the line is shown as text; did you mean %2?")
        .arg(quoted(first), QLatin1String(best.data(), qsizetype(best.size())));
}

// The text with every white space character taken out.
std::u32string without_white_space(std::string_view text)
{
    std::u32string out = to_code_points(text);
    std::erase_if(out, [](char32_t c) { return is_white_space(c); });
    return out;
}

// A "#jump" or "#branch" whose label no label line carries.
struct missing_label {
    qsizetype line;
    int column;
    std::string_view name;
    bool from_choice;
};

// Finds the nearest label names for the missing ones, each distinct name once,
// within a bound on the work so that a script of many labels and many missing
// names still checks quickly.
class label_suggestions {
public:
    explicit label_suggestions(const std::vector<std::string_view>& labels) : labels_(labels) {}

    QString hint(std::string_view name, bool from_choice)
    {
        const auto known = cache_.find(name);
        if (known != cache_.end())
            return known->second;
        QString hint = compute(name, from_choice);
        cache_.emplace(name, hint);
        return hint;
    }

private:
    QString compute(std::string_view name, bool from_choice)
    {
        if (stripped_.empty() && !labels_.empty()) {
            words_.reserve(labels_.size());
            for (size_t i = 0; i < labels_.size(); ++i) {
                words_.push_back(label_word{to_code_points(labels_[i]), i});
                stripped_.emplace(without_white_space(labels_[i]), labels_[i]);
            }
            std::stable_sort(words_.begin(), words_.end(), [](const label_word& a, const label_word& b) {
                return a.points.size() < b.points.size();
            });
        }
        const auto same = stripped_.find(without_white_space(name));
        if (same != stripped_.end()) {
            return QStringLiteral("; \"## %1\" differs from it only in white space%2")
                .arg(decode_text(same->second),
                     from_choice ? QStringLiteral(" (field 4 of \"#branch\" is not trimmed)") : QString());
        }
        const std::u32string word = to_code_points(name);
        // A name of a few characters is near any other; allow an edit in three at most.
        int best_distance = std::max<int>(1, int(word.size()) / 3) + 1;
        constexpr size_t nothing = size_t(-1);
        size_t best = nothing; // the first label in the script at the least distance
        // Only labels whose lengths differ by less than the distance can be
        // nearer, so the scan starts at the shortest of them and stops past the longest.
        const size_t shortest = word.size() >= size_t(best_distance) ? word.size() - size_t(best_distance) + 1 : 0;
        auto at = std::partition_point(words_.begin(), words_.end(),
                                       [&](const label_word& w) { return w.points.size() < shortest; });
        for (; at != words_.end() && budget_ > 0; ++at) {
            const std::u32string& other = at->points;
            if (int(other.size()) - int(word.size()) > best_distance)
                break;
            budget_ -= qint64(word.size() + 1) * qint64(other.size() + 1);
            const int d = edit_distance(word, other);
            if (d >= int(word.size()))
                continue;
            if (d < best_distance || (d == best_distance && best != nothing && at->index < best)) {
                best_distance = d;
                best = at->index;
            }
        }
        if (best == nothing)
            return QString();
        return QStringLiteral("; did you mean \"## %1\"?").arg(decode_text(labels_[best]));
    }

    const std::vector<std::string_view>& labels_;
    struct label_word {
        std::u32string points; // the label as code points
        size_t index;          // in labels_, which are in script order
    };
    std::vector<label_word> words_; // shortest first
    std::unordered_map<std::u32string, std::string_view> stripped_;
    std::unordered_map<std::string_view, QString> cache_;
    // Table cells of the edit distance, a few milliseconds' work; past it the
    // remaining names get no suggestion.
    qint64 budget_ = 4'000'000;
};

// The choice group being read: the "#branch" lines from the first one to the
// line that makes the step wait or leave.
struct choice_member {
    qsizetype line;
    int column;
    qint64 number;
    std::string_view label;
};

class checker {
public:
    checker(const scenario& script, const check_tools& tools)
        : script_(script), tools_(tools), size_(script.size()), flags_(size_t(size_), 0)
    {
    }

    std::vector<finding> run(std::vector<bool>* reached_lines = nullptr)
    {
        for (qsizetype i = 0; i < size_; ++i)
            read_line(i);
        report_missing_labels();
        // The flow: the states a play can reach, found by the player's own steps.
        play_paths paths(script_, tools_.picture_fault ? play_paths::picture_check([this](const QString& name) {
            return picture_fault(name);
        })
                                                       : play_paths::picture_check());
        paths.explore();
        for (finding& f : paths.findings())
            found_.push_back(std::move(f));
        if (reached_lines)
            *reached_lines = paths.reached_lines();
        std::stable_sort(found_.begin(), found_.end(), [](const finding& a, const finding& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        // A fault of a line that a play reaches is found by reading the line and by playing it.
        found_.erase(std::unique(found_.begin(), found_.end(),
                                 [](const finding& a, const finding& b) {
                                     return a.line == b.line && a.column == b.column && a.kind == b.kind
                                         && a.text == b.text;
                                 }),
                     found_.end());
        return std::move(found_);
    }

private:
    void add(qsizetype index, int column, severity kind, QString text)
    {
        found_.push_back(finding{index + 1, column, kind, std::move(text), {}});
    }

    bool lookup_label(std::string_view name, qsizetype* index) const
    {
        // As the player: label lines are compared without the "\n" replacement,
        // so a name that holds a line break matches none.
        if (has_escape(name))
            return false;
        const auto found = script_.find_label(name);
        if (found)
            *index = *found;
        return found.has_value();
    }

    // Where a press or the step goes from line i, other than a choice.
    qsizetype next_of(qsizetype i) const
    {
        if (flags_[size_t(i)] & jumps)
            return jump_targets_.at(i);
        return flags_[size_t(i)] & leads_on && i + 1 < size_ ? i + 1 : none;
    }

    // Where the step goes from line i without stopping, or none.
    qsizetype step_next(qsizetype i) const { return flags_[size_t(i)] & goes_on ? next_of(i) : none; }

    void read_line(qsizetype i)
    {
        const std::string_view raw = script_.line(i);
        const std::string_view line = normalise(raw);
        quint8& flags = flags_[size_t(i)];
        flags = leads_on;
        if (i == 0)
            check_byte_order_mark(raw);
        switch (kind_of(line)) {
        case line_kind::empty:
            flags |= empty;
            close_group();
            return;
        case line_kind::text:
            flags |= says_something;
            close_group();
            if (auto hint = full_width_keyword(line))
                add(i, column_of(raw, line), severity::warning, *hint);
            if (tools_.text_overflows && tools_.text_overflows(line)) {
                add(i, column_of(raw, line), severity::warning,
                    QStringLiteral("this text needs more than the message box's five lines; the rest is cut off"));
            }
            return;
        case line_kind::command:
            break;
        }
        const fields f = split_fields(line);
        const command c = command_of(f);
        if (c != command::none)
            flags |= says_something;
        switch (c) {
        case command::back:
            read_back_line(i, raw, read_back(f));
            break;
        case command::put_char:
            read_put_char_line(i, raw, read_put_char(f));
            break;
        case command::branch:
            read_branch_line(i, raw, read_branch(f));
            break;
        case command::jump:
            read_jump_line(i, raw, line, read_jump(f));
            break;
        case command::end:
            close_group();
            flags &= quint8(~leads_on);
            break;
        case command::none:
            read_passed_over(i, raw, f[1]);
            flags |= goes_on;
            break;
        }
    }

    void check_byte_order_mark(std::string_view raw)
    {
        constexpr std::string_view mark = "\xEF\xBB\xBF";
        if (raw.starts_with(mark) && normalise(raw.substr(mark.size())).starts_with('#')) {
            add(0, 1, severity::warning,
                QStringLiteral("the file starts with a byte-order mark, which makes this command a text "
                               "line; save the file as UTF-8 without a byte-order mark"));
        }
    }

    void fault(qsizetype i, std::string_view raw, const line_fault& f)
    {
        add(i, column_of(raw, f.at), severity::error, f.what);
    }

    // The player's report for a picture, each picture decoded once.
    std::optional<QString> picture_fault(const QString& name)
    {
        auto known = pictures_.find(name);
        if (known == pictures_.end())
            known = pictures_.insert(name, tools_.picture_fault(name));
        return known.value();
    }

    // Whether the picture decodes; reports it at this line when it does not.
    bool check_picture(qsizetype i, std::string_view raw, std::string_view name)
    {
        if (!tools_.picture_fault)
            return true;
        const std::optional<QString> fault = picture_fault(decode_text(name));
        if (!fault)
            return true;
        add(i, column_of(raw, name), severity::error, *fault);
        return false;
    }

    void read_back_line(qsizetype i, std::string_view raw, const back_form& form)
    {
        if (form.fault) {
            close_group();
            fault(i, raw, *form.fault);
            return;
        }
        if (check_picture(i, raw, form.name))
            flags_[size_t(i)] |= goes_on;
        else
            close_group();
    }

    void read_put_char_line(qsizetype i, std::string_view raw, const put_char_form& form)
    {
        if (form.fault) {
            close_group();
            fault(i, raw, *form.fault);
            return;
        }
        if (form.slot_text != "L" && form.slot_text != "R" && form.slot_text != "C") {
            add(i, column_of(raw, form.slot_text), severity::warning,
                QStringLiteral("slot %1 is not L, R or C; the picture goes to the centre").arg(quoted(form.slot_text)));
        }
        if (check_picture(i, raw, form.name))
            flags_[size_t(i)] |= goes_on;
        else
            close_group();
    }

    void read_jump_line(qsizetype i, std::string_view raw, std::string_view line, const jump_form& form)
    {
        if (form.fault) {
            close_group();
            fault(i, raw, *form.fault);
            return;
        }
        qsizetype target = 0;
        if (lookup_label(form.name, &target)) {
            // Buttons stay up across a jump; the group goes on where the jump
            // lands, which reading the file in order cannot follow.
            close_group(i);
            jump_targets_.emplace(i, target);
            flags_[size_t(i)] |= jumps;
            jump_columns_.emplace(i, column_of(raw, line));
        } else {
            missing_.push_back(missing_label{i, column_of(raw, form.name), form.name, false});
        }
        flags_[size_t(i)] |= goes_on;
    }

    void read_branch_line(qsizetype i, std::string_view raw, const branch_form& form)
    {
        if (form.fault) {
            close_group();
            fault(i, raw, *form.fault);
            return;
        }
        const int number_column = column_of(raw, form.number_text);
        if (form.number >= 7) {
            add(i, number_column, severity::warning,
                QStringLiteral("choice number %1 puts its button below the window; it shows only in an "
                               "enlarged window")
                    .arg(form.number));
        } else if (form.number >= 4) {
            add(i, number_column, severity::warning,
                QStringLiteral("choice number %1 puts its button over the message box").arg(form.number));
        }
        if (tools_.caption_too_wide && tools_.caption_too_wide(decode_text(form.caption))) {
            add(i, column_of(raw, form.caption), severity::warning,
                QStringLiteral("caption %1 is wider than its button").arg(quoted(form.caption)));
        }
        group_.push_back(choice_member{i, number_column, form.number, form.label});
        flags_[size_t(i)] |= adds_choice;

        qsizetype target = 0;
        const bool found = lookup_label(form.label, &target);
        if (found) {
            choice_targets_.emplace(i, target);
            flags_[size_t(i)] |= chooses;
        } else {
            missing_.push_back(missing_label{i, column_of(raw, form.label), form.label, true});
        }

        if (form.missing_mark)
            fault(i, raw, *form.missing_mark);
        if (form.waits || form.missing_mark) {
            close_group();
        } else {
            flags_[size_t(i)] |= goes_on;
        }
    }

    void read_passed_over(qsizetype i, std::string_view raw, std::string_view keyword)
    {
        const std::string_view form = trim_raw(raw);
        if (form.starts_with("##")) {
            check_label_line(i, raw, form);
            return;
        }
        // Comments repeat their keyword ("#comment", "#memo"), so each is weighed once.
        auto known = keyword_hints_.find(keyword);
        if (known == keyword_hints_.end())
            known = keyword_hints_.emplace(keyword, near_keyword(keyword)).first;
        if (known->second)
            add(i, column_of(raw, keyword), severity::warning, *known->second);
    }

    void check_label_line(qsizetype i, std::string_view raw, std::string_view form)
    {
        const auto name = label_name(raw);
        if (!name) {
            if (form.size() > 2 && form[2] != '#') {
                add(i, column_of(raw, form), severity::warning,
                    QStringLiteral("%1 is not a label line: a label is \"## NAME\", with one space after "
                                   "\"##\"")
                        .arg(quoted(form)));
            }
            return;
        }
        int length = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(name->data());
        if (!name->empty() && is_white_space(utf8::decode(p, p + name->size(), &length))) {
            add(i, column_of(raw, form), severity::warning,
                QStringLiteral("%1 is a label that no jump can reach: a label is \"## NAME\", with one space "
                               "after \"##\"")
                    .arg(quoted(form)));
            return;
        }
        if (has_escape(*name)) {
            add(i, column_of(raw, form), severity::warning,
                QStringLiteral("%1 is a label that no jump can reach: a name holding \"\\n\" matches no "
                               "name a \"#jump\" or \"#branch\" gives")
                    .arg(quoted(form)));
            return;
        }
        flags_[size_t(i)] |= is_label;
        const qsizetype first = *script_.find_label(*name);
        if (first != i) {
            add(i, column_of(raw, form),
                severity::warning,
                QStringLiteral("label %1 is already on line %2; every jump to it goes there, so this one is "
                               "never jumped to")
                    .arg(quoted(*name), QString::number(first + 1)));
        } else {
            labels_.push_back(*name);
        }
    }

    // A group whose numbers do not run 1 to k has a button whose label is not
    // the one meant, or a press that finds no label at all.
    // Keeps the group read so far for the checks once the paths are known.
    void close_group(qsizetype left_by_jump = none)
    {
        if (group_.empty())
            return;
        groups_.push_back(read_group{members_.size(), group_.size(), left_by_jump});
        members_.insert(members_.end(), group_.begin(), group_.end());
        group_.clear();
    }

    void report_missing_labels()
    {
        label_suggestions suggestions(labels_);
        for (const missing_label& m : missing_) {
            const QString what = m.from_choice
                ? QStringLiteral("no label line is \"## %1\", so pressing this choice leads nowhere")
                : QStringLiteral("no label line is \"## %1\", so this jump is passed over");
            add(m.line, m.column, severity::warning,
                what.arg(decode_text(m.name)) + suggestions.hint(m.name, m.from_choice));
        }
    }

    const scenario& script_;
    const check_tools& tools_;
    const qsizetype size_;
    // What each line does to the flow, one byte a line; the few lines that
    // lead elsewhere than the next line keep their targets in maps.
    enum flag : quint8 {
        leads_on = 1,       // a press or the step can go on to the next line
        goes_on = 2,        // the step goes on without waiting for the reader
        jumps = 4,          // to a found label instead of the next line
        chooses = 8,        // a choice button leads to a found label
        empty = 16,         // fails where a press reaches it
        says_something = 32, // text or a command: not a comment, a label or an empty line
        adds_choice = 64,    // puts up a choice button
        is_label = 128       // a label line
    };
    std::vector<quint8> flags_;
    std::unordered_map<qsizetype, qsizetype> jump_targets_;
    std::unordered_map<qsizetype, qsizetype> choice_targets_;
    std::unordered_map<qsizetype, int> jump_columns_;
    std::vector<choice_member> group_;
    // Every group as read, closed where the reading would stop or leave.
    struct read_group {
        size_t first; // in members_
        size_t count;
        qsizetype left_by_jump; // the "#jump" line, or none
    };
    std::vector<choice_member> members_;
    std::vector<read_group> groups_;
    std::vector<std::string_view> labels_;
    std::unordered_map<std::string_view, std::optional<QString>> keyword_hints_;
    std::vector<missing_label> missing_;
    QHash<QString, std::optional<QString>> pictures_;
    std::vector<finding> found_;
};

} // namespace

int edit_distance(std::u32string_view a, std::u32string_view b)
{
    // Three rows of the table: the one before the last, the last and the new one.
    std::vector<int> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        last[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = int(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

std::vector<finding> check_script(const scenario& script, const check_tools& tools)
{
    return checker(script, tools).run();
}

check_outcome check_script_outcome(const scenario& script, const check_tools& tools)
{
    check_outcome outcome;
    outcome.findings = checker(script, tools).run(&outcome.reached);
    return outcome;
}

QString format_finding(const QString& path, const finding& f)
{
    // One arg() for all, so that a "%" in a name from the script is left as it is.
    return QStringLiteral("%1:%2:%3: %4: %5")
        .arg(path, QString::number(f.line), QString::number(f.column),
             f.kind == severity::error ? QStringLiteral("error") : QStringLiteral("warning"),
             on_one_line(f.text));
}

} // namespace velmora
