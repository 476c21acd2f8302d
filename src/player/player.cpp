#include "player/player.h"

#include "stage/stage.h"

#include <QWidget>

#include <cstdio>

namespace velmora {

namespace {

void write_to_stderr(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

constexpr int choice_x = 300;
constexpr int choice_row = 60;
// The highest choice number whose button still has a place on the window.
constexpr qint64 largest_choice = (QWIDGETSIZE_MAX - choice_row) / choice_row;

// A report quotes names and text from the script, where a "\n" escape has
// become a line break; it is written back as the escape so that the report
// stays on one line. The other characters that a terminal or an editor may
// take as the end of a line likewise.
QString on_one_line(QString text)
{
    static const std::pair<QChar, QLatin1String> escapes[] = {
        {QChar(u'\n'), QLatin1String("\\n")},        {QChar(u'\r'), QLatin1String("\\r")},
        {QChar(u'\v'), QLatin1String("\\v")},        {QChar(u'\f'), QLatin1String("\\f")},
        {QChar(u'\0'), QLatin1String("\\0")},        {QChar(0x85), QLatin1String("\\u0085")},
        {QChar(0x2028), QLatin1String("\\u2028")}, {QChar(0x2029), QLatin1String("\\u2029")},
    };
    for (const auto& [c, escape] : escapes)
        text.replace(c, escape);
    return text;
}

} // namespace

player::player(stage& on, scenario script, report_sink report)
    : stage_(on),
      scenario_(std::move(script)),
      report_(report ? std::move(report) : report_sink(&write_to_stderr)),
      taken_in_step_(size_t(scenario_.size()), 0)
{
}

void player::start()
{
    current_line_ = 0;
    stage_.advancing_on();
    connect(&stage_, &stage::advance, this, &player::decode_line, Qt::UniqueConnection);
}

void player::decode_line()
{
    if (++step_number_ == 0) {
        std::fill(taken_in_step_.begin(), taken_in_step_.end(), 0);
        step_number_ = 1;
    }
    while (current_line_ < scenario_.size()) {
        const qsizetype index = current_line_++;
        taken_in_step_[size_t(index)] = step_number_;
        try {
            if (carry_out(index) == then::stop)
                return;
        } catch (const step_failure& failure) {
            fail(index, failure.what);
            return;
        }
    }
}

player::then player::carry_out(qsizetype index)
{
    const std::string_view line = normalise(scenario_.line(index));
    switch (kind_of(line)) {
    case line_kind::empty:
        if (index + 1 == scenario_.size())
            throw step_failure{QStringLiteral("the script ends here without \"#end\"")};
        throw step_failure{QStringLiteral("empty line; a press that reaches it shows nothing")};
    case line_kind::text:
        stage_.show_text_line(line);
        return then::stop;
    case line_kind::command:
        break;
    }
    return carry_out_command(index, split_fields(line));
}

player::then player::carry_out_command(qsizetype index, const fields& line)
{
    const std::string_view keyword = line[1];
    if (keyword == "#back") {
        stage_.back(line);
    } else if (keyword == "#putChar") {
        stage_.put_char(line);
    } else if (keyword == "#branch") {
        return add_choice(index, line);
    } else if (keyword == "#jump") {
        jump(line);
    } else if (normalise(keyword) == "#end") {
        stage_.show_text(QStringLiteral("終わり"));
        stage_.advancing_off();
        current_line_ = ended;
        return then::stop;
    }
    return then::go_on;
}

bool player::lookup_label(std::string_view name, qsizetype* index) const
{
    // Label lines are compared without the "\n" replacement, so a name that
    // holds a line break matches none.
    if (has_escape(name))
        return false;
    const auto found = scenario_.find_label(name);
    if (found)
        *index = *found;
    return found.has_value();
}

void player::jump(const fields& line)
{
    if (!line.has(2))
        throw step_failure{QStringLiteral("\"#jump\" needs a label name: #jump NAME")};
    const std::string_view name = normalise(line[2]);
    qsizetype target = 0;
    if (!lookup_label(name, &target))
        return;
    // Nothing in a step changes where a jump lands, so landing on a line this
    // step has already taken means it would go round for ever.
    if (taken_in_step_[size_t(target)] == step_number_) {
        throw step_failure{
            QStringLiteral("the script loops back to \"## %1\" without a line that waits for the reader")
                .arg(decode_text(name))};
    }
    current_line_ = target;
}

player::then player::add_choice(qsizetype index, const fields& line)
{
    if (!line.has(4)) {
        throw step_failure{QStringLiteral(
            "\"#branch\" needs a number, a caption and a label name: #branch NUMBER CAPTION LABEL n")};
    }
    const QString number_text = decode_text(line[2]);
    const auto number = parse_choice_number(number_text);
    if (!number) {
        throw step_failure{
            QStringLiteral("choice number \"%1\" is not a whole number").arg(number_text)};
    }
    if (*number < 1 || *number > largest_choice) {
        throw step_failure{QStringLiteral("choice number %1 is out of range; it must be 1 to %2")
                               .arg(*number)
                               .arg(largest_choice)};
    }

    stage_.advancing_off();
    const qsizetype branchID = *number - 1;
    QPushButton* button = stage_.make_choice_button(
        decode_text(line[3]), QPoint(choice_x, int(choice_row + choice_row * *number)),
        [this, branchID, index] { jump_to_line(branchID, index); });
    branch_.emplace_back(button);
    jumplabel_.append(decode_text(line[4]));

    if (!line.has(5)) {
        throw step_failure{QStringLiteral(
            "\"#branch\" needs a last field: n to wait for the choice here, anything else to read on")};
    }
    return line[5] == "n" ? then::stop : then::go_on;
}

void player::jump_to_line(qsizetype branchID, qsizetype pressed_line)
{
    stage_.remove_choice_buttons();
    branch_.clear();

    const bool known = branchID >= 0 && branchID < jumplabel_.size();
    const QString name = known ? jumplabel_[branchID] : QString();
    const qsizetype labels = jumplabel_.size();
    jumplabel_.clear();
    stage_.advancing_on();

    if (!known) {
        const QString what = QStringLiteral("choice %1 has no label: its group has %2 \"#branch\" line(s), "
                                            "so the choice numbers must run from 1 to %2")
                                 .arg(branchID + 1)
                                 .arg(labels);
        if (pressed_line >= 0)
            fail(pressed_line, what);
        else
            report_(QStringLiteral("%1: %2").arg(QLatin1String(scenario::file_name), what));
        return;
    }
    const QByteArray utf8 = name.toUtf8();
    qsizetype target = 0;
    if (!lookup_label(std::string_view(utf8.constData(), size_t(utf8.size())), &target))
        return;
    current_line_ = target;
    decode_line();
}

void player::fail(qsizetype index, const QString& what)
{
    report_(QStringLiteral("%1:%2: %3")
                .arg(QLatin1String(scenario::file_name))
                .arg(index + 1)
                .arg(on_one_line(what)));
}

} // namespace velmora
