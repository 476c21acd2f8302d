// The step interpreter, jumps and choice groups, driven as the reader drives
// them: left presses on the message box and presses on the choice buttons.

#include "player/player.h"
#include "stage/message_box.h"
#include "stage/picture_surface.h"
#include "stage/stage.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "picture_writer.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>

using fixtures::session;

namespace {

// The message box holds this before the first press. Rows that expect it after a press show that
// the press stopped before any text line was reached.
const QString start_text = QStringLiteral("クリックしてスタート");
const QString end_text = QStringLiteral("終わり");
// The reading position "#end" leaves behind: past the end of any script.
constexpr qsizetype after_end = 999'999'999;

// The 1-based line a report names, or 0 when it names none.
int line_of(const QString& report)
{
    // The pattern is built once, on the first call. It is anchored at the start and wants a
    // non-blank character after the colon and space, so "scenario.txt:3: ..." gives 3, while a
    // report with no words after the line number gives 0.
    static const QRegularExpression form(QStringLiteral("^scenario\\.txt:(\\d+): \\S"));
    const QRegularExpressionMatch match = form.match(report);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// What the reader has after one press on the message box.
struct after_press {
    // The defaults describe an ordinary press: no report, no pictures, advancing on. A row in the
    // tables names only what differs, besides text and line.
    QString text;
    qsizetype line = 0;        // current_line
    int report_line = 0;       // the line the one report of this press names; 0: no report
    // Set this only together with a nonzero report_line: run_presses reads the first report
    // whenever this is not empty, and only report_line makes it sure that there is one.
    QString report_has = {};   // a piece of that report
    int pictures = 0;
    bool advancing = true;
};
using presses = QList<after_press>;

// Puts the whole state into one sentence, so that a single comparison covers all of it and a
// failure prints everything at once. run_presses sends both the actual and the expected state
// through here.
QString describe(int press, const QString& text, qsizetype line, const QStringList& reports,
                 int pictures, bool advancing)
{
    QString report = QStringLiteral("none");
    if (reports.size() == 1)
        report = QStringLiteral("line %1").arg(line_of(reports.front()));
    else if (reports.size() > 1)
        report = QStringLiteral("%1 reports").arg(reports.size());
    return QStringLiteral("press %1: text \"%2\", current_line %3, report %4, %5 picture(s), advancing %6")
        .arg(press)
        .arg(text)
        .arg(line)
        .arg(report)
        .arg(pictures)
        .arg(QLatin1String(advancing ? "on" : "off"));
}

QByteArray repeated_lines(const QByteArray& line, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += line + '\n';
    return out;
}

QByteArray forward_jumps(int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i) {
        const QByteArray name = "l" + QByteArray::number(i);
        out += "#jump " + name + "\n## " + name + "\n";
    }
    return out;
}

} // namespace

// Lets the test tables carry the expected presses in a QVariant column. The macro has to stand at
// global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(presses)

// Runs a checking helper and leaves the test if it failed.
#define CHECKED(...)                                                                               \
    do {                                                                                           \
        __VA_ARGS__;                                                                               \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

class tst_player : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls these two by name, once before the first test function and once after the
    // last.
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs the slot ending in _data first and then the slot of the same name once for each
    // row. Steps and jumps share one body because their tables have the same two columns.
    void steps_data();
    void steps() { run_presses(); }
    void jumps_data();
    void jumps() { run_presses(); }

    void choice_press_data();
    void choice_press();
    void choices_read_on_data();
    void choices_read_on();
    void choice_number_forms_data();
    void choice_number_forms();
    void choice_to_missing_label_waits();
    void two_line_caption();
    void caption_shows_every_ampersand_data();
    void caption_shows_every_ampersand();
    void buttons_outlive_their_step_data();
    void buttons_outlive_their_step();
    void loop_through_branch_makes_one_button();
    void broken_branch_changes_nothing_data();
    void broken_branch_changes_nothing();
    void press_past_the_labels();
    void branch_without_last_field_waits();
    void thousands_of_buttons_on_each_other_data();
    void thousands_of_buttons_on_each_other();

private:
    // These helpers are plain private functions, not slots, so Qt Test does not run them as tests
    // of their own.
    static void add_press_columns();
    static void run_presses();
    static void check_buttons(const session& play, const QList<int>& rows);
    static void check_group_gone(session& play, const std::vector<QPointer<QPushButton>>& buttons);

    std::unique_ptr<fixtures::play_folder> folder_;
};

void tst_player::initTestCase()
{
    // The folder must exist before the pictures are saved into it. A failed check in this function
    // makes Qt Test skip all the tests. No missing.png is written, as one row of steps_data needs
    // a picture that does not open.
    folder_ = std::make_unique<fixtures::play_folder>();
    QVERIFY(picture_writer::save(picture_writer::png(fixtures::solid(90, 46, Qt::darkBlue)),
                                 folder_->file(QStringLiteral("bg.png"))));
    QVERIFY(picture_writer::save(picture_writer::png(fixtures::half_transparent(40, 60, Qt::red)),
                                 folder_->file(QStringLiteral("left.png"))));
    QVERIFY(picture_writer::save(picture_writer::gif(fixtures::half_transparent(40, 60, Qt::green)),
                                 folder_->file(QStringLiteral("right.gif"))));
}

