// Checks arbitrary bytes as a scenario, without pictures or measures: the
// checker must finish on any script that loads, and each finding must name a
// line of the list and a column within that line, in order. Each report that
// the checker says a play meets (up to 64 of them) is then played: the step
// machine, given the inputs of the checker's own path to it from a fresh
// start, must give that report on the last input.
//
// An input holding a 0xFF byte (which no scenario holds) is a script and an
// edit of it: the bytes before it are the script; after it, two bytes give
// where the edit starts (over the script's size), one byte how many bytes it
// takes away, and the rest is what it puts in. The script is checked keeping
// each line's findings, the line list mended by the edit, and the edited
// script checked again with the findings kept and moved: it must find what a
// fresh check of the edited text finds.

#include "check/checker.h"
#include "check/line_rules.h"
#include "check/paths.h"
#include "script/scenario.h"
#include "script/step_machine.h"
#include "script/utf8.h"

#include <algorithm>
#include <memory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void expect(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "check_fuzzer: %s\n", what);
        std::abort();
    }
}

int characters(std::string_view line)
{
    int count = 0;
    for (const char c : line)
        count += !velmora::utf8::is_continuation(static_cast<unsigned char>(c));
    return count;
}

// Takes down the failures of a play and nothing else.
class failures_met : public velmora::step_effects {
public:
    std::vector<std::pair<qsizetype, QString>> failures;

    void show_text(qsizetype, std::string_view) override {}
    void back(qsizetype, const velmora::back_form&) override {}
    void put_char(qsizetype, const velmora::put_char_form&) override {}
    void set_advancing(bool) override {}
    void add_choice(qsizetype, const velmora::branch_form&) override {}
    void remove_choices() override {}
    void end(qsizetype) override {}
    void fail(qsizetype line, std::string_view, const QString& what) override { failures.emplace_back(line, what); }
};

void give(velmora::step_machine& machine, velmora::play_state& state, const velmora::play_input& input,
          velmora::step_effects& effects)
{
    if (input.on_message_box()) {
        expect(state.advancing, "the checker's path presses the message box while advancing is off");
        machine.step(state, effects);
        return;
    }
    expect(std::find(state.group.begin(), state.group.end(), input.pressed_line) != state.group.end(),
           "the checker's path presses a button that is not up");
    machine.press_choice(state, qsizetype(input.choice - 1), input.pressed_line, effects);
}

// Each failure the exploration met is met again by a short play along its path,
// and is among the checker's errors. Each play starts from the top, so of a
// script with hundreds of failures deep in its plays (a press on each of
// hundreds of empty lines) 64 spread over the list are played, the first and
// the last among them: all of them took a second an input.
void play_each_failure(const velmora::scenario& script, const std::vector<velmora::finding>& findings)
{
    velmora::play_paths paths(script, {}, 200'000);
    paths.explore();
    const std::vector<velmora::met_failure>& failures = paths.failures();
    constexpr size_t most_played = 64;
    const size_t played = std::min(failures.size(), most_played);
    for (size_t k = 0; k < played; ++k) {
        const velmora::met_failure& met = failures[played < 2 ? k : k * (failures.size() - 1) / (played - 1)];
        velmora::step_machine machine(script);
        velmora::play_state state;
        failures_met ignored;
        for (const velmora::play_input& input : paths.inputs_to(met.state))
            give(machine, state, input, ignored);
        failures_met last;
        give(machine, state, met.input, last);
        expect(std::find(last.failures.begin(), last.failures.end(), std::pair(met.line, met.what))
                   != last.failures.end(),
               "a play along the checker's path does not meet the report the checker names");
        expect(std::any_of(findings.begin(), findings.end(),
                           [&](const velmora::finding& f) {
                               return f.kind == velmora::severity::error && f.line == met.line + 1
                                   && f.text == met.what;
                           }),
               "a report that a play meets is not among the checker's errors");
    }
}

bool same_findings(const std::vector<velmora::finding>& a, const std::vector<velmora::finding>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const velmora::finding& x, const velmora::finding& y) {
        return x.line == y.line && x.column == y.column && x.kind == y.kind && x.text == y.text && x.fix == y.fix;
    });
}

// The script checked, edited and checked again with each line's findings kept.
void check_edit(QByteArray text, const uint8_t* edit, size_t size)
{
    if (size < 3)
        return;
    const qsizetype from = qsizetype((edit[0] << 8 | edit[1]) % (text.size() + 1));
    const qsizetype to = std::min(text.size(), from + edit[2]);
    const QByteArrayView inserted(reinterpret_cast<const char*>(edit + 3), qsizetype(size - 3));
    QString error;
    auto script = velmora::scenario::from_bytes(text, &error);
    if (!script)
        return;
    velmora::check_tools tools;
    const auto kept = std::make_shared<velmora::kept_line_findings>();
    tools.kept_lines = kept;
    expect(same_findings(velmora::check_script(*script, tools), velmora::check_script(*script, {})),
           "a check keeping each line's findings finds otherwise than one without");
    velmora::scenario::entries_changed changed;
    const auto edited = velmora::scenario::after_replace(std::move(*script), text, from, to, inserted, &error, &changed);
    if (!edited)
        return;
    kept->replace_lines(changed.first, changed.removed, changed.added);
    expect(same_findings(velmora::check_script(*edited, tools), velmora::check_script(*edited, {})),
           "a check after an edit with the findings kept finds otherwise than a fresh check");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* const mark = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
    if (mark) {
        check_edit(QByteArray(reinterpret_cast<const char*>(data), qsizetype(mark - data)), mark + 1,
                   size - size_t(mark - data) - 1);
        return 0;
    }
    QString error;
    const auto script = velmora::scenario::from_bytes(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (!script)
        return 0;
    const auto findings = velmora::check_script(*script, velmora::check_tools{});
    for (size_t i = 0; i < findings.size(); ++i) {
        const velmora::finding& f = findings[i];
        expect(f.line >= 1 && f.line <= script->size(), "finding names no line of the list");
        expect(f.column >= 1 && f.column <= characters(script->line(f.line - 1)) + 1,
               "finding's column lies past its line");
        expect(!f.text.isEmpty(), "finding without words");
        expect(i == 0 || findings[i - 1].line <= f.line, "findings out of line order");
    }
    play_each_failure(*script, findings);
    return 0;
}
