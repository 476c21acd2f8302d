// The story map: its scenes and the ways between them on small stories, its
// DOT text as Graphviz reads it, and the program's map of the demo.

#include "check/paths.h"
#include "views/story_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "support/fixtures.h"

#include <functional>

// Graphviz's dot reads the maps; Debian's graphviz gives it. The Windows build
// is tested under Wine, which has no Graphviz: there the cases are skipped.
#ifdef Q_OS_WIN
#define NEEDS_DOT()                                                                                                    \
    if (QStandardPaths::findExecutable(QStringLiteral("dot")).isEmpty())                                             \
    QSKIP("dot is not installed: there is no Graphviz for Windows here")
#else
// Stays a macro because QSKIP and QFAIL return from the function they stand in: from a helper
// function the test would carry on without dot. A Unix build fails here rather than skipping, so a
// run without Graphviz cannot pass with its DOT text unread.
#define NEEDS_DOT()                                                                                                    \
    if (QStandardPaths::findExecutable(QStringLiteral("dot")).isEmpty())                                             \
    QFAIL("dot is not installed: Debian's graphviz gives it")
#endif

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using fixtures::script_of;

namespace {

// Explores every play before the map is made, since reached scenes and the ways between them are
// read off the explored paths. The map is returned by value and used after `paths` is gone.
velmora::story_map map_of(const velmora::scenario& script)
{
    velmora::play_paths paths(script);
    paths.explore();
    return velmora::make_story_map(script, paths);
}

// "FROM -> TO KIND[ "CAPTION"][ fails][ back]", by node ids.
QStringList edges_of(const velmora::story_map& map)
{
    QStringList out;
    for (const velmora::map_edge& e : map.edges) {
        // Indexed by the enum's value, so the names must stand in the order of map_edge::kind. A
        // new kind needs its name here too, or the lookup runs past the array.
        static const char* const kinds[] = {"jump", "choice", "fall", "end"};
        QString row = map.nodes[e.from].id() + QLatin1String(" -> ") + map.nodes[e.to].id() + QLatin1Char(' ')
            + QLatin1String(kinds[int(e.type)]);
        // Captions are printed for choices alone. In the flags that follow, " fails" comes before
        // " back", and the expected rows must keep that order.
        if (e.type == velmora::map_edge::kind::choice)
            row += QStringLiteral(" \"%1\"").arg(e.caption);
        if (e.fails)
            row += QLatin1String(" fails");
        if (e.back)
            row += QLatin1String(" back");
        out.append(row);
    }
    return out;
}

// "ID TEXT_LINES[ unreached]" for every node.
QStringList nodes_of(const velmora::story_map& map)
{
    // Keeps the map's own order, so a comparison with these rows pins the order of nodes as well
    // as their content. "scene 5 2 unreached" is the node "scene 5" with two text lines that no
    // play comes to.
    QStringList out;
    for (const velmora::map_node& n : map.nodes)
        out.append(n.id() + QLatin1Char(' ') + QString::number(n.text_lines)
                   + (n.reached ? QString() : QStringLiteral(" unreached")));
    return out;
}

// Gives an empty string when the program exits with 0, else the reason or its stderr. `out` and
// `status` are written only once the program has ended. Tests that expect a refusal ignore the
// returned text and compare `status`, which they start at 0, so a program that never ran cannot
// look like one that exited with 1.
QString run(const QString& program, const QStringList& arguments, const QByteArray& input, QByteArray* out,
            int* status, QByteArray* err = nullptr)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program must do its work without a display, so neither an X server nor a platform plugin
    // named in the tester's environment may reach it.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("cannot start %1").arg(program);
    process.write(input);
    // Closes the pipe once the queued input has been written. dot reads its stdin to the end, so
    // without this it would wait for more until the time limit below.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return QStringLiteral("%1 did not end").arg(program);
    *out = process.readAllStandardOutput();
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Reading empties QProcess's buffer, so the bytes are taken once and kept for both `err` and
    // the returned text.
    const QByteArray errors = process.readAllStandardError();
    if (err)
        *err = errors;
    return *status == 0 ? QString() : QString::fromUtf8(errors);
}