void tst_player::cleanupTestCase() { folder_.reset(); }

void tst_player::add_press_columns()
{
    // Rows must give their values in this order and with exactly these types, which is why the
    // tables spell out QByteArray and presses.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<presses>("expected");
}

// Presses the message box once for each expected state and compares.
void tst_player::run_presses()
{
    QFETCH(QByteArray, script);
    QFETCH(presses, expected);

    // Each row gets a session of its own, so no position, picture or button carries over from the
    // row before.
    session play(script);
    QCOMPARE(play.text(), start_text);
    for (int i = 0; i < expected.size(); ++i) {
        const after_press& want = expected[i];
        play.press();
        // Taken after every press, so that each report is matched with the press that made it. The
        // row for a script without "#end" relies on this: its report belongs to press 3, and
        // presses 4 and 5 expect none.
        const QStringList reports = play.take_reports();
        // A made-up report in the form that line_of reads: report_line 3 becomes "scenario.txt:3:
        // ...", from which describe gets 3 again. Its wording is never compared, only the line.
        const QStringList want_reports =
            want.report_line ? QStringList{QStringLiteral("scenario.txt:%1: ...").arg(want.report_line)}
                             : QStringList{};
        // A mismatch leaves the function here, so the check below reads the first report only when
        // its presence has already been confirmed.
        QCOMPARE(describe(i + 1, play.text(), play.player.current_line(), reports,
                          int(play.stage.canvas()->pictures().size()), play.stage.advancing()),
                 describe(i + 1, want.text, want.line, want_reports, want.pictures, want.advancing));
        if (!want.report_has.isEmpty())
            QVERIFY2(reports.front().contains(want.report_has), qPrintable(reports.front()));
    }
}

