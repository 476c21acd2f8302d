// The checker's findings: the rules of single lines (line_rules) and what the
// plays from the top meet (paths: the player's own steps over every state a
// play can reach), merged in the order of the file.
#include "check/checker.h"
#include "script/language.h"

#include "check/line_rules.h"
#include "check/paths.h"
#include "script/commands.h"

#include <QHash>

#include <algorithm>

namespace velmora {

namespace {

using picture_answers = QHash<QString, std::optional<QString>>;

// A question about a picture, asked once for each name.
template <typename... more>
void remember(std::function<std::optional<QString>(const QString&, more...)>& ask, picture_answers& known)
{
    if (!ask)
        return;
    ask = [&known, asked = std::move(ask)](const QString& name, more... rest) {
        auto at = known.find(name);
        if (at == known.end())
            at = known.insert(name, asked(name, rest...));
        return at.value();
    };
}

// The tools with each picture's answers kept, so that a picture is decoded
// and looked up once however many lines and plays ask about it.
check_tools remembering_pictures(const check_tools& tools, picture_answers& faults, picture_answers& loose_names)
{
    check_tools remembered = tools;
    remember(remembered.picture_fault, faults);
    remember(remembered.picture_named_loosely, loose_names);
    return remembered;
}

bool in_file_order(const finding& a, const finding& b)
{
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

bool same_finding(const finding& a, const finding& b)
{
    return a.line == b.line && a.column == b.column && a.kind == b.kind && a.text == b.text;
}

} // namespace

std::vector<finding> check_script(const scenario& script, const check_tools& tools)
{
    return check_script_outcome(script, tools).findings;
}

check_outcome check_script_outcome(const scenario& script, const check_tools& tools)
{
    check_outcome outcome;
    check_script_each(
        script, tools, [&outcome](finding&& f) { outcome.findings.push_back(std::move(f)); }, &outcome.reached);
    return outcome;
}

void check_script_each(const scenario& script, const check_tools& tools, const std::function<void(finding&&)>& take,
                       std::vector<bool>* reached)
{
    picture_answers pictures;
    picture_answers loose_names;
    const check_tools remembered = remembering_pictures(tools, pictures, loose_names);
    std::vector<finding> met;
    {
        // The states of the plays are let go before the lines are read.
        play_paths paths(script, remembered.picture_fault);
        paths.explore();
        met = paths.findings();
        if (reached)
            *reached = paths.reached_lines();
    }
    if (!std::is_sorted(met.begin(), met.end(), in_file_order))
        std::stable_sort(met.begin(), met.end(), in_file_order);

    // The two runs merged in file order, a line's own findings before what the
    // plays through it meet at the same place. A fault of a line that a play
    // reaches is found both by reading the line and by playing it, in the
    // same words at the same place: it is given once.
    std::optional<finding> last;
    const auto pass_on = [&](finding&& f) {
        if (last && same_finding(*last, f))
            return;
        last = f;
        take(std::move(f));
    };
    size_t next = 0;
    line_findings_each(script, remembered, [&](finding&& f) {
        while (next < met.size() && in_file_order(met[next], f))
            pass_on(std::move(met[next++]));
        pass_on(std::move(f));
    });
    while (next < met.size())
        pass_on(std::move(met[next++]));
}

finding load_finding(const QString& report)
{
    finding f;
    f.line = 1;
    QString rest = report;
    while (rest.startsWith(QLatin1Char(':')) || rest.startsWith(QLatin1Char(' ')))
        rest.remove(0, 1);
    const qsizetype colon = rest.indexOf(QLatin1String(": "));
    bool numbered = false;
    const qsizetype line = colon > 0 ? rest.left(colon).toLongLong(&numbered) : 0;
    if (numbered && line > 0) {
        f.line = line;
        rest = rest.mid(colon + 2);
    }
    f.text = rest;
    return f;
}

void append_finding(QByteArray& out, const QByteArray& path, const finding& f)
{
    // Bytes appended in place, not a string made and converted for each: a
    // script can have a finding on every few lines.
    out += path;
    out += ':';
    out += QByteArray::number(f.line);
    out += ':';
    out += QByteArray::number(f.column);
    out += f.kind == severity::error ? QByteArrayView(": error: ") : QByteArrayView(": warning: ");
    out += on_one_line(f.text).toUtf8();
}

QString format_finding(const QString& path, const finding& f)
{
    QByteArray out;
    append_finding(out, path.toUtf8(), f);
    return QString::fromUtf8(out);
}

QString count_summary(const QString& path, qsizetype errors, qsizetype warnings)
{
    //: %1 is the scenario's path, %2 the count of warnings ("%n warning(s)")
    return translate("checker", "%1: %n error(s), %2", nullptr, int(errors))
        .arg(path, translate("checker", "%n warning(s)", nullptr, int(warnings)));
}

} // namespace velmora
