// The checker follows the player's own steps: scripts whose choice groups,
// jumps and failures the two once read differently, each played on the real
// player along the checker's paths and along random presses, so that what the
// checker says a play meets is what the player does.

#include "check/checker.h"
#include "check/measures.h"
#include "check/paths.h"
#include "stage/stage.h"
#include "views/line_shot.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "picture_writer.h"

#include <QApplication>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

using velmora::finding;
using velmora::severity;

using fixtures::script_of;

namespace {

// "LINE WORDS": a finding on LINE whose text holds WORDS.
bool matches(const finding& f, const QString& row)
{
    return f.line == row.section(QLatin1Char(' '), 0, 0).toInt() && f.text.contains(row.section(QLatin1Char(' '), 1));
}

QString listing(const std::vector<finding>& findings)
{
    // Each finding starts on a new line of its own, so the listing can be appended straight to a
    // failure message, and an empty list adds nothing.
    QString out;
    for (const finding& f : findings)
        out += QLatin1String("\n  ") + velmora::format_finding(QStringLiteral("scenario.txt"), f);
    return out;
}

// The player's report of a failure the checker found, as the player writes it.
QString player_report(const finding& f)
{
    // The text is filled in last, so a percent sign and digit inside it cannot be taken for a
    // placeholder.
    return QStringLiteral("scenario.txt:%1: %2").arg(f.line).arg(velmora::on_one_line(f.text));
}

} // namespace

// Qt Test runs initTestCase once before the other slots, then calls checker_and_player_agree once
// for each row its _data slot adds. The rows share the folder and the measures, while scripts and
// sessions are built afresh.
class tst_play_paths : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void checker_and_player_agree_data();
    void checker_and_player_agree();
    void stopping_at_the_bound_is_said();

private:
    // Kept for the whole run, because the rows name the picture files written into it.
    std::unique_ptr<fixtures::play_folder> folder_;
    std::unique_ptr<velmora::text_measure> text_;
    std::unique_ptr<velmora::caption_measure> captions_;
};

void tst_play_paths::initTestCase()
{
    // The font is set first because text_ below takes the application font at the moment it is
    // built.
    velmora::stage::use_default_font();
    folder_ = std::make_unique<fixtures::play_folder>();
    folder_->write(QStringLiteral("good.png"), picture_writer::png(fixtures::solid(8, 8, Qt::red)));
    folder_->write(QStringLiteral("bad.png"), QByteArray("this is not a picture"));
    text_ = std::make_unique<velmora::text_measure>(QApplication::font());
    captions_ = std::make_unique<velmora::caption_measure>();
}