void tst_player::steps_data()
{
    add_press_columns();
    // The mark stays in front of the number sign, so the line does not begin with "#" and is shown
    // as text, mark included.
    const QString bom_text = QStringLiteral("\uFEFF#back bg.png");
    const QString run_out = QStringLiteral("without \"#end\"");

    QTest::newRow("first press shows background, two characters and text together")
        << QByteArray("#back bg.png\n#putChar left.png L\n#putChar right.gif R\nはじめまして\n#end\n")
        << presses{{.text = "はじめまして", .line = 4, .pictures = 3},
                   {.text = end_text, .line = after_end, .pictures = 3, .advancing = false}};

    QTest::newRow("blank line takes a press of its own")
        << QByteArray("一\n\n二\n")
        << presses{{.text = "一", .line = 1}, {.text = "一", .line = 2, .report_line = 2}, {.text = "二", .line = 3}};
    QTest::newRow("line of white space only")
        << QByteArray("一\n \t\u3000\n二\n")
        << presses{{.text = "一", .line = 1}, {.text = "一", .line = 2, .report_line = 2}, {.text = "二", .line = 3}};
    // The script holds a backslash and an "n" here, the mark for a line break within a text. A
    // line with nothing else counts as blank.
    QTest::newRow("line holding only \\n")
        << QByteArray("一\n\\n\n二\n")
        << presses{{.text = "一", .line = 1}, {.text = "一", .line = 2, .report_line = 2}, {.text = "二", .line = 3}};
    QTest::newRow("commands before a blank line stay done")
        << QByteArray("一\n#back bg.png\n\n二\n")
        << presses{{.text = "一", .line = 1},
                   {.text = "一", .line = 3, .report_line = 3, .pictures = 1},
                   {.text = "二", .line = 4, .pictures = 1}};

    QTest::newRow("text only, without #end: reported once, then presses do nothing")
        << QByteArray("一\n二\n")
        << presses{{.text = "一", .line = 1},
                   {.text = "二", .line = 2},
                   {.text = "二", .line = 3, .report_line = 3, .report_has = run_out},
                   {.text = "二", .line = 3},
                   {.text = "二", .line = 3}};
    QTest::newRow("no final line break")
        << QByteArray("一\n二")
        << presses{{.text = "一", .line = 1},
                   {.text = "二", .line = 2},
                   {.text = "二", .line = 3, .report_line = 3, .report_has = run_out},
                   {.text = "二", .line = 3}};
    QTest::newRow("empty file")
        << QByteArray()
        << presses{{.text = start_text, .line = 1, .report_line = 1, .report_has = run_out},
                   {.text = start_text, .line = 1},
                   {.text = start_text, .line = 1}};

    QTest::newRow("after #end presses do nothing")
        << QByteArray("一\n#end\n二\n")
        << presses{{.text = "一", .line = 1},
                   {.text = end_text, .line = after_end, .advancing = false},
                   {.text = end_text, .line = after_end, .advancing = false}};
    QTest::newRow("#End is passed over")
        << QByteArray("#End\n一\n")
        << presses{{.text = "一", .line = 2}};
    QTest::newRow("#endx is passed over")
        << QByteArray("#endx\n一\n")
        << presses{{.text = "一", .line = 2}};
    QTest::newRow("#end with a further field ends")
        << QByteArray("#end foo\n一\n")
        << presses{{.text = end_text, .line = after_end, .advancing = false}};
    // The tab must not count as part of the command name, or the line would be passed over as an
    // unknown command and the text below it shown.
    QTest::newRow("#end, tab and space, then a field ends")
        << QByteArray("#end\t foo\n一\n")
        << presses{{.text = end_text, .line = after_end, .advancing = false}};
    QTest::newRow("#end, tab and space ends")
        << QByteArray("#end\t \n一\n")
        << presses{{.text = end_text, .line = after_end, .advancing = false}};
    QTest::newRow("line of only # is passed over")
        << QByteArray("#\n一\n")
        << presses{{.text = "一", .line = 2}};

    QTest::newRow("byte-order mark makes the first line text")
        << QByteArray("\xEF\xBB\xBF#back bg.png\n二\n")
        << presses{{.text = bom_text, .line = 1}, {.text = "二", .line = 2}};
    QTest::newRow("full-width number sign begins a text line")
        << QByteArray("＃end\n二\n")
        << presses{{.text = "＃end", .line = 1}, {.text = "二", .line = 2}};

    QTest::newRow("failure stops the step at its line; the next press goes on after it")
        << QByteArray("#jump\n#back bg.png\n一\n")
        << presses{{.text = start_text, .line = 1, .report_line = 1, .report_has = "#jump"},
                   {.text = "一", .line = 3, .pictures = 1}};
    // The picture count falls from 1 to 0 on the press that fails: the surface is emptied before
    // the missing name is noticed.
    QTest::newRow("#back without a name has already emptied the surface")
        << QByteArray("#back bg.png\n一\n#back\n二\n")
        << presses{{.text = "一", .line = 2, .pictures = 1},
                   {.text = "一", .line = 3, .report_line = 3},
                   {.text = "二", .line = 4}};
    QTest::newRow("picture that does not open")
        << QByteArray("一\n#putChar left.png L\n#putChar missing.png R\n二\n")
        << presses{{.text = "一", .line = 1},
                   {.text = "一", .line = 3, .report_line = 3, .pictures = 1},
                   {.text = "二", .line = 4, .pictures = 1}};
    QTest::newRow("#putChar without a slot")
        << QByteArray("一\n#putChar left.png\n二\n")
        << presses{{.text = "一", .line = 1}, {.text = "一", .line = 2, .report_line = 2}, {.text = "二", .line = 3}};
    QTest::newRow("lines ending CR LF and lone CR count one each")
        << QByteArray("一\r\n二\r#back\n三\n")
        << presses{{.text = "一", .line = 1}, {.text = "二", .line = 2},
                   {.text = "二", .line = 3, .report_line = 3}, {.text = "三", .line = 4}};

    // All the lines are passed in a single press, so the step must not nest one call inside
    // another for each line it reads.
    QTest::newRow("100000 command lines in one step")
        << repeated_lines("#note", 100000) + "一\n"
        << presses{{.text = "一", .line = 100001}};
}