// The bytes of a string literal, NULs included.
template <size_t n>
QByteArray with_nul(const char (&text)[n])
{
    // `n` counts the terminating NUL that the compiler adds, hence the minus one: "a\0b" has n = 4
    // and gives 3 bytes. Without an explicit length QByteArray would stop at the first NUL and
    // give 1.
    return QByteArray(text, qsizetype(n) - 1);
}

} // namespace

// Qt Test runs the private slots as test cases and pairs each with the slot of the same name
// ending in _data, which fills its table of rows. Renaming one of a pair means renaming the other.
class tst_story_map : public QObject {
    Q_OBJECT

private slots:
    void scenes_and_ways_data();
    void scenes_and_ways();
    void near_a_label_only();
    void graphviz_reads_names_and_captions();
    void graphviz_reads_control_characters();
    void demo_map_draws();
    void program_refuses_data();
    void program_refuses();
    void program_maps_near_a_label();
    void program_cannot_read_the_script_data();
    void program_cannot_read_the_script();
    void program_write_fails_data();
    void program_write_fails();
    void program_keeps_the_picture_when_the_disk_fills();
    void program_writes_the_picture_to_a_device_data();
    void program_writes_the_picture_to_a_device();
};

void tst_story_map::scenes_and_ways_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QStringList>("edges");

    QTest::newRow("falling through, a jump over a scene no play reaches, an end")
        << QByteArray("はじめ\n## a\nA\n#jump c\n## b\nB\nB2\n## c\nC\n#end\n")
        << QStringList{"start 1", "scene 2 1", "scene 5 2 unreached", "scene 8 1", "end 10 0"}
        << QStringList{"start -> scene 2 fall", "scene 2 -> scene 8 jump", "scene 8 -> end 10 end"};
    // The start keeps its node even when no text comes before the first label, and falls into that
    // label at once.
    QTest::newRow("a script that starts with its first label")
        << QByteArray("## a\nA\n#end\n") << QStringList{"start 0", "scene 1 1", "end 3 0"}
        << QStringList{"start -> scene 1 fall", "scene 1 -> end 3 end"};
    // Number 4 has no fourth choice to pick among three, so its edge is marked as failing. It
    // stays apart from the working choice that leads to the same scene, so the two are not merged
    // by their target.
    QTest::newRow("choices: a missing label and one that fails")
        << QByteArray("#branch 1 行く go more\n#branch 2 迷う nowhere more\n#branch 4 壊れ go more\n問い\n"
                      "## go\n#end\n")
        << QStringList{"start 1", "scene 5 0", "end 6 0", "missing nowhere 0"}
        << QStringList{"start -> scene 5 choice \"壊れ\" fails", "start -> scene 5 choice \"行く\"",
                       "start -> scene 5 fall", "start -> missing nowhere choice \"迷う\"",
                       "scene 5 -> end 6 end"};
    QTest::newRow("choice numbers out of order lead where the player goes")
        << QByteArray("#branch 2 右 right more\n#branch 1 左 left n\n## left\n左だ\n#end\n## right\n右だ\n#end\n")
        << QStringList{"start 0", "scene 3 1", "scene 6 1", "end 5 0", "end 8 0"}
        << QStringList{"start -> scene 3 choice \"右\"", "start -> scene 6 choice \"左\"",
                       "scene 3 -> end 5 end", "scene 6 -> end 8 end"};
    QTest::newRow("a jump to a missing label, the same name twice")
        << QByteArray("#jump nowhere\nあと\n#jump nowhere\n#branch 1 x nowhere n\n#end\n")
        << QStringList{"start 1", "end 5 0", "missing nowhere 0"}
        << QStringList{"start -> end 5 end", "start -> missing nowhere jump",
                       "start -> missing nowhere choice \"x\""};
    // The shortest cycle, a scene that leads to itself. Its edge must still be in the map, marked
    // as going back.
    QTest::newRow("a choice back to its own scene is a back edge")
        << QByteArray("## top\n問い\n#branch 1 もう一度 top more\n#branch 2 おわる fin n\n## fin\n#end\n")
        << QStringList{"start 0", "scene 1 1", "scene 5 0", "end 6 0"}
        << QStringList{"start -> scene 1 fall", "scene 1 -> scene 1 choice \"もう一度\" back",
                       "scene 1 -> scene 5 choice \"おわる\"", "scene 5 -> end 6 end"};
    // Going back is judged by the cycle and not by line numbers. Scene 7 to scene 1 closes the
    // loop that scene 1 opened with its jump, while scene 7 to scene 4 also goes up the file but
    // is an ordinary edge.
    QTest::newRow("a cycle through a choice and a jump has one back edge")
        << QByteArray("## a\nA\n#jump b\n## c\nC\n#end\n## b\nB\n#branch 1 戻る a more\n#branch 2 先へ c n\n")
        << QStringList{"start 0", "scene 1 1", "scene 4 1", "scene 7 1", "end 6 0"}
        << QStringList{"start -> scene 1 fall", "scene 1 -> scene 7 jump", "scene 4 -> end 6 end",
                       "scene 7 -> scene 1 choice \"戻る\" back", "scene 7 -> scene 4 choice \"先へ\""};
    QTest::newRow("a scene reached only by a choice that fails stays unreached")
        << QByteArray("#branch 3 a x n\n#end\n## x\nX\n#end\n")
        << QStringList{"start 0", "scene 3 1 unreached", "end 2 0"}
        << QStringList{"start -> scene 3 choice \"a\" fails", "start -> end 2 end"};
}