void tst_play_paths::checker_and_player_agree_data()
{
    QTest::addColumn<QByteArray>("script");
    // Every error the checker must give, and no other.
    QTest::addColumn<QStringList>("errors");
    // Warnings it must give among others.
    QTest::addColumn<QStringList>("warnings");
    // Lines it must not call unreached.
    QTest::addColumn<QList<int>>("reached");

    QTest::newRow("a group read across a jump is one group")
        << QByteArray("#branch 1 a x more\n#jump more\n## more\n#branch 3 b y n\n## x\n#end\n## y\n#end\n")
        << QStringList{"4 choice 3 has no label: its group has 2"} << QStringList{} << QList<int>{1, 4, 6};
    QTest::newRow("a group reached again after a choice press starts anew")
        << QByteArray("## top\n#branch 1 again top more\n#branch 2 stop fin n\n## fin\n#end\n") << QStringList{}
        << QStringList{} << QList<int>{2, 3, 5};
    QTest::newRow("a jump over #branch lines leaves them out of the group")
        << QByteArray("#branch 1 a x more\n#jump q\n#branch 2 b y more\n## q\n#branch 2 c z n\n"
                      "## x\n#end\n## y\n#end\n## z\n#end\n")
        << QStringList{} << QStringList{"3 no path from the top reaches this line"} << QList<int>{5, 7, 11};
    QTest::newRow("a group whose lines are far apart in the file")
        << QByteArray("#jump ask\n## x\n#end\n## y\n#end\n## ask\n#branch 2 b y more\n#jump one\n"
                      "#branch 3 never y n\n## one\n#branch 1 a x n\n")
        << QStringList{} << QStringList{"7 choice 2 leads to the label on line 11 (\"x\"), not to \"y\""}
        << QList<int>{3, 11};
    QTest::newRow("a choice number given twice is no failure")
        << QByteArray("#branch 1 a x more\n#branch 1 b y n\n## x\n#end\n## y\n#end\n") << QStringList{}
        << QStringList{"2 choice number 1 is already given on line 1"} << QList<int>{4};
    QTest::newRow("no follow-on after a picture that fails inside a group")
        << QByteArray("#branch 1 a x more\n#back bad.png\n#branch 2 b y n\n## x\n#end\n## y\n#end\n")
        << QStringList{"2 picture \"bad.png\" is not a picture Velmora reads"}
        << QStringList{"3 no path from the top reaches this line"} << QList<int>{5};
    QTest::newRow("no follow-on after a malformed #branch inside a group")
        << QByteArray("#branch 1 a x more\n#branch zz b y more\n#branch 3 c z n\n## x\n#end\n")
        << QStringList{"2 choice number \"zz\" is not a whole number"} << QStringList{} << QList<int>{5};
    QTest::newRow("play goes on after a loop report")
        << QByteArray("## top\n#jump top\n\n#end\n")
        << QStringList{"2 loops back to \"## top\"", "3 empty line"} << QStringList{} << QList<int>{3, 4};
    QTest::newRow("play goes on after a choice whose label is missing")
        << QByteArray("#branch 1 a nowhere n\nあと\n#end\n") << QStringList{}
        << QStringList{"1 no label line is \"## nowhere\""} << QList<int>{2, 3};
    QTest::newRow("a choice press that fails leaves the play where it stopped")
        << QByteArray("#branch 2 a x more\n問い\n\n#end\n## x\n#end\n")
        << QStringList{"1 choice 2 has no label: its group has 1", "3 empty line"} << QStringList{}
        << QList<int>{2, 3, 4};
    QTest::newRow("a button left up after #end leads back into the script")
        << QByteArray("#branch 1 back x more\n#end\n## x\n続き\n#end\n") << QStringList{} << QStringList{}
        << QList<int>{2, 4, 5};
    QTest::newRow("each #end is reached by a path of its own")
        << QByteArray("問い\n#branch 1 左 left more\n#branch 2 右 right n\n## left\n左。\n#end\n## right\n右。\n#end\n")
        << QStringList{} << QStringList{} << QList<int>{5, 6, 8, 9};
    QTest::newRow("a script that runs off its end after a choice")
        << QByteArray("#branch 1 a x n\n## x\nおわり\n") << QStringList{"4 the script ends here without"}
        << QStringList{} << QList<int>{3};
}