void tst_player::jumps_data()
{
    add_press_columns();
    const QString loop_report =
        QStringLiteral("the script loops back to \"## top\" without a line that waits for the reader");

    QTest::newRow("forward")
        << QByteArray("#jump b\n一\n## b\n二\n#end\n")
        << presses{{.text = "二", .line = 4}};
    QTest::newRow("backward repeats the lines, each pass stopping at their text")
        << QByteArray("## top\n一\n二\n#jump top\n")
        << presses{{.text = "一", .line = 2}, {.text = "二", .line = 3},
                   {.text = "一", .line = 2}, {.text = "二", .line = 3}, {.text = "一", .line = 2}};
    // A label that does not exist gives no report, unlike a jump that names none at all, as in the
    // next row.
    QTest::newRow("missing label is passed over")
        << QByteArray("#jump nowhere\n一\n")
        << presses{{.text = "一", .line = 2}};
    QTest::newRow("without a name fails")
        << QByteArray("#jump\n一\n")
        << presses{{.text = start_text, .line = 1, .report_line = 1}, {.text = "一", .line = 2}};
    QTest::newRow("upper of two equal labels wins")
        << QByteArray("一\n## x\n二\n#jump x\n## x\n三\n")
        << presses{{.text = "一", .line = 1}, {.text = "二", .line = 3}, {.text = "二", .line = 3}};
    QTest::newRow("label with spaces and tabs after the name")
        << QByteArray("#jump x\n一\n## x \t \n二\n")
        << presses{{.text = "二", .line = 4}};
    QTest::newRow("name trimmed of white space")
        << QByteArray("#jump \u3000x\u3000\n一\n## x\n二\n")
        << presses{{.text = "二", .line = 4}};
    QTest::newRow("##name never matches")
        << QByteArray("#jump x\n一\n##x\n二\n")
        << presses{{.text = "一", .line = 2}};
    QTest::newRow("##  name never matches")
        << QByteArray("#jump x\n一\n##  x\n二\n")
        << presses{{.text = "一", .line = 2}};
    QTest::newRow("name holding \\n never matches")
        << QByteArray("#jump a\\nb\n一\n## a\\nb\n二\n")
        << presses{{.text = "一", .line = 2}};
    QTest::newRow("label on a first line with a byte-order mark is never found")
        << QByteArray("\xEF\xBB\xBF## top\n一\n#jump top\n二\n")
        << presses{{.text = QStringLiteral("\uFEFF## top"), .line = 1},
                   {.text = "一", .line = 2},
                   {.text = "二", .line = 4}};

    QTest::newRow("loop of command lines fails at the jump")
        << QByteArray("## top\n#back bg.png\n#jump top\n一\n")
        << presses{{.text = start_text, .line = 3, .report_line = 3, .report_has = loop_report, .pictures = 1},
                   {.text = "一", .line = 4, .pictures = 1}};
    QTest::newRow("label followed at once by a jump to it")
        << QByteArray("一\n## top\n#jump top\n二\n")
        << presses{{.text = "一", .line = 1},
                   {.text = "一", .line = 3, .report_line = 3, .report_has = loop_report},
                   {.text = "二", .line = 4}};
    QTest::newRow("loop through two labels")
        << QByteArray("## a\n#jump b\n## b\n#jump a\n一\n")
        << presses{{.text = start_text, .line = 4, .report_line = 4}, {.text = "一", .line = 5}};
    QTest::newRow("jumps back and forth without a loop")
        << QByteArray("#jump b\n## a\n#jump c\n## b\n#jump a\n## c\n一\n")
        << presses{{.text = "一", .line = 7}};
    // Runs of lines that do nothing are taken at once; the loop check still
    // sees the labels inside them.
    QTest::newRow("loop whose label lies inside a run of comments")
        << QByteArray("# c\n## top\n# d\n#jump top\n一\n")
        << presses{{.text = start_text, .line = 4, .report_line = 4, .report_has = loop_report},
                   {.text = "一", .line = 5}};
    QTest::newRow("jump into the middle of a run goes on after it")
        << QByteArray("#jump mid\n一\n# a\n## mid\n# b\n#jump nowhere\n二\n")
        << presses{{.text = "二", .line = 7}};
    QTest::newRow("jump back to a label the step passed by in another run")
        << QByteArray("#jump b\n## a\n# x\n一\n## b\n# y\n#jump a\n")
        << presses{{.text = "一", .line = 4}, {.text = "一", .line = 4}};
    // The picture count shows that "#back" was carried out and not passed over along with the
    // comments around it.
    QTest::newRow("a run of comments ends at a command that acts")
        << QByteArray("# a\n# b\n#back bg.png\n# c\n一\n")
        << presses{{.text = "一", .line = 5, .pictures = 1}};
    QTest::newRow("2000 forward jumps in one step")
        << forward_jumps(2000) + "一\n"
        << presses{{.text = "一", .line = 4001}};
}

// The buttons of the group stand in these rows (y of their top-left corners),
// in the order they were made, at x 300, 20 widths of "0" wide, in front of
// everything else.
void tst_player::check_buttons(const session& play, const QList<int>& rows)
{
    // The buttons come in the order in which their lines were read, not by row. The sizes are
    // compared before the loop so that the index into rows stays in range.
    const auto& branch = play.player.branch();
    QCOMPARE(qsizetype(branch.size()), rows.size());
    for (size_t i = 0; i < branch.size(); ++i) {
        QPushButton* button = branch[i];
        QVERIFY(button);
        QVERIFY(button->isVisible());
        // Row n stands at y 60 + 60 * n, as the tables show: 1 gives 120, 2 gives 180 and 5 gives
        // 360.
        QCOMPARE(button->pos(), QPoint(300, rows[qsizetype(i)]));
        QCOMPARE(button->width(), 20 * QFontMetrics(button->font()).horizontalAdvance(QLatin1Char('0')));
        // childAt gives the topmost child at that point, so a message box or picture lying over
        // the button's centre would fail here.
        QCOMPARE(play.stage.window()->childAt(button->geometry().center()), button);
    }
}

// The caller must copy the button pointers before the choice is pressed, because branch() is empty
// afterwards. The copies are QPointers, which turn null when their button is destroyed.
void tst_player::check_group_gone(session& play, const std::vector<QPointer<QPushButton>>& buttons)
{
    QVERIFY(play.player.branch().empty());
    QVERIFY(play.player.jumplabel().isEmpty());
    QVERIFY(play.stage.advancing());
    // Straight after the press a button may still exist, but the reader must no longer see it.
    for (const QPointer<QPushButton>& button : buttons)
        QVERIFY(!button || !button->isVisible());
    // Deletions put off with deleteLater wait for the event loop, which the test does not return
    // to here. Sending them by hand makes the next check find every button destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QPushButton>& button : buttons)
        QVERIFY(!button);
}