void tst_story_map::scenes_and_ways()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, nodes);
    QFETCH(QStringList, edges);
    const velmora::scenario list = script_of(script);
    const velmora::story_map map = map_of(list);
    // Nodes are compared first: edges are printed by the ids of their nodes, so a wrong node would
    // otherwise show up as a confusing difference in the edges.
    QCOMPARE(nodes_of(map), nodes);
    QCOMPARE(edges_of(map), edges);
}

void tst_story_map::near_a_label_only()
{
    // s1 -> s2 -> ... -> s7, each by a jump; s4 also chooses s7.
    const velmora::scenario list = script_of("#jump s1\n## s1\n#jump s2\n## s2\n#jump s3\n## s3\n#jump s4\n"
                                             "## s4\n#branch 1 近道 s7 more\n#branch 2 次 s5 n\n"
                                             "## s5\n#jump s6\n## s6\n#jump s7\n## s7\n#end\n");
    const velmora::story_map map = map_of(list);
    const velmora::story_map near = velmora::map_around(map, *velmora::scene_node(map, 7));
    // The part kept is two steps either way from scene 8. Back lie s3 and s2, with s1 a third step
    // away. Forward lie s5 and s7, then s6 and the end, which is this near only through the
    // shortcut to s7.
    QCOMPARE(nodes_of(near), (QStringList{"scene 4 0", "scene 6 0", "scene 8 0", "scene 11 0", "scene 13 0",
                                          "scene 15 0", "end 16 0"}));
    // An edge is kept when both its ends are, even if no shortest way from s4 uses it, as with
    // scene 13 to scene 15. The jump from s1 into scene 4 goes, since its source is outside.
    QCOMPARE(edges_of(near), (QStringList{"scene 4 -> scene 6 jump", "scene 6 -> scene 8 jump",
                                          "scene 8 -> scene 11 choice \"次\"", "scene 8 -> scene 15 choice \"近道\"",
                                          "scene 11 -> scene 13 jump", "scene 13 -> scene 15 jump",
                                          "scene 15 -> end 16 end"}));
}

