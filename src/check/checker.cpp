// The checker's findings: the rules of single lines (line_rules) and what the
// plays from the top meet (paths: the player's own steps over every state a
// play can reach), merged in the order of the file.
#include "check/checker.h"

#include "check/line_rules.h"
#include "check/paths.h"
#include "script/commands.h"

#include <QHash>

#include <algorithm>

namespace velmora {

namespace {

// The tools with each picture's answer kept, so that a picture is decoded once
// however many lines and plays ask about it.
check_tools remembering_pictures(const check_tools& tools, QHash<QString, std::optional<QString>>& known)
{
    check_tools remembered = tools;
    if (tools.picture_fault) {
        remembered.picture_fault = [&known, decode = tools.picture_fault](const QString& name) {
            auto at = known.find(name);
            if (at == known.end())
                at = known.insert(name, decode(name));
            return at.value();
        };
    }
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
    QHash<QString, std::optional<QString>> pictures;
    const check_tools remembered = remembering_pictures(tools, pictures);
    check_outcome outcome;
    outcome.findings = line_findings(script, remembered);

    play_paths paths(script, remembered.picture_fault);
    paths.explore();
    std::vector<finding> met = paths.findings();
    if (!std::is_sorted(met.begin(), met.end(), in_file_order))
        std::stable_sort(met.begin(), met.end(), in_file_order);
    const auto middle = outcome.findings.insert(outcome.findings.end(), std::make_move_iterator(met.begin()),
                                                std::make_move_iterator(met.end()));
    // Both are sorted; a line's own findings come before what the plays through it meet.
    std::inplace_merge(outcome.findings.begin(), middle, outcome.findings.end(), in_file_order);
    // A fault of a line that a play reaches is found both by reading the line
    // and by playing it, in the same words at the same place.
    outcome.findings.erase(std::unique(outcome.findings.begin(), outcome.findings.end(), same_finding),
                           outcome.findings.end());
    outcome.reached = paths.reached_lines();
    return outcome;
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
    // "is a directory", "is larger than ...": a sentence about the file.
    if (f.text.startsWith(QLatin1String("is ")))
        f.text.prepend(QStringLiteral("the file "));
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

} // namespace velmora