void tst_player::choice_press_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("line");

    const QByteArray two = "#branch 1 はい yes -\n#branch 2 いいえ no n\n"
                           "## yes\nはいの道\n#end\n## no\nいいえの道\n#end\n";
    QTest::newRow("first of two") << two << QList<int>{120, 180} << 0 << QStringLiteral("はいの道") << qsizetype(4);
    QTest::newRow("second of two") << two << QList<int>{120, 180} << 1 << QStringLiteral("いいえの道") << qsizetype(7);

    // The number picks the label: row 2 leads to the second label read, row 1 to the first.
    const QByteArray out_of_order = "#branch 2 二 first -\n#branch 1 一 second n\n"
                                    "## first\n最初\n#end\n## second\n二番目\n#end\n";
    // The buttons are listed as read, so index 0 is the one numbered 2, at y 180. Its number takes
    // the second label read, "second", although its own line names "first".
    QTest::newRow("row 2 read first") << out_of_order << QList<int>{180, 120} << 0 << QStringLiteral("二番目") << qsizetype(7);
    QTest::newRow("row 1 read second") << out_of_order << QList<int>{180, 120} << 1 << QStringLiteral("最初") << qsizetype(4);

    QTest::newRow("label above the group")
        << QByteArray("## again\n一\n二\n#branch 1 もう一度 again n\n#end\n")
        << QList<int>{120} << 0 << QStringLiteral("一") << qsizetype(2);
    // Labels a, b and c are not in the script. That does not matter until such a button is
    // pressed, and this row presses only the fourth.
    QTest::newRow("row 4 stands in front of the message box")
        << QByteArray("#branch 1 一 a -\n#branch 2 二 b -\n#branch 3 三 c -\n#branch 4 四 d n\n## d\n四の道\n")
        << QList<int>{120, 180, 240, 300} << 3 << QStringLiteral("四の道") << qsizetype(6);
}

void tst_player::choice_press()
{
    QFETCH(QByteArray, script);
    QFETCH(QList<int>, rows);
    QFETCH(int, pressed);
    QFETCH(QString, text);
    QFETCH(qsizetype, line);

    session play(script);
    // Presses until a group appears, since some scripts show text first. The limit ends the loop
    // if none ever comes, and check_buttons then fails on the count.
    for (int i = 0; i < 5 && play.player.branch().empty(); ++i)
        play.press();
    CHECKED(check_buttons(play, rows));
    QCOMPARE(play.player.jumplabel().size(), rows.size());
    QVERIFY(!play.stage.advancing());

    // While the group waits, the message box leads nowhere.
    const QString waiting_text = play.text();
    const qsizetype waiting_line = play.player.current_line();
    // The text, the position and the number of buttons must all be the same after this press as
    // before it.
    play.press();
    QCOMPARE(play.text(), waiting_text);
    QCOMPARE(play.player.current_line(), waiting_line);
    QCOMPARE(qsizetype(play.player.branch().size()), rows.size());

    // Copied, not referenced: pressing a choice empties the player's own list.
    const std::vector<QPointer<QPushButton>> buttons = play.player.branch();
    play.press_choice(size_t(pressed));
    QCOMPARE(play.text(), text);
    QCOMPARE(play.player.current_line(), line);
    CHECKED(check_group_gone(play, buttons));
    QCOMPARE(play.reports, QStringList());
}

void tst_player::choices_read_on_data()
{
    // Only the exact field "n" ends the step at its line. These values come close or are unknown,
    // and with them the step reads on to the next text while the buttons wait.
    QTest::addColumn<QByteArray>("last_field");
    QTest::newRow("x") << QByteArray("x");
    QTest::newRow("capital N") << QByteArray("N");
    QTest::newRow("nn") << QByteArray("nn");
}

void tst_player::choices_read_on()
{
    QFETCH(QByteArray, last_field);
    session play("#branch 1 A a " + last_field + "\n#branch 2 B b " + last_field + "\n#branch 3 C c "
                 + last_field + "\nどれにする？\n## a\nAの道\n#end\n## b\nBの道\n#end\n## c\nCの道\n#end\n");
    play.press();
    QCOMPARE(play.text(), QStringLiteral("どれにする？"));
    CHECKED(check_buttons(play, {120, 180, 240}));
    QVERIFY(!play.stage.advancing());

    play.press();
    play.press();
    QCOMPARE(play.text(), QStringLiteral("どれにする？"));
    QCOMPARE(play.player.current_line(), 4);
    QCOMPARE(play.player.branch().size(), size_t(3));

    play.press_choice(2);
    QCOMPARE(play.text(), QStringLiteral("Cの道"));
    QCOMPARE(play.reports, QStringList());
}