void tst_story_map::graphviz_reads_names_and_captions()
{
    NEEDS_DOT();
    // Quotes and backslashes in names, and a caption with a "\n" escape, which its button shows as a line break.
    const velmora::scenario list = script_of("#branch 1 二\\n行 q\"uote more\n#branch 2 b back\\slash n\n"
                                             "## q\"uote\n#end\n## back\\slash\n#jump gone\"\n");
    const QByteArray dot = velmora::dot_text(map_of(list));
    QByteArray json;
    int status = 0;
    // Graphviz itself parses the text and hands back what it understood, so the checks below rest
    // on its reading of the quoting and not on how the DOT text happens to be spelled.
    const QString error = run(QStringLiteral("dot"), {QStringLiteral("-Tjson")}, dot, &json, &status);
    QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + QString::fromUtf8(dot)));

    const QJsonObject graph = QJsonDocument::fromJson(json).object();
    QStringList labels;
    QStringList names;
    // Edges name their ends by number, and those numbers are used as places in this array. Names
    // are therefore gathered in the array's order and must not be sorted or filtered before the
    // edges are read.
    for (const QJsonValue object : graph[QLatin1String("objects")].toArray()) {
        names.append(object[QLatin1String("name")].toString());
        labels.append(object[QLatin1String("label")].toString());
    }
    QStringList edge_labels;
    for (const QJsonValue edge : graph[QLatin1String("edges")].toArray()) {
        const QString label = edge[QLatin1String("label")].toString();
        edge_labels.append(names.value(edge[QLatin1String("tail")].toInt()) + QLatin1String(" -> ")
                           + names.value(edge[QLatin1String("head")].toInt())
                           + (label.isEmpty() ? QString() : QLatin1Char(' ') + label));
    }
    // Graphviz gives a label's line breaks back as "\n".
    QVERIFY2(labels.contains(QStringLiteral("## q\"uote\\nline 3\\n0 text lines")), qPrintable(labels.join('|')));
    // A label comes back still in DOT's escaped form, so the single backslash of the script is
    // doubled here. The names used for the edges come back plain.
    QVERIFY2(labels.contains(QStringLiteral("## back\\\\slash\\nline 5\\n0 text lines")),
             qPrintable(labels.join('|')));
    QVERIFY2(labels.contains(QStringLiteral("gone\"\\nno such label")), qPrintable(labels.join('|')));
    // The order in which Graphviz lists edges is not part of what is tested, so both sides are put
    // in sorted order.
    edge_labels.sort();
    QCOMPARE(edge_labels, (QStringList{"scene 3 -> end 4", "scene 5 -> missing gone\" #jump",
                                       "start -> scene 3 二\\n行", "start -> scene 5 b"}));
}

// The script goes through with_nul, as its first caption already holds a NUL and would otherwise
// cut the script short there. SVG is asked for because it is XML: a control character that got
// through unescaped would make the output unparsable.
void tst_story_map::graphviz_reads_control_characters()
{
    NEEDS_DOT();
    // A NUL ends a DOT string for Graphviz; C0 controls, U+FFFE and U+FFFF are no XML.
    const QByteArray script = with_nul("#branch 1 a\0b\x1b[2Jc\xef\xbf\xbe esc\x1b more\n"
                                       "#branch 2 \x01\x7f\xc2\x9b\v\t\xe2\x80\xa8 gone\0 n\n"
                                       "## esc\x1b\n#end\n");
    const QByteArray dot = velmora::dot_text(map_of(script_of(script)));
    QByteArray svg;
    int status = 0;
    const QString error = run(QStringLiteral("dot"), {QStringLiteral("-Tsvg")}, dot, &svg, &status);
    QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + QString::fromUtf8(dot)));

    QXmlStreamReader xml(svg);
    QStringList texts;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            texts.append(xml.readElementText());
    }
    // The loop also ends at the first XML error, so this must be asked before the texts are
    // trusted to be complete.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString() + QLatin1Char('\n') + QString::fromUtf8(svg)));
    // Each is shown as the checker's reports show it.
    for (const char* const shown : {"a\\0b\\u001b[2Jc\\ufffe", "\\u0001\\u007f\\u009b\\v\\t\\u2028", "## esc\\u001b",
                                    "gone\\0"}) {
        QVERIFY2(texts.contains(QString::fromUtf8(shown)), qPrintable(shown + QLatin1Char('|') + texts.join('|')));
    }
}

void tst_story_map::demo_map_draws()
{
    NEEDS_DOT();
    QByteArray map;
    int status = 0;
    QString error = run(QStringLiteral(VELMORA_CHECK_BINARY), {QStringLiteral("--map"), QStringLiteral(VELMORA_DEMO_DIR)},
                        {}, &map, &status);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A second process must print the same bytes. Qt seeds its hashes anew in each process, so a
    // map whose order came from walking a QHash could pass within one run and differ between two.
    QByteArray again;
    QVERIFY(run(QStringLiteral(VELMORA_CHECK_BINARY), {QStringLiteral("--map"), QStringLiteral(VELMORA_DEMO_DIR)}, {},
                &again, &status)
                .isEmpty());
    QCOMPARE(again, map);

    QByteArray svg;
    error = run(QStringLiteral("dot"), {QStringLiteral("-Tsvg")}, map, &svg, &status);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(svg.contains("<svg"), svg.left(200).constData());
    // Labels, choice captions and the end from the demo's script, Japanese ones among them, must
    // come through both the program and Graphviz as readable UTF-8.
    for (const char* const seen : {"## park", "## finale", "お茶にする", "散歩する", "#end"})
        QVERIFY2(QString::fromUtf8(svg).contains(QString::fromUtf8(seen)), seen);
}