void tst_play_paths::checker_and_player_agree()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, warnings);
    QFETCH(QList<int>, reached);

    const velmora::check_tools tools = velmora::player_tools(*text_, *captions_);
    const velmora::check_outcome outcome = velmora::check_script_outcome(script_of(script), tools);
    std::vector<finding> found_errors;
    std::copy_if(outcome.findings.begin(), outcome.findings.end(), std::back_inserter(found_errors),
                 [](const finding& f) { return f.kind == severity::error; });
    // The counts are compared first, which keeps the index in the loop below within found_errors.
    // Errors are then matched in order, so a row must list them as the checker does.
    QVERIFY2(found_errors.size() == size_t(errors.size()), qPrintable(listing(outcome.findings)));
    for (qsizetype i = 0; i < errors.size(); ++i)
        QVERIFY2(matches(found_errors[size_t(i)], errors[i]), qPrintable(errors[i] + listing(outcome.findings)));
    for (const QString& w : warnings) {
        QVERIFY2(std::any_of(outcome.findings.begin(), outcome.findings.end(),
                             [&](const finding& f) { return f.kind == severity::warning && matches(f, w); }),
                 qPrintable(w + listing(outcome.findings)));
    }
    for (const int line : reached)
        QVERIFY2(outcome.reached[size_t(line - 1)], qPrintable(QString::number(line)));

    // Each report the checker says a play meets, the player gives on the last
    // input of the checker's own path to it.
    const velmora::scenario paths_script = script_of(script);
    velmora::play_paths paths(paths_script, tools.picture_fault);
    paths.explore();
    for (const velmora::met_failure& met : paths.failures()) {
        fixtures::session play(script_of(script), false);
        for (const velmora::play_input& input : paths.inputs_to(met.state))
            QVERIFY(velmora::give_input(play.stage, play.player, input));
        // Drops whatever was reported on the way, so that the comparison below sees just the
        // reports of the last input.
        play.take_reports();
        QVERIFY(velmora::give_input(play.stage, play.player, met.input));
        const finding as_found{met.line + 1, met.column, severity::error, met.what, {}};
        QCOMPARE(play.take_reports(), QStringList{player_report(as_found)});
    }

    // Every line a step stops at has a path, and the player along it stops there.
    for (qsizetype i = 0; i < paths_script.size(); ++i) {
        const QByteArray line(paths_script.line(i).data(), paths_script.line(i).size());
        const bool ends = line == "#end";
        // A step stops at "#end", at a text line, or at a "#branch" that closes its group with
        // "n". Jumps, labels and "more" branches are read through, and empty lines are failures,
        // checked above.
        const bool stops = ends || (!line.isEmpty() && !line.startsWith('#'))
            || (line.startsWith("#branch ") && line.endsWith(" n"));
        if (!stops || !outcome.reached[size_t(i)])
            continue;
        const auto inputs = paths.inputs_to_stop_at(i);
        QVERIFY2(inputs, qPrintable(QStringLiteral("no path stops at line %1").arg(i + 1)));
        fixtures::session play(script_of(script), false);
        for (const velmora::play_input& input : *inputs)
            QVERIFY(velmora::give_input(play.stage, play.player, input));
        // After "#end" the player gives the ended state in place of a line number, so that case is
        // compared separately.
        QCOMPARE(play.player.current_line(), ends ? velmora::play_state::ended : i + 1);
    }

    // And the player, pressed at random, says nothing the checker did not.
    QStringList known;
    // Errors alone are collected: a warning's text turning up as a player report fails the test.
    for (const finding& f : found_errors)
        known.append(player_report(f));
    // The fixed seed repeats the same presses on each execution, and sharing one generator across
    // the 30 runs lets them differ from each other.
    QRandomGenerator random(7);
    for (int run = 0; run < 30; ++run) {
        fixtures::session play(script_of(script), false);
        for (int input = 0; input < 8; ++input) {
            const std::vector<QPointer<QPushButton>>& buttons = play.player.branch();
            // A plain press counts as one more option after the buttons. With two buttons and a
            // stage that can advance, picks 0 and 1 are buttons and 2 is the press; if it cannot
            // advance, 2 is never drawn.
            const size_t choices = play.stage.advancing() ? buttons.size() + 1 : buttons.size();
            if (choices == 0)
                break;
            const size_t pick = random.bounded(quint32(choices));
            if (pick == buttons.size())
                play.press();
            else
                play.press_choice(pick);
        }
        for (const QString& report : play.take_reports())
            QVERIFY2(known.contains(report), qPrintable(report + listing(outcome.findings)));
    }
}

void tst_play_paths::stopping_at_the_bound_is_said()
{
    // Ten scenes, each a text line and a choice; the bound stops the
    // exploration long before the last one.
    QByteArray script;
    // Scene i leads to scene i + 1, so the last one names s10, which is added after the loop to
    // leave no label missing.
    for (int i = 0; i < 10; ++i)
        script += "## s" + QByteArray::number(i) + "\nテキスト\n#branch 1 次 s" + QByteArray::number(i + 1) + " n\n";
    script += "## s10\n#end\n";
    const velmora::scenario list = script_of(script);
    // The last argument is the bound. No picture check is needed, as the script shows none.
    velmora::play_paths paths(list, {}, 6);
    paths.explore();
    QVERIFY(paths.stopped_at() > 0);
    const std::vector<finding> found = paths.findings();
    // The notice must stand alone: the scenes beyond the bound were not explored and must not be
    // reported as unreached.
    QVERIFY2(found.size() == 1, qPrintable(listing(found)));
    QCOMPARE(found[0].line, paths.stopped_at() + 1);
    QVERIFY(found[0].text.contains(QLatin1String("stopped following the paths")));

    // Each press on a group of many numbers copies the group: that work
    // counts too, so a group of thousands stops at the bound as well.
    QByteArray wide_group;
    for (int i = 1; i <= 200; ++i)
        wide_group += "#branch " + QByteArray::number(i) + " a x more\n";
    wide_group += "問い\n## x\n#end\n";
    const velmora::scenario wide = script_of(wide_group);
    velmora::play_paths pressed(wide, {}, 1000);
    pressed.explore();
    QVERIFY(pressed.stopped_at() >= 0);

    // The first script again with the default bound, which is enough for all ten scenes: -1 means
    // the exploration was not cut short, and then no notice may appear.
    velmora::play_paths whole(list);
    whole.explore();
    QCOMPARE(whole.stopped_at(), qsizetype(-1));
    QVERIFY2(whole.findings().empty(), qPrintable(listing(whole.findings())));
}

QTEST_MAIN(tst_play_paths)
#include "tst_play_paths.moc"