void tst_player::choice_number_forms_data()
{
    // The digits may come from other scripts, and white space such as tabs and ideographic spaces
    // around the number is dropped, not taken as a field break. Each row gives the y of the
    // resulting button.
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<int>("row");
    QTest::newRow("full-width 1") << QByteArray("１") << 120;
    QTest::newRow("tabs around 2") << QByteArray("\t2\t") << 180;
    QTest::newRow("ideographic spaces around 3") << QByteArray("\u30003\u3000") << 240;
    QTest::newRow("plus sign") << QByteArray("+2") << 180;
    QTest::newRow("leading zeros") << QByteArray("003") << 240;
    QTest::newRow("Arabic-Indic 5") << QByteArray("\u0665") << 360;
}

void tst_player::choice_number_forms()
{
    QFETCH(QByteArray, number);
    QFETCH(int, row);
    // The script has no label "a"; the button is only placed here, never pressed.
    session play("#branch " + number + " 選ぶ a n\n");
    play.press();
    QCOMPARE(play.reports, QStringList());
    CHECKED(check_buttons(play, {row}));
}

void tst_player::choice_to_missing_label_waits()
{
    session play("#back bg.png\n#branch 1 A nowhere -\n#branch 2 B b n\n一\n## b\n二\n#end\n");
    play.press();
    const std::vector<QPointer<QPushButton>> buttons = play.player.branch();
    QCOMPARE(buttons.size(), size_t(2));

    play.press_choice(0);
    CHECKED(check_group_gone(play, buttons));
    QCOMPARE(play.text(), start_text);
    QCOMPARE(play.player.current_line(), 3);
    QCOMPARE(play.stage.canvas()->pictures().size(), size_t(1));
    QCOMPARE(play.reports, QStringList());

    play.press();
    QCOMPARE(play.text(), QStringLiteral("一"));
}

void tst_player::two_line_caption()
{
    // The script holds a backslash and an "n", which the caption must turn into a real line break.
    // The second button has one line and serves as the measure for the height.
    session play("#branch 1 上の行\\n下の行 a -\n#branch 2 一行 b n\n");
    play.press();
    CHECKED(check_buttons(play, {120, 180}));
    const QPushButton* two_lines = play.player.branch()[0];
    const QPushButton* one_line = play.player.branch()[1];
    QCOMPARE(two_lines->text(), QStringLiteral("上の行\n下の行"));
    QVERIFY2(two_lines->height() > one_line->height(), "the caption's second line has no room");
}

void tst_player::caption_shows_every_ampersand_data()
{
    // Qt takes "&" in a button's text as the mark of an Alt shortcut and hides it, and shows "&&"
    // as one. Left as it is, "Q&A" would show as "QA" and answer to Alt+A.
    QTest::addColumn<QByteArray>("caption");
    QTest::newRow("Q&A") << QByteArray("Q&A");
    QTest::newRow("A&&B") << QByteArray("A&&B");
    QTest::newRow("ampersand alone") << QByteArray("&");
    QTest::newRow("ampersand last") << QByteArray("AB&");
    QTest::newRow("before Japanese") << QByteArray("&はい");
}

void tst_player::caption_shows_every_ampersand()
{
    QFETCH(QByteArray, caption);
    session play("#branch 1 " + caption + " a n\n## a\n選んだ\n");
    play.press();
    CHECKED(check_buttons(play, {120}));
    QPushButton* button = play.player.branch()[0];

    // No Alt key press takes the choice.
    QVERIFY(QTest::qWaitForWindowActive(play.stage.window()));
    // Shortcuts work only in the active window, so these presses prove something only after the
    // wait above. If one of them took the choice, the group would be gone and the text changed.
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_Q})
        QTest::keyClick(play.stage.window(), key, Qt::AltModifier);
    QCOMPARE(play.player.branch().size(), size_t(1));
    QCOMPARE(play.text(), start_text);

    // The button shows the whole caption: its ink is as wide as the caption's.
    const QImage image = button->grab().toImage();
    // Begins as a null rectangle and grows to take in each dark pixel. The outer 3 pixels are left
    // out so that the button's frame does not count as ink.
    QRect ink;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            if (qGray(image.pixel(x, y)) < 96)
                ink |= QRect(x, y, 1, 1);
    const QFontMetrics metrics(button->font());
    const int caption_width = metrics.tightBoundingRect(QString::fromUtf8(caption)).width();
    // Closer than half an "&": one more or one less would be seen.
    const int ampersand_width = metrics.tightBoundingRect(QStringLiteral("&")).width();
    // If an "&" is 10 pixels wide, a difference of 4 passes and one of 5 fails. Both widths come
    // from the button's own font, so the check does not depend on which font is installed.
    QVERIFY2(2 * qAbs(ink.width() - caption_width) < ampersand_width,
             qPrintable(QStringLiteral("ink %1 px wide, the caption %2 px").arg(ink.width()).arg(caption_width)));
}