// The line numbers belong to the demo's scenario.txt, which these rows take to have 30 lines, so
// 31 is the first one past its end. Editing the demo means checking these numbers again.
void tst_story_map::program_refuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    // What the one line on stderr says.
    QTest::addColumn<QString>("says");

    QTest::newRow("a command line no step stops at")
        << QStringList{"--shot", "13", "-o", "out.png"} << "scenario.txt:13: no step stops at this line";
    QTest::newRow("a line no path reaches")
        << QStringList{"--shot", "11", "-o", "out.png"} << "scenario.txt:11: no path from the top reaches this line";
    QTest::newRow("past the last line")
        << QStringList{"--shot", "31", "-o", "out.png"} << "scenario.txt:31: there is no such line: the script has 30";
    QTest::newRow("a label that no line carries")
        << QStringList{"--map=nowhere"} << "scenario.txt: no label line is \"## nowhere\"";
}

void tst_story_map::program_refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QByteArray stdout_bytes;
    QByteArray err;
    int status = 0;
    const QString where = out.path();
    // The rows are built before the temporary folder exists, so they hold a bare name that is
    // replaced here. The row with --map has no such argument and stays as it is.
    arguments.replaceInStrings(QStringLiteral("out.png"), where + QStringLiteral("/out.png"));
    run(QStringLiteral(VELMORA_CHECK_BINARY), arguments << QStringLiteral(VELMORA_DEMO_DIR), {}, &stdout_bytes, &status,
        &err);
    QCOMPARE(status, 1);
    const QStringList lines = QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(says), qPrintable(lines[0]));
    // A refusal must leave nothing that could pass for a result: no bytes for a pipe to read and,
    // below, no picture file.
    QCOMPARE(stdout_bytes, QByteArray());
    QVERIFY(!QFile::exists(where + QStringLiteral("/out.png")));
}

void tst_story_map::program_maps_near_a_label()
{
    QTemporaryDir folder;
    QFile scenario(folder.filePath(QStringLiteral("scenario.txt")));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write("#jump s1\n## s1\n#jump s2\n## s2\n#jump s3\n## s3\n#jump s4\n## s4\n#end\n");
    // Closing flushes the buffered text to disk; until then the other process could find the file
    // empty or cut.
    scenario.close();
    QByteArray map;
    int status = 0;
    const QString error =
        run(QStringLiteral(VELMORA_CHECK_BINARY), {QStringLiteral("--map=s1"), folder.path()}, {}, &map, &status);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList nodes;
    // Picks the node lines out of the DOT text: two spaces, a quoted id and no arrow. In `  "scene
    // 2" ...` the id starts at 3 and its closing quote is at 10, so 7 characters are taken.
    for (const QByteArray& line : map.split('\n')) {
        if (line.startsWith("  \"") && !line.contains("->"))
            nodes.append(QString::fromUtf8(line.mid(3, line.indexOf('"', 3) - 3)));
    }
    QCOMPARE(nodes, (QStringList{"start", "scene 2", "scene 4", "scene 6"}));
}

void tst_story_map::program_cannot_read_the_script_data()
{
    QTest::addColumn<QByteArray>("content"); // of scenario.txt; empty: no such file
    QTest::addColumn<bool>("folder");        // scenario.txt is a folder
    QTest::addColumn<QString>("says");       // the one line on stderr

    QTest::newRow("no scenario.txt") << QByteArray() << false << "scenario.txt:1:1: error: no such file";
    QTest::newRow("scenario.txt a folder") << QByteArray() << true << "scenario.txt:1:1: error: the file is a directory";
    QTest::newRow("not UTF-8") << QByteArray("#jump a\n\xff\xfe\n") << false << "scenario.txt:2:1: error: ";
}

