#include "check/line_rules.h"
#include "script/language.h"

#include "check/columns.h"
#include "check/suggestions.h"
#include "picture/picture_file.h"
#include "script/commands.h"
#include "script/line_grammar.h"
#include "script/scenario.h"
#include "script/step_machine.h"
#include "script/utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

namespace velmora {

namespace {

// For keywords and slot letters, which are ASCII; words taken from the script go through
// decode_text instead.
QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

// The finding on keyword `keyword` (quoted) that runs into the next field by
// white space `c` after the keyword `name`.
QString run_on_text(char32_t c, const QString& keyword, const QString& name)
{
    if (c == '\t')
        return translate("checker", "unknown keyword %1: \"%2\" is followed by a tab, which does not separate fields, "
                                    "so the line is passed over; put a space after \"%2\"").arg(keyword, name);
    if (c == 0x3000)
        return translate("checker", "unknown keyword %1: \"%2\" is followed by an ideographic space, which does not "
                                    "separate fields, so the line is passed over; put a space after \"%2\"").arg(keyword, name);
    //: %3 is the character's code in hex, such as 00A0
    return translate("checker", "unknown keyword %1: \"%2\" is followed by U+%3, which does not separate fields, "
                                "so the line is passed over; put a space after \"%2\"")
        .arg(keyword, name, QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// The code point at the start of `text`, or 0 when it is empty.
char32_t first_character(std::string_view text, int* length)
{
    *length = 0;
    if (text.empty())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const char32_t c = utf8::decode(p, p + text.size(), length);
    // Broken UTF-8 gives 0 with a length of 0, just as empty text does, so callers test the length
    // and not the character.
    return *length ? c : 0;
}

// Characters that take no room and are no white space, so that a line starting
// with them is a text line: what a copy from a web page or a second file saved
// with a byte-order mark leaves before a command.
bool is_invisible(char32_t c) { return c == 0xFEFF || c == 0x200B || c == 0x2060; }

// Why no "#jump" or "#branch" can name a label, in the words of what its name holds.
QString why_unreachable(std::string_view name)
{
    if (name.starts_with(' '))
        return translate("checker", "a label is \"## NAME\", with one space after \"##\"");
    if (has_escape(name))
        return translate("checker", "a name holding \"\\n\" matches no name a \"#jump\" or \"#branch\" gives");
    if (const size_t comment = name.find(" #"); comment != std::string_view::npos) {
        return translate("checker", "%1 is part of its name, as a label line holds no comment; put the comment on a "
                              "line of its own")
            .arg(quoted(name.substr(comment + 1)));
    }
    if (name.find(' ') != std::string_view::npos)
        return translate("checker", "its name holds a space, and the fields that name a label cannot");
    return translate("checker", "no field of a \"#jump\" or \"#branch\" line gives its name");
}

// The message of a warning and the word that is to replace the field, which become the text and
// the fix of a finding.
struct keyword_hint {
    QString text;
    QString fix;
};

// One of the five run into the next field by a white space character that
// does not cut fields: a tab, or an ideographic space typed with Japanese input.
std::optional<keyword_hint> keyword_run_on(std::string_view keyword)
{
    for (const std::string_view k : {"#back", "#putChar", "#branch", "#jump", "#end"}) {
        if (!keyword.starts_with(k) || keyword.size() == k.size())
            continue;
        int length = 0;
        const char32_t c = first_character(keyword.substr(k.size()), &length);
        if (length == 0 || !is_white_space(c))
            continue;
        const std::string_view rest = keyword.substr(k.size() + size_t(length));
        return keyword_hint{
            run_on_text(c, quoted(keyword), latin1(k)),
            latin1(k) + QLatin1Char(' ') + decode_text(rest)};
    }
    return std::nullopt;
}

// "did you mean" for a keyword that is none of the five but close to one.
std::optional<keyword_hint> near_keyword(std::string_view keyword)
{
    if (auto run_on = keyword_run_on(keyword))
        return run_on;
    const std::string_view best = nearest_keyword(keyword);
    if (best.empty())
        return std::nullopt;
    const QString name = latin1(best);
    if (equal_ignoring_case(keyword, best)) {
        return keyword_hint{translate("checker", "unknown keyword %1 differs from \"%2\" only in case, so the line is "
                                           "passed over; did you mean %2?")
                                .arg(quoted(keyword), name),
                            name};
    }
    const QString left_out = invisible_left_out(keyword, best);
    if (!left_out.isEmpty()) {
        //: %3 names the invisible characters left out, such as "U+200B ZERO WIDTH SPACE"
        return keyword_hint{translate("checker", "unknown keyword %1, so the line is passed over; did you mean %2, without %3?")
                                .arg(quoted(keyword), name, left_out),
                            name};
    }
    return keyword_hint{translate("checker", "unknown keyword %1, so the line is passed over; did you mean %2?")
                            .arg(quoted(keyword), name),
                        name};
}

// A text line that starts with a full-width number sign, typed with Japanese
// input, and would be a command with the ASCII one.
std::optional<keyword_hint> full_width_keyword(std::string_view line)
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
    return keyword_hint{translate("checker", "%1 starts with a full-width \"＃\", so the line is shown as text; did you "
                                       "mean %2?")
                            .arg(quoted(first), latin1(best)),
                        latin1(best)};
}

// A last field of "#branch" that an author typing "n" may have meant: another
// case, the full-width letter, or "n" with white space that does not cut fields.
bool looks_like_wait_mark(std::string_view field)
{
    // White space is dropped wherever it stands, then a single letter has to be left: "n" with a
    // tab after it matches, "no" does not.
    std::u32string points = to_code_points(field);
    std::erase_if(points, [](char32_t c) { return is_white_space(c); });
    return points.size() == 1
        && (points[0] == U'n' || points[0] == U'N' || points[0] == 0xFF4E || points[0] == 0xFF2E);
}

// A "#jump" or "#branch" whose label no label line carries.
struct missing_label {
    // An index into the line list, from 0; missing_label_finding adds 1.
    qsizetype line;
    int column;
    std::string_view name;
    // Chooses the wording: a press that leads nowhere for "#branch", a line passed over for
    // "#jump".
    bool from_choice;
};

class line_reader {
public:
    line_reader(const scenario& script, const check_tools& tools) : script_(script), tools_(tools) {}

    // Gives each finding to `take` in file order, a line's findings at a time.
    void run(const std::function<void(finding&&)>& take)
    {
        // Has to come before the loop: the suggestions are built from the whole list of labels at
        // the first missing one, which may be on an early line.
        find_reachable_labels();
        kept_line_findings* const kept = tools_.kept_lines.get();
        // One key for the whole run, as the script does not change while it is read.
        const quint64 labels = kept ? kept_line_findings::labels_of(script_) : 0;
        if (kept)
            kept->fit(script_.size());
        for (qsizetype i = 0; i < script_.size(); ++i) {
            // The first line is neither looked up nor kept, because a byte-order mark at its start
            // is worded differently from the same character on a later line. A line that an edit
            // moves to the top is therefore read anew.
            if (kept && i > 0) {
                if (const std::vector<finding>* found = kept->find(i, script_.line(i), labels)) {
                    // A copy, since `take` may move from what it is given and the kept finding has
                    // to last for the next check.
                    for (finding f : *found) {
                        // The line may have moved since its findings were kept, so the number is
                        // set from where it is now.
                        f.line = i + 1;
                        take(std::move(f));
                    }
                    continue;
                }
            }
            // Both marks start afresh here; the checks called from read_line change them as they
            // meet a picture, a label line or a label name.
            kept_ok_ = i > 0;
            reads_labels_ = false;
            read_line(i);
            // A missing label's finding goes after those of its line at the
            // same column.
            if (missing_)
                found_.push_back(missing_label_finding(*missing_));
            missing_.reset();
            // Checks do not run in the order of columns: the finding for a missing label, field 4
            // of "#branch", is added after one for field 5. The stable sort leaves findings at the
            // same column in the order they were added.
            if (!std::is_sorted(found_.begin(), found_.end(), by_column))
                std::stable_sort(found_.begin(), found_.end(), by_column);
            // Has to come before the findings are handed out, as that moves their texts away. A
            // labels key of 0 marks findings that hold whatever the labels are.
            if (kept && kept_ok_)
                kept->keep(i, script_.line(i), reads_labels_ ? labels : 0, found_);
            for (finding& f : found_)
                take(std::move(f));
            found_.clear();
        }
    }

private:
    static bool by_column(const finding& a, const finding& b) { return a.column < b.column; }

    // The labels a jump can reach, in script order, as the label lines are
    // read: known before the first line, so that a missing label's finding is
    // made on its line, and no finding waits for the end of the script.
    void find_reachable_labels()
    {
        for (const quint32 i : script_.label_lines()) {
            const std::string_view raw = script_.line(i);
            if (!read_as_label_line(raw))
                continue;
            const auto name = label_name(raw);
            // Where several lines carry a name, only the one that find_label gives is taken, so a
            // suggestion does not meet the same label twice.
            if (name && reach_of_label(*name).any() && script_.find_label(*name) == qsizetype(i))
                labels_.push_back(*name);
        }
    }

    // Whether read_line takes `raw` to check_label_line.
    static bool read_as_label_line(std::string_view raw)
    {
        // Repeats the tests that lead through read_line and read_passed_over to check_label_line.
        // A change there has to be made here as well, or the labels suggested would no longer be
        // those the reading accepts.
        const std::string_view line = normalise(raw);
        return kind_of(line) == line_kind::command && command_of(split_fields(line)) == command::none
            && trim_raw(raw).starts_with("##");
    }

    // Takes the index from 0 and stores the line number from 1.
    void add(qsizetype index, int column, severity kind, QString text, QString fix = {})
    {
        found_.push_back(finding{index + 1, column, kind, std::move(text), std::move(fix)});
    }

    void read_line(qsizetype i)
    {
        const std::string_view raw = script_.line(i);
        const std::string_view line = normalise(raw);
        check_invisible_start(i, raw);
        switch (kind_of(line)) {
        case line_kind::empty:
            return;
        case line_kind::text:
            if (auto hint = full_width_keyword(line))
                add(i, column_of(raw, line), severity::warning, hint->text, hint->fix);
            if (tools_.text_overflows && tools_.text_overflows(line)) {
                add(i, column_of(raw, line), severity::warning,
                    translate("checker", "this text needs more than the message box's five lines; the rest is cut off"));
            }
            return;
        case line_kind::command:
            break;
        }
        const fields f = split_fields(line);
        switch (command_of(f)) {
        case command::back:
            read_back_line(i, raw, read_back(f));
            break;
        case command::put_char:
            read_put_char_line(i, raw, read_put_char(f));
            break;
        case command::branch:
            read_branch_line(i, raw, f, read_branch(f));
            break;
        case command::jump:
            read_jump_line(i, raw, read_jump(f));
            break;
        case command::end:
            break;
        case command::none:
            read_passed_over(i, raw, f[1]);
            break;
        }
    }

    // White space and invisible characters before a "#": the line is text.
    void check_invisible_start(qsizetype i, std::string_view raw)
    {
        std::string_view rest = raw;
        std::string_view invisible;
        for (;;) {
            if (rest.starts_with("\\n")) {
                rest.remove_prefix(2);
                continue;
            }
            int length = 0;
            const char32_t c = first_character(rest, &length);
            if (length == 0 || !(is_white_space(c) || is_invisible(c)))
                break;
            if (invisible.empty() && is_invisible(c))
                invisible = rest.substr(0, size_t(length));
            rest.remove_prefix(size_t(length));
        }
        if (invisible.empty() || !rest.starts_with('#'))
            return;
        const int column = column_of(raw, invisible);
        const bool label = rest.starts_with("## ");
        if (i == 0 && column == 1 && invisible == "\xEF\xBB\xBF") {
            add(i, column, severity::warning,
                label ? translate("checker", "the file starts with a byte-order mark, which makes this label line a "
                                             "text line; save the file as UTF-8 without a byte-order mark")
                      : translate("checker", "the file starts with a byte-order mark, which makes this command a text "
                                             "line; save the file as UTF-8 without a byte-order mark"));
            return;
        }
        int length = 0;
        const char32_t c = first_character(invisible, &length);
        //: %1 is the character's code in hex, such as 200B
        add(i, column, severity::warning,
            (label ? translate("checker", "an invisible character, U+%1, stands before the \"#\", which makes this "
                                          "label line a text line that no jump finds; delete it")
                   : translate("checker", "an invisible character, U+%1, stands before the \"#\", which makes this "
                                          "command a text line shown as it is; delete it"))
                .arg(QString::number(uint(c), 16).toUpper()));
    }

    void fault(qsizetype i, std::string_view raw, const line_fault& f)
    {
        add(i, column_of(raw, f.at), severity::error, f.what);
    }

    // The warning goes before the error at the same place, which a play
    // through the line meets too and which is then given once. The file's
    // name differs from the field's only in case, dots and spaces: without a
    // space, a field holds it.
    void check_picture(qsizetype i, std::string_view raw, std::string_view name)
    {
        kept_ok_ = false;
        const QString decoded = decode_text(name);
        const std::optional<QString> file =
            tools_.picture_named_loosely ? tools_.picture_named_loosely(decoded, listings_) : std::nullopt;
        check_portable_name(i, column_of(raw, name), decoded, file);
        if (file) {
            add(i, column_of(raw, name), severity::warning,
                translate("checker", "picture \"%1\" finds the file \"%2\" only where file names ignore case and "
                               "trailing dots and spaces (as on Windows), and elsewhere none: name it \"%2\"")
                    .arg(decoded, *file),
                file->contains(QLatin1Char(' ')) ? QString() : *file);
        }
        if (!tools_.picture_fault)
            return;
        if (const auto failure = tools_.picture_fault(decoded))
            add(i, column_of(raw, name), severity::error, *failure);
    }

    // Names that play on one system and not on another, said on every
    // system: a device's name, which Windows never opens as a file, and a
    // backslash, which parts a name into folders on Windows alone (every
    // "\\n" of the line is a line break by now, so what is left is one). The
    // name as the files spell it, where it finds them only loosely (Windows
    // reads "Pics\\bg.png" as "pics/bg.png"), is the one fix for both.
    void check_portable_name(qsizetype i, int column, const QString& name, const std::optional<QString>& spelt)
    {
        // Windows 11 opens a device's name with an extension as a file; the
        // systems before it, which many players still run, take the device.
        if (const QString part = windows_device_part(name); !part.isEmpty()) {
            const QString device = windows_device_named(part);
            if (loose_key(part) == device.toCaseFolded()) {
                add(i, column, severity::warning,
                    translate("checker", "picture \"%1\" cannot be opened on Windows, which takes \"%2\" for the device "
                                   "%3 in every folder; give the file another name")
                        .arg(name, part, device));
            } else {
                add(i, column, severity::warning,
                    translate("checker", "picture \"%1\" cannot be opened on Windows 10 and earlier, which take \"%2\" for "
                                   "the device %3 whatever its extension; give the file another name")
                        .arg(name, part, device));
            }
        }
        if (name.contains(QLatin1Char('\\'))) {
            QString portable = spelt.value_or(name);
            portable.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const bool fixable = !portable.contains(QLatin1Char(' ')) && !portable.contains(QLatin1Char('\n'));
            add(i, column, severity::warning,
                translate("checker", "picture \"%1\" reads a folder only on Windows, where a backslash parts a name, and "
                               "elsewhere names one file; write \"%2\", as \"/\" parts it on every system")
                    .arg(name, portable),
                fixable ? portable : QString());
        }
    }

    void read_back_line(qsizetype i, std::string_view raw, const back_form& form)
    {
        // A line with a fault gets that finding alone, and its picture is not asked for.
        if (form.fault) {
            fault(i, raw, *form.fault);
            return;
        }
        check_picture(i, raw, form.name);
    }

    void read_put_char_line(qsizetype i, std::string_view raw, const put_char_form& form)
    {
        if (form.fault) {
            fault(i, raw, *form.fault);
            return;
        }
        if (form.slot_text != "L" && form.slot_text != "R" && form.slot_text != "C") {
            QString fix;
            for (const std::string_view letter : {"L", "R", "C"}) {
                if (equal_ignoring_case(form.slot_text, letter))
                    fix = latin1(letter);
            }
            //: %1 is the slot as the script gives it, quoted; %2 the letter it differs from only in case
            add(i, column_of(raw, form.slot_text), severity::warning,
                fix.isEmpty() ? translate("checker", "slot %1 is not L, R or C; the picture goes to the centre")
                                    .arg(quoted(form.slot_text))
                              : translate("checker", "slot %1 is not L, R or C; the picture goes to the centre; did "
                                                     "you mean %2?")
                                    .arg(quoted(form.slot_text), fix),
                fix);
        }
        check_picture(i, raw, form.name);
    }

    void read_jump_line(qsizetype i, std::string_view raw, const jump_form& form)
    {
        // The answer depends on the label lines, so what is kept for this line holds only while
        // their key stays the same.
        reads_labels_ = true;
        if (form.fault) {
            fault(i, raw, *form.fault);
            return;
        }
        // Only noted here; run makes the finding once the line's other findings are in the buffer.
        if (label_line_of(script_, form.name) < 0)
            missing_ = missing_label{i, column_of(raw, form.name), form.name, false};
    }

    void read_branch_line(qsizetype i, std::string_view raw, const fields& f, const branch_form& form)
    {
        reads_labels_ = true;
        if (form.fault) {
            fault(i, raw, *form.fault);
            return;
        }
        const int number_column = column_of(raw, form.number_text);
        if (form.number >= 7) {
            add(i, number_column, severity::warning,
                translate("checker", "choice number %1 puts its button below the window; it shows only in an "
                               "enlarged window")
                    .arg(form.number));
        } else if (form.number >= 4) {
            add(i, number_column, severity::warning,
                translate("checker", "choice number %1 puts its button over the message box").arg(form.number));
        }
        const QString caption = decode_text(form.caption);
        if (tools_.caption_too_wide && tools_.caption_too_wide(caption)) {
            add(i, column_of(raw, form.caption), severity::warning,
                translate("checker", "caption %1 is wider than its button").arg(quoted(form.caption)));
        }
        if (tools_.caption_too_tall && tools_.caption_too_tall(caption)) {
            add(i, column_of(raw, form.caption), severity::warning,
                translate("checker", "caption %1 makes its button taller than the %2-pixel rows of the choices, so "
                               "it covers the button in the row below")
                    .arg(quoted(form.caption))
                    .arg(choice_row));
        }
        if (label_line_of(script_, form.label) < 0)
            missing_ = missing_label{i, column_of(raw, form.label), form.label, true};
        if (form.missing_mark) {
            fault(i, raw, *form.missing_mark);
        } else if (!form.waits && looks_like_wait_mark(f[5])) {
            add(i, column_of(raw, f[5]), severity::warning,
                translate("checker", "the last field %1 is not \"n\", so the step reads on after this choice; did you "
                               "mean n?")
                    .arg(quoted(f[5])),
                QStringLiteral("n"));
        }
    }

    // Takes the command lines that are none of the five. Those starting with "##" go to the label
    // check and are never compared with the keywords.
    void read_passed_over(qsizetype i, std::string_view raw, std::string_view keyword)
    {
        const std::string_view form = trim_raw(raw);
        if (form.starts_with("##")) {
            check_label_line(i, raw, form);
            return;
        }
        // Comments repeat their keyword ("#comment", "#memo"), so each is weighed once.
        auto known = keyword_hints_.find(keyword);
        // An empty answer is stored as well, so a comment word without a near keyword is not
        // searched for again.
        if (known == keyword_hints_.end())
            known = keyword_hints_.emplace(keyword, near_keyword(keyword)).first;
        if (known->second)
            add(i, column_of(raw, keyword), severity::warning, known->second->text, known->second->fix);
    }

    void check_label_line(qsizetype i, std::string_view raw, std::string_view form)
    {
        const auto name = label_name(raw);
        if (!name) {
            if (form.size() > 2 && form[2] != '#') {
                add(i, column_of(raw, form), severity::warning,
                    translate("checker", "%1 is not a label line: a label is \"## NAME\", with one space after "
                                   "\"##\"")
                        .arg(quoted(form)));
            }
            return;
        }
        // Whether another label line of the same name comes first depends on
        // where this one is, which an edit above it moves: read every time.
        kept_ok_ = false;
        const auto unreachable = [&](const QString& why) {
            add(i, column_of(raw, form), severity::warning,
                translate("checker", "%1 is a label that no jump can reach: %2").arg(quoted(form), why));
        };
        if (!reach_of_label(*name).any()) {
            unreachable(why_unreachable(*name));
            return;
        }
        const qsizetype first = *script_.find_label(*name);
        if (first != i) {
            add(i, column_of(raw, form), severity::warning,
                translate("checker", "label %1 is already on line %2; every jump to it goes there, so this one is "
                               "never jumped to")
                    .arg(quoted(*name), QString::number(first + 1)));
        }
    }

    finding missing_label_finding(const missing_label& m)
    {
        // The index of the labels is made when a name first needs it.
        if (!suggestions_) {
            if (tools_.kept_suggestions) {
                suggestions_ = &tools_.kept_suggestions->for_labels(labels_);
            } else {
                own_suggestions_.emplace(labels_);
                suggestions_ = &*own_suggestions_;
            }
        }
        const QString name = decode_text(m.name);
        const auto near = suggestions_->nearest(m.name);
        if (!near) {
            const QString what = m.from_choice
                ? translate("checker", "no label line is \"## %1\", so pressing this choice leads nowhere")
                : translate("checker", "no label line is \"## %1\", so this jump is passed over");
            return finding{m.line + 1, m.column, severity::warning, what.arg(name), {}};
        }
        const QString fix = decode_text(near->label);
        if (near->white_space_only) {
            //: %1 is the missing label's name, %2 the name of a label that differs from it only in white space
            const QString what = m.from_choice
                ? translate("checker", "no label line is \"## %1\", so pressing this choice leads nowhere; \"## %2\" "
                                       "differs from it only in white space (field 4 of \"#branch\" is not trimmed)")
                : translate("checker", "no label line is \"## %1\", so this jump is passed over; \"## %2\" differs "
                                       "from it only in white space");
            return finding{m.line + 1, m.column, severity::warning, what.arg(name, fix), fix};
        }
        const QString left_out = invisible_left_out(m.name, near->label);
        const QString spelt = spelled_suggestion("## ", near->label);
        if (!left_out.isEmpty()) {
            //: %1 is the missing label's name; %2 spells the label meant, %3 names the invisible characters left out
            const QString what = m.from_choice
                ? translate("checker", "no label line is \"## %1\", so pressing this choice leads nowhere; did you mean "
                                       "%2, without %3?")
                : translate("checker", "no label line is \"## %1\", so this jump is passed over; did you mean %2, "
                                       "without %3?");
            return finding{m.line + 1, m.column, severity::warning, what.arg(name, spelt, left_out), fix};
        }
        //: %1 is the missing label's name; %2 spells the label meant
        const QString what = m.from_choice
            ? translate("checker", "no label line is \"## %1\", so pressing this choice leads nowhere; did you mean %2?")
            : translate("checker", "no label line is \"## %1\", so this jump is passed over; did you mean %2?");
        return finding{m.line + 1, m.column, severity::warning, what.arg(name, spelt), fix};
    }

    const scenario& script_;
    const check_tools& tools_;
    folder_listings listings_; // of this reading
    std::vector<std::string_view> labels_; // the labels a jump can reach, in script order
    // Filled by read_passed_over; an empty value means that the word was weighed and is near no
    // keyword.
    std::unordered_map<std::string_view, std::optional<keyword_hint>> keyword_hints_;
    // Points to the tools' suggestions or to `own_suggestions_`; null until the first missing
    // label.
    label_suggestions* suggestions_ = nullptr;
    std::optional<label_suggestions> own_suggestions_; // where the tools keep none
    // One is enough, as a "#jump" or "#branch" line names a single label.
    std::optional<missing_label> missing_; // of the line being read
    std::vector<finding> found_;            // of the line being read
    // Of the line being read: whether its findings can be kept (it names no
    // picture, is no label line and is not the first line), and whether they
    // read the labels.
    bool kept_ok_ = false;
    bool reads_labels_ = false;
};

// A hash of bytes, never 0: a multiply and rotate a word at a time, mixed at the end.
quint64 hash_of_bytes(std::string_view bytes, quint64 h = 0)
{
    // Multiplying by an odd number can be undone modulo 2^64, so this step never makes two
    // different words equal.
    constexpr quint64 odd = 0x9e3779b97f4a7c15ULL;
    // The length goes in because the last word is filled up with zeros: without it, "a" and "a"
    // followed by a zero byte would hash alike.
    h ^= bytes.size() * odd;
    const char* p = bytes.data();
    size_t left = bytes.size();
    for (; left >= 8; p += 8, left -= 8) {
        quint64 word;
        // Copied rather than read through a cast pointer, as the text need not be aligned to eight
        // bytes.
        std::memcpy(&word, p, 8);
        h = (std::rotl(h, 29) ^ word) * odd;
    }
    if (left > 0) {
        quint64 word = 0;
        // The last 1 to 7 bytes, with the rest of the word left at zero.
        std::memcpy(&word, p, left);
        h = (std::rotl(h, 29) ^ word) * odd;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    // Setting the lowest bit rules out 0, which stands for "does not depend on the labels" in a
    // kept line.
    return h | 1;
}

} // namespace

// Keeps the entries in step with an edit that puts `added` lines in place of `removed` ones, so
// that the lines below it keep their findings. With `first` 4, `removed` 1 and `added` 3, entry 4
// is blanked, two blank ones go in at 5, and the old entry 5 becomes entry 7.
void kept_line_findings::replace_lines(qsizetype first, qsizetype removed, qsizetype added)
{
    const auto size = qsizetype(lines_.size());
    // Nothing is kept from there on, so there is nothing to move; fit and keep enlarge the list
    // when needed.
    if (first >= size)
        return;
    // An edit may reach past the last kept line; without this the loop and the erase would run off
    // the end.
    removed = std::min(removed, size - first);
    const auto at = lines_.begin() + first;
    for (auto line = at; line != at + removed; ++line)
        *line = kept_line{};
    if (added < removed) {
        lines_.erase(at + added, at + removed);
    } else if (added > removed) {
        // Moved in rather than copied, since an entry owns its findings through a unique_ptr.
        std::vector<kept_line> blank(size_t(added - removed));
        lines_.insert(at + removed, std::make_move_iterator(blank.begin()), std::make_move_iterator(blank.end()));
    }
}

// Null means that the line has to be read; a pointer to an empty list means that it was read and
// had no finding. The pointer holds until the entry is changed or the list is resized.
const std::vector<finding>* kept_line_findings::find(qsizetype i, std::string_view raw, quint64 labels) const
{
    if (i >= qsizetype(lines_.size()))
        return nullptr;
    const kept_line& kept = lines_[size_t(i)];
    // The text itself is not stored, so the hash stands for it. The labels key is compared only
    // for lines whose findings read the labels.
    if (kept.hash != hash_of_bytes(raw) || (kept.labels != 0 && kept.labels != labels))
        return nullptr;
    static const std::vector<finding> none;
    return kept.found ? kept.found.get() : &none;
}

// Copies the findings, because run gives the originals away right after. A line without any stores
// a null pointer, which find turns back into an empty list.
void kept_line_findings::keep(qsizetype i, std::string_view raw, quint64 labels, const std::vector<finding>& found)
{
    if (i >= qsizetype(lines_.size()))
        lines_.resize(size_t(i) + 1);
    lines_[size_t(i)] = kept_line{hash_of_bytes(raw), labels,
                                  found.empty() ? nullptr : std::make_unique<std::vector<finding>>(found)};
}

// Called by run before the first line, so that entries beyond the end of a shortened script are
// dropped and their memory can be given back.
void kept_line_findings::fit(qsizetype size)
{
    lines_.resize(size_t(size));
    lines_.shrink_to_fit();
}

// Chains the hashes of the label lines, each started from the key so far and the line's index.
// Moving a label line thus changes the key as much as renaming it does, and lines that name labels
// are read again. The key starts at 1 and a hash is never 0, so it cannot be taken for the mark of
// a line that reads no labels.
quint64 kept_line_findings::labels_of(const scenario& script)
{
    quint64 key = 1;
    for (const quint32 i : script.label_lines())
        key = hash_of_bytes(script.line(i), key ^ i);
    return key;
}

QString quoted(std::string_view text) { return QLatin1Char('"') + decode_text(text) + QLatin1Char('"'); }

// The reader lives for this one call; what lasts from one check to the next is held by the tools.
void line_findings_each(const scenario& script, const check_tools& tools,
                        const std::function<void(finding&&)>& take)
{
    line_reader(script, tools).run(take);
}

// The same findings in the same order, gathered into one list for callers that want them together.
std::vector<finding> line_findings(const scenario& script, const check_tools& tools)
{
    std::vector<finding> found;
    line_findings_each(script, tools, [&found](finding&& f) { found.push_back(std::move(f)); });
    return found;
}

} // namespace velmora