void tst_player::buttons_outlive_their_step_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("waiting_text");
    QTest::addColumn<qsizetype>("waiting_line");

    QTest::newRow("after #jump")
        << QByteArray("#branch 1 戻る back -\n#jump ask\n一\n## ask\n質問\n#end\n## back\n戻った\n#end\n")
        << QStringLiteral("質問") << qsizetype(5);
    // "#end" moves the position past the end of any script, yet the waiting button must still lead
    // back into it.
    QTest::newRow("after #end")
        << QByteArray("#branch 1 戻る back -\n#end\n## back\n戻った\n#end\n")
        << end_text << after_end;
}

void tst_player::buttons_outlive_their_step()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, waiting_text);
    QFETCH(qsizetype, waiting_line);

    session play(script);
    play.press();
    // This press comes while the group waits and must change nothing, so the state below is still
    // that of the first press.
    play.press();
    QCOMPARE(play.text(), waiting_text);
    QCOMPARE(play.player.current_line(), waiting_line);
    QVERIFY(!play.stage.advancing());
    CHECKED(check_buttons(play, {120}));

    const std::vector<QPointer<QPushButton>> buttons = play.player.branch();
    play.press_choice(0);
    QCOMPARE(play.text(), QStringLiteral("戻った"));
    CHECKED(check_group_gone(play, buttons));

    // The choice turned advancing on again, so an ordinary press now reads the "#end" below the
    // chosen text.
    play.press();
    QCOMPARE(play.text(), end_text);
    QCOMPARE(play.reports, QStringList());
}

void tst_player::loop_through_branch_makes_one_button()
{
    session play("## top\n#branch 1 はい yes -\n#jump top\n## yes\n一\n");
    play.press();
    QCOMPARE(play.reports.size(), 1);
    QCOMPARE(line_of(play.reports.front()), 3);
    CHECKED(check_buttons(play, {120}));
    QCOMPARE(play.player.jumplabel(), QStringList{QStringLiteral("yes")});

    play.press_choice(0);
    QCOMPARE(play.text(), QStringLiteral("一"));
}

void tst_player::broken_branch_changes_nothing_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("word for a number") << QByteArray("#branch one A a n");
    QTest::newRow("fraction") << QByteArray("#branch 1.5 A a n");
    // Fields are parted by single spaces, so the two spaces here leave an empty field where the
    // number should be.
    QTest::newRow("empty number") << QByteArray("#branch  A a n");
    QTest::newRow("sign alone") << QByteArray("#branch - A a n");
    QTest::newRow("0") << QByteArray("#branch 0 A a n");
    QTest::newRow("negative") << QByteArray("#branch -1 A a n");
    // By the spacing of the other rows this button would stand at y 60,000,060.
    QTest::newRow("too large to place") << QByteArray("#branch 1000000 A a n");
    QTest::newRow("past any integer") << QByteArray("#branch 99999999999999999999999 A a n");
    QTest::newRow("no number") << QByteArray("#branch");
    QTest::newRow("no caption") << QByteArray("#branch 1");
    QTest::newRow("no label") << QByteArray("#branch 1 A");
}

void tst_player::broken_branch_changes_nothing()
{
    QFETCH(QByteArray, line);
    session play("一\n" + line + "\n二\n## a\nAの道\n");
    play.press();
    play.press();
    QCOMPARE(play.reports.size(), 1);
    QCOMPARE(line_of(play.reports.front()), 2);
    QVERIFY(play.player.branch().empty());
    QVERIFY(play.player.jumplabel().isEmpty());
    QVERIFY(play.stage.advancing());
    QCOMPARE(play.text(), QStringLiteral("一"));
    // Searches the window itself, since a button made before the line failed would not show in
    // branch().
    const QList<QPushButton*> stray = play.stage.window()->findChildren<QPushButton*>();
    QVERIFY(stray.isEmpty());

    play.press();
    QCOMPARE(play.text(), QStringLiteral("二"));
}

void tst_player::press_past_the_labels()
{
    // Numbered 1 and 3: the button in row 3 has no third label to take.
    session play("#branch 1 A a -\n#branch 3 C c n\n一\n## a\nAの道\n## c\nCの道\n");
    play.press();
    CHECKED(check_buttons(play, {120, 240}));
    const std::vector<QPointer<QPushButton>> buttons = play.player.branch();

    play.press_choice(1);
    CHECKED(check_group_gone(play, buttons));
    QCOMPARE(play.reports.size(), 1);
    QCOMPARE(line_of(play.reports.front()), 2);
    QCOMPARE(play.text(), start_text);
    QCOMPARE(play.player.current_line(), 2);

    play.press();
    QCOMPARE(play.text(), QStringLiteral("一"));
}