// The map's DOT goes to a pipe (`| dot -Tsvg`): a script that cannot be read
// leaves stdout empty, says why with its place on stderr, and fails.
void tst_story_map::program_cannot_read_the_script()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);
    QFETCH(QString, says);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString script = work.filePath(QStringLiteral("scenario.txt"));
    if (folder) {
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("scenario.txt")));
    } else if (!content.isEmpty()) {
        // The file object lives in this block alone and is closed at its end, so the content is on
        // disk before the program starts.
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Each view meets the unreadable script before it can look for its label or line, so all three
    // must give the same message and none may complain of a missing label instead.
    for (const QStringList& view : {QStringList{"--map"}, QStringList{"--map=a"},
                                    QStringList{"--shot", "1", "-o", work.filePath(QStringLiteral("out.png"))}}) {
        QByteArray stdout_bytes;
        QByteArray err;
        int status = 0;
        run(QStringLiteral(VELMORA_CHECK_BINARY), QStringList(view) << work.path(), {}, &stdout_bytes, &status, &err);
        QCOMPARE(status, 1);
        QCOMPARE(stdout_bytes, QByteArray());
        const QStringList lines = QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 1 && lines[0].contains(says), err.constData());
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("out.png"))));
    }
}

namespace {

// velmora-check on the demo, with its stdout written to `stdout_file` when one
// is named; `child` runs in the child process before the program starts.
struct write_run {
    // Stays -1 when the program cannot start, runs past the time limit or crashes, so it can match
    // neither the 0 nor the 1 that the tests expect.
    int status = -1;
    QString err;
};

write_run run_on_demo(QStringList arguments, const QString& stdout_file = {},
                      const std::function<void()>& child = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    if (!stdout_file.isEmpty())
        process.setStandardOutputFile(stdout_file);
#ifdef Q_OS_UNIX
    // Called after the fork and before the program is loaded, so limits and ignored signals set in
    // it carry over to the program while the test process keeps its own. It must be set before
    // start(), and should make only calls that are allowed between fork and exec.
    if (child)
        process.setChildProcessModifier(child);
#endif
    process.start(QStringLiteral(VELMORA_CHECK_BINARY), arguments << QStringLiteral(VELMORA_DEMO_DIR));
    write_run run;
    // Also false when the program never started, so there is no separate wait for the start.
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

void tst_story_map::program_write_fails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("stdout_file");

    // Every write to /dev/full fails with ENOSPC. The first row reaches it through the program's
    // stdout, the second through the name given to -o while stdout stays a pipe.
    QTest::newRow("--map to a full device") << QStringList{"--map"} << "/dev/full";
    QTest::newRow("--shot to a full device") << QStringList{"--shot", "20", "-o", "/dev/full"} << QString();
}

// The demo checks clean, so only the failed write can give a failure status.
void tst_story_map::program_write_fails()
{
#ifndef Q_OS_LINUX
    QSKIP("/dev/full is a Linux device");
#else
    QFETCH(QStringList, arguments);
    QFETCH(QString, stdout_file);
    const write_run run = run_on_demo(arguments, stdout_file);
    QCOMPARE(run.status, 1);
    // Exactly one line: it ends with the only line break there is, so neither a second message nor
    // an unfinished one gets by.
    QVERIFY2(run.err.endsWith(QLatin1Char('\n')) && run.err.count(QLatin1Char('\n')) == 1, qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("cannot write")), qPrintable(run.err));
    // A device is written to, never replaced by a file.
    QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists() && !QFileInfo(QStringLiteral("/dev/full")).isFile());
#endif
}

