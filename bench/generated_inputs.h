#pragma once

#include <QByteArray>
#include <QImage>

// Inputs made by the benchmarks themselves, the same bytes on every run.
namespace bench_inputs {

// The label that the first line of long_scenario jumps to, with ten lines after it.
inline constexpr const char* far_label = "終幕";

// A scenario of `lines` lines (the last one "#end"), about 60 bytes a line:
// mostly Japanese text lines, some with "\n" escapes, and every 16th line a
// command line that a step passes over (a comment, a label line, a "#jump" to a
// name no label carries). Line 0 jumps to far_label.
QByteArray long_scenario(int lines);

// A scenario of `lines` lines that every play reads from top to bottom, with a
// warning on every 8th line: text lines as in long_scenario, a label line in
// every 40, and on every 8th line in turn a "#jump" one edit from a label, a
// "#jump" to a name far from every label, "#putchar" (a keyword in the wrong
// case), "##NAME" without its space and a text line starting with a full-width
// "＃back". "#end" last.
QByteArray findings_scenario(int lines);

// The large script of the load figures, about 70 bytes a line: "#jump far"
// first, then three text lines in four "　彼女は静かに窓の外を眺めていた。雨はまだ止みそうにない。"
// and one in four "#comment N", "## far" ten lines before the end and "#end"
// last. A million lines make 70 MB.
QByteArray rainy_scenario(int lines);

// `count` "#jump" lines, each to a name one or two edits (a letter changed,
// dropped, added, or two swapped) from one of `count` labels, so that none is
// found and each has a near label to suggest; then a text line, "#end" and the
// labels. Label names are a word and a number ("garden_17", "森の小道_17").
QByteArray near_miss_scenario(int count);

// `commands` command lines that a step passes over, then one text line and "#end".
QByteArray command_run(int commands);

// A branching story of `groups` scenes: each shows a line of text and waits on
// a group of three choices, two read before a "#jump" and the third after it,
// leading on, back to an earlier scene and across the story; "#end" after the last.
QByteArray choice_story(int groups);

// One text line of `characters` characters, mostly Japanese with a few spaces,
// then "#end".
QByteArray long_line(int characters);

// A branching story of `scenes` scenes ("## 場面K" and two text lines each):
// every third scene ends in a choice group of two, one to the next scene and
// one elsewhere (often back up, so that plays go round), every third in a
// "#jump" to the next, the others fall through; the last ends with "#end".
QByteArray branching_story(int scenes);

// A drawn background of the given size: gradients, shapes and a little grain,
// so that it compresses as a painted picture does.
QImage background(int width, int height);

} // namespace bench_inputs