void tst_player::branch_without_last_field_waits()
{
    session play("#branch 1 A a\n一\n## a\nAの道\n");
    play.press();
    QCOMPARE(play.reports.size(), 1);
    QCOMPARE(line_of(play.reports.front()), 1);
    CHECKED(check_buttons(play, {120}));
    QCOMPARE(play.player.jumplabel(), QStringList{QStringLiteral("a")});
    QVERIFY(!play.stage.advancing());

    play.press();
    QCOMPARE(play.text(), start_text);
    QCOMPARE(play.player.current_line(), 1);

    play.press_choice(0);
    QCOMPARE(play.text(), QStringLiteral("Aの道"));
}

void tst_player::thousands_of_buttons_on_each_other_data()
{
    // One round of "#branch" lines, read again and again in one group. Row k
    // leads to the label of the group's k-th line.
    QTest::addColumn<QByteArray>("round");
    // The rows of one round in the order they are read, so that the test can tell which row each
    // button of the last round stands in.
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("pressed_row");
    QTest::addColumn<QString>("text");

    QTest::newRow("30,000 in one row")
        << QByteArray("#branch 1 a L x\n") << QList<int>{1} << 30000 << 1 << QStringLiteral("Lの道");
    // The labels are gathered as L, M, N, L and so on, so a button in row 2 takes the second one,
    // M, whichever round it comes from.
    QTest::newRow("three rows by turns")
        << QByteArray("#branch 1 a L x\n#branch 2 b M x\n#branch 3 c N x\n") << QList<int>{1, 2, 3} << 10000
        << 2 << QStringLiteral("Mの道");
    // A three-line caption in row 1 reaches into row 2: over the row-2 button
    // made before it, under the one made after it.
    QTest::newRow("tall captions reaching into the next row")
        << QByteArray("#branch 1 一\\n二\\n三 L x\n#branch 2 b M x\n") << QList<int>{1, 2} << 15000 << 1
        << QStringLiteral("Lの道");
    // Row 2 is read first here, so its own line names L, but its number takes the second label, M.
    QTest::newRow("tall captions made after the next row")
        << QByteArray("#branch 2 b L x\n#branch 1 一\\n二\\n三 M x\n") << QList<int>{2, 1} << 15000 << 2
        << QStringLiteral("Mの道");
}

// However many buttons lie on each other, the window draws them, and in each
// row the button made last stands in front of those made before it: a click
// on what shows of it presses it.
void tst_player::thousands_of_buttons_on_each_other()
{
    QFETCH(QByteArray, round);
    QFETCH(QList<int>, rows);
    QFETCH(int, rounds);
    QFETCH(int, pressed_row);
    QFETCH(QString, text);

    // The field "x" makes the step read on, so a single press makes all the buttons and stops at
    // the text after them.
    session play(round.repeated(rounds) + "選んで\n#end\n## L\nLの道\n#end\n## M\nMの道\n#end\n## N\nNの道\n#end\n");
    QVERIFY(QTest::qWaitForWindowExposed(play.stage.window()));
    play.press();
    QCOMPARE(play.text(), QStringLiteral("選んで"));
    const auto& branch = play.player.branch();
    QCOMPARE(qsizetype(branch.size()), qsizetype(rows.size()) * rounds);

    QWidget* window = play.stage.window();
    const QImage image = window->grab().toImage();
    // Only the last round is examined: it holds the button made last in each row. With 10000
    // rounds of three rows it begins at index 29997.
    const qsizetype last_round = branch.size() - rows.size();
    QPoint pressed_at;
    for (qsizetype i = last_round; i < qsizetype(branch.size()); ++i) {
        QPushButton* button = branch[size_t(i)];
        const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
        // Starts as the button's whole area and loses that of every button made after it. What
        // remains is the part that must be in front.
        QRegion own(place);
        for (qsizetype later = i + 1; later < qsizetype(branch.size()); ++later)
            own -= QRect(branch[size_t(later)]->mapTo(window, QPoint(0, 0)), branch[size_t(later)]->size());
        QVERIFY(!own.isEmpty());
        // The remaining area may be made of several rectangles. The tallest leaves the most room
        // for the 3 pixel margin taken off next.
        const QRect part = *std::max_element(own.begin(), own.end(), [](const QRect& a, const QRect& b) {
            return a.height() < b.height();
        });
        // Off the rounded corners, which show what lies behind the button.
        const QPoint at = part.adjusted(3, 3, -3, -3).center();
        QCOMPARE(window->childAt(at), button);
        // Compares the window's drawing with the button drawn alone, at the same spot in the
        // button's own coordinates. childAt shows which button would take the click, this shows
        // which one is seen.
        QCOMPARE(image.pixelColor(at), button->grab().toImage().pixelColor(at - place.topLeft()));
        if (rows[i - last_round] == pressed_row)
            pressed_at = at;
    }
    // Sent to the window, not to the button, so that Qt itself finds the widget under the point as
    // it does for a real click.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, pressed_at);
    QCOMPARE(play.text(), text);
}

// Writes the main function that runs the slots under a QApplication. The include after it is
// needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(tst_player)
#include "tst_player.moc"