// The picture that was there stays whole until the new one is: a disk that
// fills up midway leaves neither a cut picture nor a stray file.
void tst_story_map::program_keeps_the_picture_when_the_disk_fills()
{
#ifndef Q_OS_UNIX
    QSKIP("the limit on a file's size stands for a full disk on Unix only");
#else
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString picture = out.filePath(QStringLiteral("park.png"));
    QFile older(picture);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("the picture of an earlier run");
    older.close();

    // No file the program writes may grow past 4 KB; the write fails with
    // EFBIG as it would with ENOSPC, and the signal that would end the
    // program is ignored, as a full disk sends none.
    const write_run run = run_on_demo({QStringLiteral("--shot"), QStringLiteral("20"), QStringLiteral("-o"), picture},
                                      {}, [] {
                                          ::signal(SIGXFSZ, SIG_IGN);
                                          // Both the soft and the hard limit are 4096 bytes. They
                                          // bind regular files only, so the message on the stderr
                                          // pipe still gets out.
                                          const rlimit limit{4096, 4096};
                                          ::setrlimit(RLIMIT_FSIZE, &limit);
                                      });
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.endsWith(QLatin1Char('\n')) && run.err.count(QLatin1Char('\n')) == 1, qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("cannot write")), qPrintable(run.err));
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), QByteArray("the picture of an earlier run"));
    // Hidden files are listed too, so a temporary file left under a dotted name would be seen.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("park.png")});

    // With room, the same command replaces it with the picture.
    QCOMPARE(run_on_demo({QStringLiteral("--shot"), QStringLiteral("20"), QStringLiteral("-o"), picture}).status, 0);
    QImage shot(picture);
    QCOMPARE(shot.size(), QSize(900, 460));
    // Shows that the limit really was in the way of the first run: a picture of 4096 bytes or less
    // would have been written whole and the failure never tried.
    QVERIFY(QFileInfo(picture).size() > 4096);
#endif
}

void tst_story_map::program_writes_the_picture_to_a_device_data()
{
    // Pairs the name given to -o with what stands behind the program's stdout. /dev/stdout and
    // /dev/fd/1 both lead to that stdout, be it a pipe or a regular file.
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("stdout_to_file"); // else to a pipe

    QTest::newRow("/dev/null") << "/dev/null" << false;
    QTest::newRow("/dev/stdout into a pipe") << "/dev/stdout" << false;
    QTest::newRow("/dev/stdout into a file") << "/dev/stdout" << true;
    QTest::newRow("/dev/fd/1 into a file") << "/dev/fd/1" << true;
}

// A device is written to as it is: the picture goes where the name leads, and
// a file behind /dev/stdout is written in place, never replaced by another.
void tst_story_map::program_writes_the_picture_to_a_device()
{
#ifndef Q_OS_LINUX
    QSKIP("these are Linux's devices; NUL and CON are tried in the Windows package's test");
#else
    QFETCH(QString, output);
    QFETCH(bool, stdout_to_file);

    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString file = out.filePath(QStringLiteral("shot.png"));
    // Made empty beforehand so that it has an inode to remember. In the rows that use a pipe it
    // stays empty and only shows that nothing else appears in the folder.
    QFile(file).open(QIODevice::WriteOnly);
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);

    QProcess process;
    // Append mode opens the existing file without cutting or replacing it, so any change of inode
    // is the program's doing.
    if (stdout_to_file)
        process.setStandardOutputFile(file, QIODevice::Append);
    process.start(QStringLiteral(VELMORA_CHECK_BINARY),
                  {QStringLiteral("--shot"), QStringLiteral("20"), QStringLiteral("-o"), output,
                   QStringLiteral(VELMORA_DEMO_DIR)});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, err.constData());
    QCOMPARE(err, QByteArray());

    // Holds the picture only when stdout is a pipe. With a file behind stdout it is empty, and the
    // bytes are read from that file instead.
    QByteArray written = process.readAllStandardOutput();
    if (stdout_to_file) {
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
        // The same inode means the file was written in place. A picture written to a temporary
        // file and renamed over this one would have the right content but another inode.
        QCOMPARE(after.st_ino, before.st_ino);
        QFile shot(file);
        QVERIFY(shot.open(QIODevice::ReadOnly));
        written = shot.readAll();
    }
    if (output == QLatin1String("/dev/null")) {
        QCOMPARE(written, QByteArray());
        QVERIFY(!QFileInfo(output).isFile());
    } else {
        // The bytes must decode as a PNG of the expected size, so a notice printed to stdout ahead
        // of the picture would break it.
        QCOMPARE(QImage::fromData(written, "PNG").size(), QSize(900, 460));
    }
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("shot.png")});
#endif
}

// Sets up a QCoreApplication only, so the tests need no display. The drawing is done in the
// programs they start, and QImage can decode the results without a GUI application.
QTEST_GUILESS_MAIN(tst_story_map)
#include "tst_story_map.moc"
