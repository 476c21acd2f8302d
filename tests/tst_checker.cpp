// The script checker: small scripts and the findings they must give, the
// checker program as an author runs it, and the same words as the player.

#include "check/checker.h"
#include "check/columns.h"
#include "check/measures.h"
#include "check/suggestions.h"
#include "player/player.h"
#include "script/language.h"
#include "stage/message_box.h"
#include "stage/stage.h"
#include "support/fixtures.h"
#include "picture_writer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <list>
#include <random>
#include <string_view>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using velmora::finding;
using velmora::severity;

using fixtures::script_of;

namespace {

// A GIF of 10 x 20 pixels whose pixel data gives the first 10 x 10 alone.
QByteArray gif_cut_in_half()
{
    // The starting picture is a complete 10 x 10 GIF, so its pixel data holds 100 pixels. The
    // steps below change the stated sizes and leave the data alone, which gives a file that claims
    // 200 pixels and carries 100. The row "damaged pictures" expects those two numbers in the
    // finding.
    QByteArray gif = picture_writer::gif(fixtures::solid(10, 10, Qt::red));
    // The offset of the image descriptor: 13 bytes of header and screen descriptor, 768 bytes of
    // palette (256 colours of 3 bytes) and 8 bytes of graphic control extension make 789. An image
    // descriptor starts with the byte 0x2C, so the check below stops the run if the writer lays
    // the file out differently, before the patches land on other bytes.
    const qsizetype frame = 13 + 3 * 256 + 8; // header, palette, graphic control
    if (gif[frame] != char(0x2C))
        qFatal("the writer's GIF layout changed");
    // Byte 8 is the low byte of the screen height. The height is stored in two bytes, low byte
    // first, and the high byte is already 0 for a height of 10, so one write is enough to make it
    // 20.
    gif[8] = char(20);
    // The frame has its own height, 7 bytes into its descriptor, after the marker, left, top and
    // width. Both heights must change: with the screen alone at 20, the frame would still be a
    // complete picture of 10 rows.
    gif[frame + 7] = char(20);
    return gif;
}

// A folder with the pictures the cases name: good.png decodes, bad.png is not a
// picture, cut.gif and over.pgm are damaged.
void write_pictures(const fixtures::play_folder& folder)
{
    folder.write(QStringLiteral("good.png"), picture_writer::png(fixtures::solid(8, 8, Qt::red)));
    folder.write(QStringLiteral("bad.png"), QByteArray("this is not a picture"));
    folder.write(QStringLiteral("cut.gif"), gif_cut_in_half());
    // The header gives 2 x 1 pixels and a largest sample of 100, and the two data bytes are 150
    // and 200. The file has the right length, so a reader that checks length alone accepts it; the
    // fault is in the samples, and the finding names the first of them, 150.
    folder.write(QStringLiteral("over.pgm"), QByteArray("P5\n2 1\n100\n\x96\xc8"));
}

// A finding as the cases spell it: "LINE KIND WORDS" or "LINE:COLUMN KIND WORDS".
struct expected_finding {
    qsizetype line = 0;
    int column = 0; // 0 when it does not matter
    severity kind = severity::error;
    QString words;

    static expected_finding parse(const QString& row)
    {
        expected_finding e;
        const QString place = row.section(QLatin1Char(' '), 0, 0);
        e.line = place.section(QLatin1Char(':'), 0, 0).toInt();
        // A place without a colon has no second section; the empty text converts to 0, which
        // matches() takes as "any column". "6 warning ..." therefore pins the line and leaves the
        // column open.
        e.column = place.section(QLatin1Char(':'), 1, 1).toInt();
        // Any word other than "warning" is read as an error, so a misspelt kind in a row shows up
        // as a mismatch on a warning and goes unnoticed on an error.
        e.kind = row.section(QLatin1Char(' '), 1, 1) == QLatin1String("warning") ? severity::warning
                                                                                   : severity::error;
        e.words = row.section(QLatin1Char(' '), 2);
        return e;
    }

    bool matches(const finding& f) const
    {
        // The words may stand anywhere in the finding's text, so a row can quote the telling part
        // of a long sentence. Line and kind must be equal in every case.
        return f.line == line && (column == 0 || f.column == column) && f.kind == kind && f.text.contains(words);
    }
};

QString listing(const std::vector<finding>& findings)
{
    // Used for failure messages and also as a value to compare: kept_suggestions_follow_the_labels
    // holds two checks equal when their listings are. What format_finding leaves out is therefore
    // not compared there.
    QString out;
    for (const finding& f : findings)
        out += QLatin1String("\n  ") + velmora::format_finding(QStringLiteral("scenario.txt"), f);
    return out;
}

QString checker_binary() { return QStringLiteral(VELMORA_CHECK_BINARY); }

// True when `text` holds kana or kanji: a Japanese text, not the English left in place.
bool holds_japanese(const QString& text)
{
    // One character in the kana blocks (U+3040 to U+30FF) or among the common kanji (U+4E00 to
    // U+9FFF) is enough. Full-width forms such as "＃" lie outside both ranges, so they do not make
    // an English text pass. A Japanese name quoted in an English text would, which is why
    // findings() also compares the texts with each other.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c.unicode() >= 0x3040 && c.unicode() <= 0x30FF) || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
    });
}

// The environment's language for a run: English unless told.
const QString english_locale = QStringLiteral("C.UTF-8");
// Both locale names ask for UTF-8, since run_checker decodes whatever the program prints as UTF-8.
const QString japanese_locale = QStringLiteral("ja_JP.UTF-8");

// The checker run as an author runs it: no display and no platform chosen.
struct check_run {
    // Stays -1 when the run could not be set up, did not end in time or ended by a crash. The
    // tests expect 0, 1 or 2, so such a run fails their comparison without a check of its own.
    int status = -1;
    QString out;
    QString err;
};

// Where the checker's stdout leads: to the test, or to a pipe whose reader has
// gone, as after `velmora-check | head -n 1`.
enum class stdout_to { test, closed_pipe };

// Starts the checker, waits for it and returns its exit code with both outputs. The defaults run
// it in the test's own directory, in English, with stdout captured. With closed_pipe the checker
// writes into a pipe nobody reads, so `out` comes back empty and the caller has status and stderr
// to judge by.
check_run run_checker(const QStringList& arguments, const QString& working_directory = QDir::currentPath(),
                      stdout_to out = stdout_to::test, const QString& locale = english_locale)
{
    QProcess process;
    // -1 marks an end that was not opened, so the clean-up after the start can tell whether there
    // is a pipe to close.
    int closed_pipe[2] = {-1, -1};
#ifndef _WIN32
    if (out == stdout_to::closed_pipe) {
        // O_CLOEXEC keeps the pipe's own descriptors from staying open in the checker. The read
        // end is closed before the start, so no process holds a reader and the checker's first
        // write to stdout meets a broken pipe.
        if (::pipe2(closed_pipe, O_CLOEXEC) != 0)
            return {};
        ::close(closed_pipe[0]);
        // The modifier runs in the child after QProcess has set up its standard streams and before
        // the program is loaded, so this dup2 replaces the stdout that QProcess chose. The copy
        // made by dup2 does not carry the close-on-exec flag and survives into the checker. The
        // descriptor is captured by value because the array belongs to this call.
        process.setChildProcessModifier([writer = closed_pipe[1]] { ::dup2(writer, STDOUT_FILENO); });
    }
#else
    Q_UNUSED(out);
#endif
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these gone the checker finds neither a display nor a platform named by the developer's
    // session, so a test run on a desktop behaves as one on a server without a screen.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // These variables take precedence over LANG. One left from the developer's session would
    // override the locale set just below, and the tests of English words would fail on a Japanese
    // desktop.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), locale);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(working_directory);
    process.start(checker_binary(), arguments);
#ifndef _WIN32
    // The child has its own copy once start() has returned, so the parent's end can go. Closing it
    // earlier would leave the child's dup2 with no descriptor to copy.
    if (closed_pipe[1] >= 0)
        ::close(closed_pipe[1]);
#endif
    check_run run;
    // A checker still running after a minute leaves status at -1 and both outputs empty. QProcess
    // kills it when the object is destroyed on return.
    if (!process.waitForFinished(60000))
        return run;
    // A run ended by a signal has no exit code of its own, so it counts as -1. This is what lets
    // the closed-stdout test notice a checker that dies of the broken pipe instead of ending
    // normally.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// The slots work at two levels. Some call check_script and its helpers in this process, with
// measures shared by the rows; the others start the checker program through run_checker and look
// at status, stdout and stderr. Slots ending in _data feed the slot of the same name, one call for
// each row. The language is state of the whole process, so a slot that changes it puts English
// back for the next.
class tst_checker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findings_data();
    void findings();
    void text_measure_agrees_with_wrapping();
    void each_picture_decoded_once();
    void names_found_only_where_case_is_ignored_data();
    void names_found_only_where_case_is_ignored();
    void names_that_play_on_one_system_data();
    void names_that_play_on_one_system();
    void same_words_as_the_player_data();
    void same_words_as_the_player();
    void demo_checks_clean();
    void program_output_and_status_data();
    void program_output_and_status();
    void program_without_a_scenario();
    void files_not_found_data();
    void files_not_found();
    void program_outlives_a_closed_stdout_data();
    void program_outlives_a_closed_stdout();
    void program_findings_to_a_full_disk();
    void help();
    void usage_errors_data();
    void usage_errors();
    void valid_command_lines_data();
    void valid_command_lines();
    void edit_distance_data();
    void edit_distance();
    void edit_distance_within_a_bound();
    void fixes_data();
    void fixes();
    void nearest_label_as_comparing_every_label();
    void kept_suggestions_follow_the_labels();
    void every_missing_name_gets_its_hint();
    void columns_in_units_data();
    void columns_in_units();
    void program_column_unit_data();
    void program_column_unit();

private:
    // Both measures are built once in initTestCase and lent by reference to the tools of each
    // check, so they must outlive those tools. They are pointers because they can be made only
    // after the default font is in place.
    std::unique_ptr<velmora::text_measure> text_;
    std::unique_ptr<velmora::caption_measure> captions_;
};

// The order matters: the language first, then the font, then the measures. The text measure takes
// the application's font as it stands at that moment, so one built earlier would measure a font
// the stage does not use, and its answers would differ from the message box's wrapping.
void tst_checker::initTestCase()
{
    velmora::use_language(QStringLiteral("en"));
    velmora::stage::use_default_font();
    text_ = std::make_unique<velmora::text_measure>(QApplication::font());
    captions_ = std::make_unique<velmora::caption_measure>();
}

void tst_checker::findings_data()
{
    // The expected rows are in the order of the findings, and each finding needs a row: an
    // unexpected extra one fails the test as a missing one does. An empty list therefore states
    // that the script is clean.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("expected");

    // The three lengths sit well to either side of the limits: 30 characters are too wide for a
    // button, 500 do not fit in the message box's five lines, and 40 do. None is meant to find the
    // exact edge; text_measure_agrees_with_wrapping covers that.
    const QByteArray long_caption = QStringLiteral("あ").repeated(30).toUtf8();
    const QByteArray long_text = QStringLiteral("あ").repeated(500).toUtf8();
    const QByteArray short_text = QStringLiteral("あ").repeated(40).toUtf8();

    // Clean scripts.
    QTest::newRow("every command") << QByteArray("#back good.png\n#putChar good.png L\n#putChar good.png R\n"
                                                 "#putChar good.png C\nこんにちは。\n#jump b\n## b\n"
                                                 "#branch 1 はい y more\n#branch 2 いいえ z n\n## y\n#end\n## z\n"
                                                 "#end more words\n")
                                   << QStringList{};
    // A "#" line that resembles no command counts as a comment. "#memo" and "#comment 3" must not
    // draw the hint for misspelt keywords, and "###" must not be taken for a label line.
    QTest::newRow("comments stay quiet")
        << QByteArray("# note\n#memo\n#\n#comment 3\n### 見出し\nテキスト\n#end\n") << QStringList{};
    QTest::newRow("blank lines after the end") << QByteArray("a\n#end\n\n  \n") << QStringList{};
    // The digit is U+FF11, not ASCII "1", and must be read as the number 1.
    QTest::newRow("full-width choice number") << QByteArray("#branch １ a a n\n## a\n#end\n") << QStringList{};
    // The text line waits for a press on each round, so this loop is legitimate. The script has no
    // "#end" either, and needs none, since the jump keeps it from running off the end.
    QTest::newRow("loop through a text line") << QByteArray("## top\nテキスト\n#jump top\n") << QStringList{};
    QTest::newRow("text that fits")
        << (short_text + "\n一\\n二\\n三\\n四\\n五\n#end\n") << QStringList{};

    // Errors: what the player would report.
    QTest::newRow("empty line") << QByteArray("a\n\nb\n#end\n") << QStringList{"2:1 error empty line"};
    // The line holds an ideographic space and the two characters "\n", which decode to a line
    // break. Nothing visible remains, so it counts as empty although its bytes are not.
    QTest::newRow("white space line") << QByteArray("a\n\xE3\x80\x80\\n\nb\n#end\n")
                                      << QStringList{"2:1 error empty line"};
    QTest::newRow("runs off the end") << QByteArray("a\nb\n")
                                      << QStringList{"3:1 error the script ends here without \"#end\""};
    QTest::newRow("missing fields")
        << QByteArray("#back\n#putChar good.png\n#jump\n#branch 1 a\n  #back  \n#end\n")
        << QStringList{"1:6 error \"#back\" needs a picture file name", "2:18 error \"#putChar\" needs",
                       "3:6 error \"#jump\" needs a label name", "4:12 error \"#branch\" needs a number",
                       "5:8 error \"#back\" needs"};
    // Two spaces in a row enclose an empty field. It starts at column 7, after the five characters
    // of "#back" and the first space, and this gets a different message from a field that is not
    // there at all.
    QTest::newRow("empty field 2") << QByteArray("#back  good.png\n#end\n")
                                   << QStringList{"1:7 error the picture file name is empty"};
    QTest::newRow("choice numbers") << QByteArray("#branch x a b n\n#branch 0 a b n\n#branch 99999999 a b n\n#end\n")
                                    << QStringList{"1:9 error \"x\" is not a whole number",
                                                   "2:9 error choice number 0 is out of range",
                                                   "3:9 error out of range"};
    // "#branch 1 a z" has 13 characters, so the missing fifth field is reported at column 14.
    QTest::newRow("no last field") << QByteArray("#branch 1 a z\n## z\n#end\n")
                                   << QStringList{"1:14 error \"#branch\" needs a last field"};
    QTest::newRow("pictures") << QByteArray("#back missing.png\n#putChar bad.png L\n#back good.png\nx\n#end\n")
                              << QStringList{"1:7 error picture \"missing.png\" is not in the working directory",
                                             "2:10 error picture \"bad.png\" is not a picture Velmora reads"};
    // The toolkit's readers would show these, wrong, without a word.
    QTest::newRow("damaged pictures")
        << QByteArray("#back cut.gif\n#putChar over.pgm L\nx\n#end\n")
        << QStringList{"1:7 error picture \"cut.gif\" is a damaged GIF file (its pixel data stops after 100 of its 200",
                       "2:10 error picture \"over.pgm\" is a damaged PGM file (it holds a sample of 150"};
    // The loop is reported on the jump that closes it, not on the label. The jump then counts as a
    // failing line and the walk goes on below it, which is why the end of the script is reported
    // as well.
    QTest::newRow("loop of command lines")
        << QByteArray("a\n## top\n#back good.png\n# note\n#jump top\n")
        << QStringList{"5:1 error the script loops back to \"## top\" without a line that waits",
                       "6:1 error the script ends here without \"#end\""};
    // The choice ends in "more", so the step does not stop at it and comes to the jump without
    // waiting. A choice line alone does not break a loop.
    QTest::newRow("loop through an unread choice")
        << QByteArray("## top\n#branch 1 a top more\n#jump top\n")
        << QStringList{"3:1 error loops back to \"## top\""};
    // A line that fails ends its step, so the player stops there on each round and the loop can be
    // left. The picture's error is the whole answer.
    QTest::newRow("loop broken by a failing line")
        << QByteArray("## top\n#back missing.png\n#jump top\n")
        << QStringList{"2 error picture \"missing.png\" is not in the working directory"};
    QTest::newRow("unreached loop") << QByteArray("#end\n## top\n#jump top\n")
                                    << QStringList{"3 warning no path from the top"};
    QTest::newRow("choice numbers skip")
        << QByteArray("#branch 1 a x more\n#branch 3 b y n\n## x\n#end\n## y\n#end\n")
        << QStringList{"2:9 error choice 3 has no label: its group has 2", "6 warning no path from the top"};
    QTest::newRow("choice number twice")
        << QByteArray("#branch 1 a x more\n#branch 1 b y n\n## x\n#end\n## y\n#end\n")
        << QStringList{"2:9 warning already given on line 1 of this group, so this button lies over that one",
                       "6 warning no path from the top"};
    QTest::newRow("choice number twice below other lines")
        << QByteArray("a\n#branch 1 a x more\n#branch 1 b y n\n## x\n#end\n## y\n#end\n")
        << QStringList{"3:9 warning choice number 1 is already given on line 2 of this group, so",
                       "7 warning no path from the top"};
    QTest::newRow("choice numbers out of order")
        << QByteArray("a\n#branch 2 b x more\n#branch 1 a y n\n## x\n#end\n## y\n#end\n")
        << QStringList{"2:9 warning out of order: choice 2 leads to the label on line 3 (\"y\"), not to \"x\"",
                       "3:9 warning choice 1 leads to the label on line 2 (\"x\"), not to \"y\""};
    // The numbers are swapped as above, but both lines name x. The player ends up in the right
    // place whichever is pressed, so there is nothing to warn about.
    QTest::newRow("choice numbers out of order to one label")
        << QByteArray("a\n#branch 2 b x more\n#branch 1 a x n\n## x\n#end\n") << QStringList{};
    // The text after an open group is the question shown with its choices. Choice 1 leads on to x,
    // so the walk does not continue below the question, and the missing "#end" there is no
    // finding. Compare the next row, whose choice leads nowhere.
    QTest::newRow("question below the choices")
        << QByteArray("#jump q\n## x\n#end\n## q\n#branch 1 a x more\n質問\n") << QStringList{};
    QTest::newRow("question below a choice that leads nowhere")
        << QByteArray("#branch 1 a nowhere more\n質問\n")
        << QStringList{"1 warning no label line is \"## nowhere\"", "3:1 error without \"#end\""};
    QTest::newRow("question reached by a jump below the choices")
        << QByteArray("#branch 1 a x more\n#jump q\n## x\n#end\n## q\n質問\n\n#end\n")
        << QStringList{"8:1 warning no path from the top reaches this line"};
    QTest::newRow("question reached by a jump below a choice that leads nowhere")
        << QByteArray("#branch 1 a nowhere more\n#jump q\n## q\n質問\n\n#end\n")
        << QStringList{"1 warning no label line is \"## nowhere\"", "5:1 error empty line"};
    QTest::newRow("group across a jump")
        << QByteArray("#branch 1 a x more\n#jump q\n## x\nx\n#end\n## y\ny\n#end\n## q\n#branch 2 b y n\n")
        << QStringList{};
    QTest::newRow("group closed after a jump")
        << QByteArray("#branch 2 a x more\n#jump q\n## x\n#end\n## q\n#back good.png\n質問\n")
        << QStringList{"1:9 error choice 2 has no label: its group has 1", "4 warning no path from the top",
                       "8:1 error the script ends here without \"#end\""};
    // A jump to a missing label is passed over, so the group goes on with the next line. Choice 2
    // is then valid and both labels are reached; the jump's own warning remains.
    QTest::newRow("group across a jump to a missing label")
        << QByteArray("#branch 1 a x more\n#jump nowhere\n#branch 2 b y n\n## x\n#end\n## y\n#end\n")
        << QStringList{"2:7 warning no label line is \"## nowhere\""};
    QTest::newRow("groups apart") << QByteArray("#branch 1 a x n\n## x\n#branch 1 b y n\n## y\n#end\n")
                                  << QStringList{};

    // Warnings: what the player passes over in silence.
    QTest::newRow("keyword near one of the five")
        << QByteArray("#putchar good.png L\n#jmup x\n#Back good.png\n#brnch 1 a b n\n#End\n#ed\nx\n#end\n")
        << QStringList{"1:1 warning did you mean #putChar?", "2:1 warning did you mean #jump?",
                       "3:1 warning did you mean #back?", "4:1 warning did you mean #branch?",
                       "5:1 warning did you mean #end?", "6:1 warning did you mean #end?"};
    // A plain space separates fields and these three characters do not, so the whole run is one
    // unknown keyword. The finding names the character, since the line looks correct on screen.
    QTest::newRow("keyword run into its next field")
        << QByteArray("#putChar\xE3\x80\x80good.png L\n#jump\tx\n#back\xC2\xA0good.png\nx\n#end\n")
        << QStringList{"1:1 warning \"#putChar\" is followed by an ideographic space, which does not separate fields",
                       "2:1 warning \"#jump\" is followed by a tab", "3:1 warning \"#back\" is followed by U+00A0"};
    QTest::newRow("full-width number sign")
        << QByteArray("\xEF\xBC\x83jump x\n\xE3\x80\x80\xEF\xBC\x83" "End\n\xEF\xBC\x83\xE6\xB3\xA8\n#end\n")
        << QStringList{"1:1 warning \"＃jump\" starts with a full-width \"＃\", so the line is shown as text; did "
                       "you mean #jump?",
                       "2:2 warning did you mean #end?"};
    // The three names fail in different ways: "nowhere" is near no label, "Finale" differs from
    // "finale" by case and gets the hint, and the third holds a line break.
    QTest::newRow("missing labels")
        << QByteArray("#jump nowhere\n#jump Finale\n#jump fin\\nale\na\n## finale\n#end\n")
        << QStringList{"1:7 warning no label line is \"## nowhere\", so this jump is passed over",
                       "2:7 warning did you mean \"## finale\"?", "3:7 warning no label line"};
    // "abcx" is one edit from both labels: a changed character gives "abcd" and a removed one
    // gives "abc". With equal distances the first in the script wins, so swapping the two label
    // lines would change the hint.
    QTest::newRow("nearest label, the first of two as near")
        << QByteArray("a\n#jump abcx\n## abcd\n## abc\n#end\n")
        << QStringList{"2:7 warning did you mean \"## abcd\"?"};
    // The label looks exactly like the name that misses it. A hint that merely quoted it would
    // seem to suggest the same word, so the invisible character is spelt out with its code point
    // and name, at the place where it stands.
    QTest::newRow("near label differing by invisible characters")
        << QByteArray("#jump top\n#jump end\n## top\xE2\x80\x8B\n## \xE2\x81\xA0" "end\n#end\n")
        << QStringList{"1:7 warning did you mean \"## top\" followed by U+200B ZERO WIDTH SPACE?",
                       "2:7 warning did you mean \"## \" followed by U+2060 WORD JOINER followed by \"end\"?"};
    QTest::newRow("missing name with an invisible character")
        << QByteArray("#jump top\xE2\x80\x8E\n## top\n#end\n")
        << QStringList{"1:7 warning did you mean \"## top\", without U+200E LEFT-TO-RIGHT MARK?"};
    QTest::newRow("missing name with two invisible characters")
        << QByteArray("#jump chap\xE2\x80\x8Eter\xE2\x80\x8B\n## chapter\n#end\n")
        << QStringList{"1:7 warning did you mean \"## chapter\", without U+200E LEFT-TO-RIGHT MARK and U+200B ZERO WIDTH "
                       "SPACE?"};
    QTest::newRow("keyword with an invisible character")
        << QByteArray("#jump\xC2\xAD x\n## x\n#end\n")
        << QStringList{"1:1 warning did you mean #jump, without U+00AD SOFT HYPHEN?"};
    // Fields end at a plain space, so the ideographic space stays part of the label's name. The
    // column is 14 because columns in a finding count characters: "#branch 1 " has 10, "はい" 2 and
    // the space 1. The program turns this into display columns or bytes when it prints.
    QTest::newRow("label with an ideographic space")
        << QByteArray("#branch 1 はい yes\xE3\x80\x80 n\n## yes\n#end\n")
        << QStringList{"1:14 warning differs from it only in white space (field 4 of \"#branch\" is not trimmed)"};
    QTest::newRow("label forms") << QByteArray("##name\n##  name\n ##\tname\na\n#end\n")
                                 << QStringList{"1:1 warning \"##name\" is not a label line",
                                                "2:1 warning no jump can reach", "3:2 warning is not a label"};
    // A choice takes its label field as it is split, so a name that starts with
    // a tab or an ideographic space is reached by a choice (a jump trims it).
    QTest::newRow("label starting with white space that a choice reaches")
        << QByteArray("#branch 1 a \tx more\n#branch 2 b \xE3\x80\x80y n\n## \tx\n#end\n## \xE3\x80\x80y\n#end\n")
        << QStringList{};
    // The name on the label line keeps its tab while the jump's field loses it, so the two cannot
    // meet. The jump is passed over, the text plays on to the first "#end", and the last line is
    // unreached.
    QTest::newRow("label starting with a tab that a jump trims")
        << QByteArray("#jump \tx\na\n#end\n## \tx\n#end\n")
        << QStringList{"1:8 warning \"## \tx\" differs from it only in white space", "5 warning no path from the top"};
    QTest::newRow("label holding a line break") << QByteArray("## a\\nb\n## c\\n\nx\n#end\n")
                                                << QStringList{"1:1 warning no jump can reach",
                                                               "2:1 warning no jump can reach"};
    QTest::newRow("shadowed label") << QByteArray("## a\nx\n## a\n#end\n")
                                    << QStringList{"3:1 warning label \"a\" is already on line 1"};
    QTest::newRow("unreached lines")
        << QByteArray("a\n#jump b\nlost\n\n#back good.png\n## b\n#end\n# after\n")
        << QStringList{"3:1 warning no path from the top reaches this line, nor the 2 lines after it"};
    QTest::newRow("unreached lines up to blank lines at the end")
        << QByteArray("a\n#end\nlost\n## b\nlost\n#end\n\n\n")
        << QStringList{"3:1 warning no path from the top reaches this line, nor the 3 lines after it"};
    // Only a command is spoilt by the mark, since its "#" is no longer the first character. The
    // next row has text on the first line and stays quiet.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF#back good.png\na\n#end\n")
                                     << QStringList{"1:1 warning byte-order mark"};
    QTest::newRow("byte-order mark before text") << QByteArray("\xEF\xBB\xBF" "a\n#end\n") << QStringList{};
    // Slot names are exact: lower case is refused, and so is a longer word that begins with a
    // valid letter. Column 19 comes from 8 characters of keyword, a space, 8 of file name and
    // another space.
    QTest::newRow("slots") << QByteArray("#putChar good.png l\n#putChar good.png C\n#putChar good.png LL\nx\n#end\n")
                           << QStringList{"1:19 warning slot \"l\" is not L, R or C",
                                          "3:19 warning slot \"LL\""};
    // The number sets the button's row on the window. Rows 1 to 3 are clear, 4 to 6 overlap the
    // message box and 7 lies below the window. All seven lead to the same label, so that no other
    // finding mixes in.
    QTest::newRow("choice rows")
        << QByteArray("#branch 1 a z more\n#branch 2 a z more\n#branch 3 a z more\n#branch 4 a z more\n"
                      "#branch 5 a z more\n#branch 6 a z more\n#branch 7 a z n\n## z\n#end\n")
        << QStringList{"4:9 warning choice number 4 puts its button over the message box",
                       "5:9 warning over the message box", "6:9 warning over the message box",
                       "7:9 warning choice number 7 puts its button below the window"};
    // The caption starts at column 11, after "#branch 1 ". The second choice is there as the
    // counterpart: its caption fits and must draw nothing.
    QTest::newRow("caption wider than its button")
        << (QByteArray("#branch 1 ") + long_caption + " z more\n#branch 2 お茶にする z n\n## z\n#end\n")
        << QStringList{"1:11 warning is wider than its button"};
    QTest::newRow("invisible character before a command or label")
        << QByteArray("a\n\xE2\x80\x8B#back good.png\n\xE2\x81\xA0## top\n\xE3\x80\x80\xEF\xBB\xBF#end\n"
                      "\xE2\x80\x8B\xE3\x81\x82\n#end\n")
        << QStringList{"2:1 warning U+200B, stands before the \"#\", which makes this command a text line",
                       "3:1 warning U+2060, stands before the \"#\", which makes this label line a text line",
                       "4:2 warning U+FEFF"};
    QTest::newRow("label name with a space or a comment")
        << QByteArray("## my label\n## top # start\n## fine  \na\n#end\n")
        << QStringList{"1:1 warning \"## my label\" is a label that no jump can reach: its name holds a space",
                       "2:1 warning no jump can reach: \"# start\" is part of its name"};
    // Whatever is not exactly "n" makes the step read on, which is right for words such as "more"
    // or "Nope" and is left alone. Warned about are the near misses: another case, the full-width
    // letter and white space stuck to the "n". The questions close the groups, since none of the
    // last fields does.
    QTest::newRow("last field of #branch like n")
        << QByteArray("#branch 1 a z N\n#branch 2 b z \xEF\xBD\x8E\n#branch 3 c z \xE3\x80\x80n\n質問\n## z\n"
                      "#branch 1 d y n\xE3\x80\x80 more\n#branch 2 e y Nope\n質問\n## y\n#end\n")
        << QStringList{"1:15 warning the last field \"N\" is not \"n\", so the step reads on",
                       "2:15 warning the last field \"ｎ\"", "3:15 warning the last field \"　n\"",
                       "6:15 warning the last field \"n　\""};
    // Two lines fit in a 60-pixel row and three do not, so the first choice is reported and the
    // second is its counterpart.
    QTest::newRow("caption taller than its row")
        << QByteArray("#branch 1 一\\n二\\n三 z more\n#branch 2 一\\n二 z n\n## z\n#end\n")
        << QStringList{"1:11 warning makes its button taller than the 60-pixel rows"};
    // The line and paragraph separators break a line as "\n" does.
    QTest::newRow("separators in text and captions")
        << QByteArray("一\xE2\x80\xA8二\xE2\x80\xA9三\xE2\x80\xA8四\xE2\x80\xA9五\n"
                      "一\xE2\x80\xA8二\xE2\x80\xA9三\xE2\x80\xA8四\xE2\x80\xA9五\xE2\x80\xA9六\n"
                      "#branch 1 一\xE2\x80\xA9二\xE2\x80\xA9三 z more\n"
                      "#branch 2 一\xE2\x80\xA8二 z n\n## z\n#end\n")
        << QStringList{"2:1 warning needs more than the message box's five lines",
                       "3:11 warning makes its button taller than the 60-pixel rows"};
    // The two lines overflow in different ways: the first by wrapping, the second by its written
    // line breaks alone, with six very short lines. "text that fits" above has the same form with
    // five.
    QTest::newRow("text past the box")
        << (long_text + "\n一\\n二\\n三\\n四\\n五\\n六\n#end\n")
        << QStringList{"1:1 warning needs more than the message box's five lines",
                       "2:1 warning needs more than the message box's five lines"};
}

// Checks the script twice, in English and in Japanese. The English findings are compared with the
// rows; the Japanese ones are compared with the English, so the rows need no translations.
void tst_checker::findings()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, expected);
    fixtures::play_folder folder;
    write_pictures(folder);

    const auto found = velmora::check_script(script_of(script), velmora::player_tools(*text_, *captions_));
    // The sizes are compared first because the loop below uses one index for both lists. The
    // message prints all findings, as a single missing or extra one shifts the rest.
    QVERIFY2(found.size() == size_t(expected.size()), qPrintable(QStringLiteral("found:") + listing(found)));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QVERIFY2(expected_finding::parse(expected[i]).matches(found[size_t(i)]),
                 qPrintable(QStringLiteral("expected %1; found:").arg(expected[i]) + listing(found)));
    }

    // In Japanese: the same places, severities and fixes; only the texts differ.
    velmora::use_language(QStringLiteral("ja"));
    const auto in_japanese = velmora::check_script(script_of(script), velmora::player_tools(*text_, *captions_));
    // English comes back before the comparisons, not after them: QVERIFY2 returns from the slot on
    // a failure, and the rows that follow would otherwise run in Japanese.
    velmora::use_language(QStringLiteral("en"));
    QVERIFY2(in_japanese.size() == found.size(), qPrintable(QStringLiteral("found:") + listing(in_japanese)));
    for (size_t i = 0; i < found.size(); ++i) {
        const finding& en = found[i];
        const finding& ja = in_japanese[i];
        const QString both = listing({en, ja});
        // The fix is script text, such as a keyword or a label, so it must not be translated. An
        // editor would put a translated one into the script.
        QVERIFY2(ja.line == en.line && ja.column == en.column && ja.kind == en.kind && ja.fix == en.fix,
                 qPrintable(both));
        QVERIFY2(ja.text != en.text && holds_japanese(ja.text), qPrintable(both));
    }
}

// Lines that fit by the sum of their characters are not laid out; the answer
// must still be the one the message box's own wrapping gives.
void tst_checker::text_measure_agrees_with_wrapping()
{
    // Expected values are computed with the font the measure was built from in initTestCase. With
    // another font the two sides would disagree on lines near the edge.
    const QFont font = QApplication::font();
    // The pieces are chosen so that the width of a text differs from the sum of its characters or
    // its breaks are unusual: kerned pairs ("AVAV To."), possible ligatures ("office"), tabs,
    // combining marks, joined Arabic letters, spaces before punctuation and an emoji built with
    // joiners. A measure that adds up widths is most likely to go wrong on these.
    const QString pieces[] = {QStringLiteral("あ"),          QStringLiteral("W"),
                              QStringLiteral("i"),           QStringLiteral("漢字 かな "),
                              QStringLiteral("ー"),          QStringLiteral("long "),
                              QStringLiteral("AVAV To. "),   QStringLiteral("office "),
                              QStringLiteral("x\t"),         QStringLiteral("あ　"),
                              QStringLiteral("e\u0301"),     QStringLiteral("か\u3099"),
                              QStringLiteral("ب"),           QStringLiteral("سلام "),
                              QStringLiteral("mot ! "),      QStringLiteral("「あ 」"),
                              QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7")};
    int overflowing = 0;
    for (const QString& piece : pieces) {
        // Lengths from 1 to 400 in steps of 3 take each piece from a single line to well past the
        // box, crossing the limit on the way. With 17 pieces and three texts for each of 134
        // lengths, this makes 6,834 comparisons.
        for (int count = 1; count <= 400; count += 3) {
            // The part is a fifth of the length plus one, so that texts of two and three written
            // lines also come near the limit. At 100 repeats, for example, each part has 21.
            const QString part = piece.repeated(count / 5 + 1);
            for (const QString& text : {piece.repeated(count), part + QStringLiteral("\\n") + part,
                                        part + QChar(0x2029) + part + QChar(0x2028) + part}) {
                const QByteArray bytes = text.toUtf8();
                // The reference answer is the message box's own wrapping. One line more than the
                // box has rows is enough to tell an overflow, so the wrapping is not asked for the
                // rest of a long text.
                const bool expected = velmora::wrap_lines(velmora::decode_text(bytes.toStdString()), font,
                                                          velmora::message_box_wrap_width(font),
                                                          velmora::message_box::rows + 1)
                                          .size()
                    > velmora::message_box::rows;
                overflowing += expected;
                QVERIFY2(text_->overflows(std::string_view(bytes.constData(), size_t(bytes.size()))) == expected,
                         qPrintable(text));
            }
        }
    }
    // Guards the test itself: if no text overflowed, a measure that always answers "fits" would
    // pass all the comparisons above.
    QVERIFY(overflowing > 0);
}

// Counts how often the checker asks for a picture, by putting a recording function in front of the
// real one. Each name stands twice in the script and must be asked for once, while the result
// still applies to each line that uses it.
void tst_checker::each_picture_decoded_once()
{
    fixtures::play_folder folder;
    write_pictures(folder);
    QStringList asked;
    velmora::check_tools tools = velmora::player_tools(*text_, *captions_);
    // The original function is copied out before it is replaced. The recorder calls this copy;
    // calling through `tools` would call itself.
    const auto decode = tools.picture_fault;
    tools.picture_fault = [&](const QString& name) {
        asked.append(name);
        return decode(name);
    };
    const auto found = velmora::check_script(
        script_of("#back bad.png\n#putChar good.png L\n#back bad.png\n#putChar good.png R\nx\n#end\n"), tools);
    // The order is that of the first use in the script, so this comparison checks the order as
    // well as the count.
    QCOMPARE(asked, (QStringList{"bad.png", "good.png"}));
    // Each line that names the bad picture fails in play, so each is an error.
    QCOMPARE(found.size(), size_t(2));
    // The finding is repeated from the one answer kept for bad.png, on both lines that name it.
    QCOMPARE(found[0].line, 1);
    QCOMPARE(found[1].line, 3);
}

void tst_checker::names_found_only_where_case_is_ignored_data()
{
    // The rows describe files on disk and a name in the script. The part with an empty `found`
    // matters as much as the rest: there the name matches exactly, or nothing matches even without
    // case, and a warning would be a false alarm.
    QTest::addColumn<QStringList>("files"); // made in the folder, "pics/" ones in a folder of theirs
    QTest::addColumn<QString>("named");     // by #back
    QTest::addColumn<QString>("found");     // the file's own name in the warning; empty: no warning

    // Names that find their file exactly, as every system finds it.
    QTest::newRow("plain") << QStringList{"bg.png"} << "bg.png" << "";
    QTest::newRow("upper case file") << QStringList{"BG.PNG"} << "BG.PNG" << "";
    QTest::newRow("no extension, Japanese") << QStringList{"背景"} << "背景" << "";
    QTest::newRow("accented") << QStringList{"Été.png"} << "Été.png" << "";
    // The dot at the start belongs to the name. The comparison drops dots at the end only, and
    // this row and the next would fail if it dropped others.
    QTest::newRow("hidden") << QStringList{".bg.png"} << ".bg.png" << "";
    QTest::newRow("dots inside") << QStringList{"v1.0.bg.png"} << "v1.0.bg.png" << "";
    QTest::newRow("in a folder") << QStringList{"pics/bg.png"} << "pics/bg.png" << "";
    QTest::newRow("dot folder") << QStringList{"bg.png"} << "./bg.png" << "";
    // The path passes through a folder and back. It must be followed step by step to the outer
    // bg.png, not compared as a string with the names in the folder.
    QTest::newRow("up and back") << QStringList{"pics/bg.png", "bg.png"} << "pics/../bg.png" << "";
    QTest::newRow("missing") << QStringList{"other.png"} << "bg.png" << "";
#ifndef Q_OS_WIN
    // Windows cannot make these files: the name's last dot is dropped, names
    // differing in case are one, and a colon is no name's.
    QTest::newRow("a file ending in a dot") << QStringList{"bg.png."} << "bg.png." << "";
    // Both spellings exist and the name matches one of them exactly, so the other is no reason for
    // a warning.
    QTest::newRow("two files by case") << QStringList{"bg.png", "BG.png"} << "BG.png" << "";
    QTest::newRow("colon first") << QStringList{":bg.png"} << ":bg.png" << "";
#else
    // A backslash parts a name on Windows as a slash does.
    QTest::newRow("backslash folder") << QStringList{"pics/bg.png"} << "pics\\bg.png" << "";
#endif
    // (A space ends a field, so no name ends in one.)

    // Names that find their file only where names ignore case and trailing dots and spaces.
    QTest::newRow("other case") << QStringList{"bg.png"} << "BG.PNG" << "bg.png";
    // Ignoring case must work beyond ASCII: "É" and "é" differ in their bytes but are one letter
    // here.
    QTest::newRow("other case, accented") << QStringList{"été.png"} << "ÉTÉ.png" << "été.png";
    QTest::newRow("trailing dot") << QStringList{"bg.png"} << "bg.png." << "bg.png";
    QTest::newRow("trailing dots") << QStringList{"bg.png"} << "bg.png..." << "bg.png";
    // The folder's name is compared as the file's is, and the warning gives the whole path as it
    // is spelt on disk, so that the fix can replace the field.
    QTest::newRow("folder of another case") << QStringList{"pics/bg.png"} << "Pics/bg.png" << "pics/bg.png";
    // Here the folder has another case and a trailing dot, and the file another case. One warning
    // with one corrected path must cover all three.
    QTest::newRow("both") << QStringList{"pics/bg.png"} << "PICS./Bg.png" << "pics/bg.png";
#ifdef Q_OS_WIN
    QTest::newRow("backslash folder of another case") << QStringList{"pics/bg.png"} << "Pics\\bg.png"
                                                      << "pics/bg.png";
#endif
}

// The player finds these on Windows and misses them elsewhere: the checker
// says so on every system, and names the file as it is spelt.
void tst_checker::names_found_only_where_case_is_ignored()
{
    QFETCH(QStringList, files);
    QFETCH(QString, named);
    QFETCH(QString, found);
    fixtures::play_folder folder;
    for (const QString& file : files) {
        // Not QDir::filePath, which takes ":bg.png" for a resource.
        const QString path = folder.path() + QLatin1Char('/') + file;
        // Rows may name a file in a folder that does not exist yet, so the folders on the way are
        // made first. The path is put together by hand for the reason above, and the same path
        // serves both steps.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile picture(path);
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write(picture_writer::png(fixtures::solid(4, 4, Qt::red)));
    }
    // The same name is tried in both commands that take a picture. "%1" marks the field, so its
    // position in the pattern also gives the expected column: 7 for #back and 10 for #putChar.
    for (const QString& line : {QStringLiteral("#back %1"), QStringLiteral("#putChar %1 L")}) {
        const QByteArray script = line.arg(named).toUtf8() + "\n#end\n";
        const auto findings = velmora::check_script(script_of(script), velmora::player_tools(*text_, *captions_));
        // (A backslash has a warning of its own, below.)
        QStringList warnings;
        // Errors are left aside, because a name in another case is also a missing picture on
        // systems that respect case and a found one on those that do not. The warning must be the
        // same on both.
        for (const finding& f : findings) {
            if (f.kind == severity::warning && !f.text.contains(QLatin1String("backslash")))
                warnings.append(f.text);
        }
        // No warning is the whole expectation here; errors may still be there, as for the missing
        // file. `continue` goes on to the second command.
        if (found.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(listing(findings)));
            continue;
        }
        QVERIFY2(warnings.size() == 1, qPrintable(listing(findings)));
        QCOMPARE(warnings[0], QStringLiteral("picture \"%1\" finds the file \"%2\" only where file names ignore case "
                                             "and trailing dots and spaces (as on Windows), and elsewhere none: "
                                             "name it \"%2\"")
                                  .arg(named, found));
        // The finding at the front exists, since one warning has just been counted. It must point
        // at the picture field and carry the file's own name as the replacement.
        QCOMPARE(findings.front().column, line.indexOf(QLatin1Char('%')) + 1);
        QCOMPARE(findings.front().fix, found); // the quick fix in an editor
    }
}

void tst_checker::names_that_play_on_one_system_data()
{
    // The warning is compared as a whole sentence, unlike in findings_data, since the rows differ
    // in just those words: which Windows versions are affected and which part of the path is taken
    // for a device.
    QTest::addColumn<QString>("named");  // by #back and #putChar
    QTest::addColumn<QString>("file");   // made in the folder; empty: none
    QTest::addColumn<QString>("warning"); // the one warning about the name; empty: none
    QTest::addColumn<QString>("fix");

    // With an extension, only Windows 11 opens the file.
    const auto device = [](const char* name, const char* part, const char* device) {
        // `part` is the piece of the path that is taken for the device, which need not be the
        // whole name: "con" in "con/bg.png", "prn.png" in "pics/prn.png".
        const QString whole = QString::fromUtf8(part);
        // Trailing dots are not an extension. "aux.." holds a dot but ends in two, so it counts as
        // bare and gets the sentence for every Windows version; "aux.png" gets the one for Windows
        // 10 and earlier.
        const bool bare = !whole.contains(QLatin1Char('.')) || whole.endsWith(QLatin1String(".."));
        return (bare ? QStringLiteral("picture \"%1\" cannot be opened on Windows, which takes \"%2\" for the device "
                                      "%3 in every folder; give the file another name")
                     : QStringLiteral("picture \"%1\" cannot be opened on Windows 10 and earlier, which take \"%2\" "
                                      "for the device %3 whatever its extension; give the file another name"))
            .arg(QString::fromUtf8(name), whole, QString::fromUtf8(device));
    };
    // Names that Windows takes for its devices, in every folder.
    QTest::newRow("aux.png, no such file") << "aux.png" << "" << device("aux.png", "aux.png", "AUX") << "";
#ifndef Q_OS_WIN
    // Files that Windows cannot make.
    QTest::newRow("aux.png, a file made elsewhere") << "aux.png" << "aux.png" << device("aux.png", "aux.png", "AUX")
                                                    << "";
#endif
    // The device is given in capitals whatever the script's spelling, while the name is quoted as
    // written. Most of these rows make no file, so a missing picture is reported as an error too,
    // and the test looks at warnings alone.
    QTest::newRow("CON.gif") << "CON.gif" << "" << device("CON.gif", "CON.gif", "CON") << "";
    QTest::newRow("nul.png") << "nul.png" << "" << device("nul.png", "nul.png", "NUL") << "";
    QTest::newRow("Prn, no extension") << "Prn" << "" << device("Prn", "Prn", "PRN") << "";
    QTest::newRow("COM1.png") << "COM1.png" << "" << device("COM1.png", "COM1.png", "COM1") << "";
    QTest::newRow("com9") << "com9" << "" << device("com9", "com9", "COM9") << "";
    QTest::newRow("lpt1.ppm") << "lpt1.ppm" << "" << device("lpt1.ppm", "lpt1.ppm", "LPT1") << "";
    // The superscript digits ¹, ² and ³ count as digits in these device names. "com⁴.png", in the
    // list of ordinary names below, shows that the others do not.
    QTest::newRow("a superscript digit") << "com².png" << "" << device("com².png", "com².png", "COM²") << "";
    QTest::newRow("LPT³") << "LPT³.gif" << "" << device("LPT³.gif", "LPT³.gif", "LPT³") << "";
    // The name is cut at its first dot, not its last: "nul.tar.gz" is the device NUL although
    // "nul.tar" would be no device.
    QTest::newRow("two extensions") << "nul.tar.gz" << "" << device("nul.tar.gz", "nul.tar.gz", "NUL") << "";
    QTest::newRow("trailing dots") << "aux.." << "" << device("aux..", "aux..", "AUX") << "";
    QTest::newRow("the console's input") << "CONIN$.png" << "" << device("CONIN$.png", "CONIN$.png", "CONIN$") << "";
    QTest::newRow("the console's output") << "conout$" << "" << device("conout$", "conout$", "CONOUT$") << "";
    // A folder can be the device as well. It has no extension here, so the sentence is the one for
    // every Windows version although the file's own name is ordinary.
    QTest::newRow("a folder") << "con/bg.png" << "" << device("con/bg.png", "con", "CON") << "";
    QTest::newRow("in a folder") << "pics/prn.png" << "" << device("pics/prn.png", "prn.png", "PRN") << "";
#ifndef Q_OS_WIN
    // A file that differs only in case is a device's name too: no fix leads to it.
    QTest::newRow("another case of a device file") << "AUX.PNG" << "aux.png" << device("AUX.PNG", "AUX.PNG", "AUX")
                                                   << "";
#endif

    // A backslash parts a name into folders only on Windows.
    const auto backslash = [](const char* name, const char* portable) {
        // The sentence carries the portable spelling, and in the rows without a line break the fix
        // is that same spelling.
        return QStringLiteral("picture \"%1\" reads a folder only on Windows, where a backslash parts a name, and "
                              "elsewhere names one file; write \"%2\", as \"/\" parts it on every system")
            .arg(QString::fromUtf8(name), QString::fromUtf8(portable));
    };
    QTest::newRow("a backslash") << "pics\\bg.png" << "" << backslash("pics\\bg.png", "pics/bg.png") << "pics/bg.png";
    QTest::newRow("backslashes, Japanese")
        << "絵\\背景\\夕方.png" << "" << backslash("絵\\背景\\夕方.png", "絵/背景/夕方.png") << "絵/背景/夕方.png";
    // The name holds a line break after the backslash. The sentence still shows the portable name,
    // but no fix is offered, so the last column is empty.
    QTest::newRow("a backslash beside a line break")
        << "a\\\nb.png" << "" << backslash("a\\\nb.png", "a/\nb.png") << "";

    // Names that every system opens alike.
    for (const char* name : {"auxiliary.png", "con_1.png", "com10.png", "com0.png", "lpt0.png", "com.png", "null.png",
                             "annul.png", "console.png", "conin.png", "CONIN$x.png", "com⁴.png", "nul_.gif",
                             "背景.png", "pics/aux_room.png", "aux_pics/bg.png", ".nul", "bg.con.png"})
        QTest::newRow(name) << QString::fromUtf8(name) << "" << "" << "";
    // The counterpart of the row with AUX.PNG: the name resembles a device's but is none, so the
    // usual warning about case applies and leads to the file with a fix.
    QTest::newRow("a file in another case, ordinary") << "Con_1.png" << "con_1.png"
                                                      << "picture \"Con_1.png\" finds the file \"con_1.png\" only "
                                                         "where file names ignore case and trailing dots and spaces (as "
                                                         "on Windows), and elsewhere none: name it \"con_1.png\""
                                                      << "con_1.png";
}

// Said on every system, so that a script written on one plays on the other.
void tst_checker::names_that_play_on_one_system()
{
    QFETCH(QString, named);
    QFETCH(QString, file);
    QFETCH(QString, warning);
    QFETCH(QString, fix);
    fixtures::play_folder folder;
    // An empty `file` leaves the folder without the picture. The name is judged by its spelling,
    // so the warnings must come without a file as well.
    if (!file.isEmpty())
        folder.write(file, picture_writer::png(fixtures::solid(4, 4, Qt::red)));
    QString raw = named;
    // A line break cannot stand in a script line as it is; it is written as the two characters
    // "\n" there. The findings show the decoded name, which is why `named` itself stays unchanged
    // for the comparison.
    raw.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    for (const QString& line : {QStringLiteral("#back %1"), QStringLiteral("#putChar %1 L")}) {
        const auto findings = velmora::check_script(script_of(line.arg(raw).toUtf8() + "\n#end\n"),
                                                    velmora::player_tools(*text_, *captions_));
        // The finding is kept whole, as its column and fix are compared along with its text.
        // Errors for pictures that are not there are left out.
        std::vector<finding> warnings;
        std::copy_if(findings.begin(), findings.end(), std::back_inserter(warnings),
                     [](const finding& f) { return f.kind == severity::warning; });
        if (warning.isEmpty()) {
            QVERIFY2(warnings.empty(), qPrintable(listing(findings)));
            continue;
        }
        QVERIFY2(warnings.size() == 1, qPrintable(listing(findings)));
        QCOMPARE(warnings[0].text, warning);
        QCOMPARE(warnings[0].column, line.indexOf(QLatin1Char('%')) + 1);
        QCOMPARE(warnings[0].fix, fix); // the editor's quick fix
    }
}

// One script for each kind of failure that the player reports, each arranged so that exactly one
// report comes within four steps. The text of the report is not written here: the player's own
// words are what the checker is measured against.
void tst_checker::same_words_as_the_player_data()
{
    QTest::addColumn<QByteArray>("script");

    QTest::newRow("#back without a name") << QByteArray("#back\n#end\n");
    QTest::newRow("#putChar without a slot") << QByteArray("#putChar good.png\n#end\n");
    QTest::newRow("#jump without a name") << QByteArray("#jump\n#end\n");
    QTest::newRow("#branch without a label") << QByteArray("#branch 1 a\n#end\n");
    QTest::newRow("#branch without a mark") << QByteArray("#branch 1 a z\n## z\n#end\n");
    QTest::newRow("malformed number") << QByteArray("#branch 1x a z n\n## z\n#end\n");
    QTest::newRow("number out of range") << QByteArray("#branch -2 a z n\n## z\n#end\n");
    // The name holds a line break, which both sides must show in its escaped form for the report
    // to stay on one line.
    QTest::newRow("missing picture") << QByteArray("#back missing\\n.png\n#end\n");
    QTest::newRow("not a picture") << QByteArray("#putChar bad.png R\n#end\n");
    QTest::newRow("empty line") << QByteArray("#back good.png\n \t\n#end\n");
    // The text line takes the first step, and the report comes at the second, when the player goes
    // past the last line.
    QTest::newRow("runs off the end") << QByteArray("a\n");
    QTest::newRow("loop") << QByteArray("## top\n#putChar good.png L\n#jump top\n");
    // The number is valid in itself but the group has one choice. The failure appears when the
    // button is clicked, so the loop below must click and not merely step on.
    QTest::newRow("choice without a label") << QByteArray("#branch 2 a z n\n## z\n#end\n");
}

// Plays the script until the player reports something, checks the same script, and looks for the
// player's line among the checker's errors. It does so in both languages, as each has texts of its
// own to keep in step.
void tst_checker::same_words_as_the_player()
{
    QFETCH(QByteArray, script);
    fixtures::play_folder folder;
    write_pictures(folder);

    // In each language the player and the checker say the same words.
    for (const char* language : {"en", "ja"}) {
        // Set before the stage and the player are built, so that the report and the findings come
        // from the same language.
        velmora::use_language(QLatin1String(language));
        QStringList reports;
        velmora::stage stage;
        velmora::player player(stage, script_of(script), [&](const QString& line) { reports.append(line); });
        player.start();
        // At most four steps, ending at the first report. A script that reports nothing therefore
        // ends the loop as well and fails the count below instead of running on.
        for (int press = 0; press < 4 && reports.isEmpty(); ++press) {
            // While choices are on view the player waits for one, so the first button is clicked;
            // otherwise the next line is taken. The front entry is tested too, because the list
            // can hold an empty place.
            if (!player.branch().empty() && player.branch().front())
                player.branch().front()->click();
            else
                player.decode_line();
        }
        QCOMPARE(reports.size(), 1);

        const auto found = velmora::check_script(script_of(script), velmora::player_tools(*text_, *captions_));
        QStringList errors;
        // Findings are put in the player's form: file, line, text on one line. The column is left
        // out, as the player's reports have none. The checker may find more errors than the player
        // met, so the report has to be among them and need not be the only one.
        for (const finding& f : found) {
            if (f.kind == severity::error)
                errors.append(QStringLiteral("scenario.txt:%1: %2").arg(f.line).arg(velmora::on_one_line(f.text)));
        }
        velmora::use_language(QStringLiteral("en"));
        QVERIFY2(errors.contains(reports.front()),
                 qPrintable(QStringLiteral("%1: player: %2\nchecker: %3")
                                .arg(QLatin1String(language), reports.front(), errors.join(" | "))));
        // Comparing with a string_view compares the characters; two plain pointers would compare
        // addresses. The section after the first ": " drops the file and line, so the Japanese
        // must be in the message itself.
        if (language == std::string_view("ja"))
            QVERIFY2(holds_japanese(reports.front().section(QStringLiteral(": "), 1)), qPrintable(reports.front()));
    }
}

// The demo is checked through the program, as an author would do it. An empty stdout and status 0
// are not enough by themselves, so the summary on stderr must also say that nothing was found.
void tst_checker::demo_checks_clean()
{
    const check_run run = run_checker({QStringLiteral(VELMORA_DEMO_DIR)});
    QCOMPARE(run.out, QString());
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.contains(QLatin1String("0 errors, 0 warnings")), qPrintable(run.err));
}

void tst_checker::program_output_and_status_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<int>("status");

    QTest::newRow("clean") << QByteArray("#back good.png\na\n#end\n") << QStringList{} << 0;
    // Warnings alone leave the status at 0; one error makes it 1. Scripts that call the checker
    // depend on this difference.
    QTest::newRow("warnings only")
        << QByteArray("#Back good.png\na\n#end\n")
        << QStringList{"play/scenario.txt:1:1: warning: unknown keyword \"#Back\""} << 0;
    // Findings come from different parts of the checker and of different kinds, and must be
    // printed by line. An unsorted list would show here as the warning and the errors out of
    // order.
    QTest::newRow("errors sorted by line")
        << QByteArray("#putchar a L\n#back\n\n#back missing.png\n#end\n")
        << QStringList{"play/scenario.txt:1:1: warning: unknown keyword \"#putchar\" differs from \"#putChar\"",
                       "play/scenario.txt:2:6: error: \"#back\" needs a picture file name: #back NAME",
                       "play/scenario.txt:3:1: error: empty line",
                       "play/scenario.txt:4:7: error: picture \"missing.png\" is not in the working directory"}
        << 1;
    QTest::newRow("line break in a name stays on one line")
        << QByteArray("#back a\\nb.png\n#end\n")
        << QStringList{"play/scenario.txt:1:7: error: picture \"a\\nb.png\""} << 1;
    // The script is untrusted: escape sequences would clear the screen of
    // whoever reads the findings, or hide the ones above.
    QTest::newRow("control characters are shown escaped")
        << QByteArray("#back \x1b[2J\x1b[Hok.png\n#jump a\x1b[1A\x1b[2K\x7f\xc2\x9b\n#end\n")
        << QStringList{"play/scenario.txt:1:7: error: picture \"\\u001b[2J\\u001b[Hok.png\"",
                       "play/scenario.txt:2:7: warning: no label line is \"## a\\u001b[1A\\u001b[2K\\u007f\\u009b\""}
        << 1;
    // Format characters show nothing, or turn the rest of the line round.
    QTest::newRow("format characters are shown escaped")
        << QByteArray("#back good.png\xe2\x80\x8b\n#jump \xe2\x80\xae" "abc\n#end\n")
        << QStringList{"play/scenario.txt:1:7: error: picture \"good.png\\u200b\" is not in the working directory",
                       "play/scenario.txt:2:7: warning: no label line is \"## \\u202eabc\""}
        << 1;
}

void tst_checker::program_output_and_status()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, out);
    QFETCH(int, status);
    // The script lies one folder below the directory the checker runs in. good.png is not in that
    // directory, so the row "clean" passes only if the checker looks for pictures beside the
    // script.
    QTemporaryDir top;
    QVERIFY(QDir(top.path()).mkdir(QStringLiteral("play")));
    const QDir play(top.filePath(QStringLiteral("play")));
    picture_writer::save(picture_writer::png(fixtures::solid(8, 8, Qt::red)), play.filePath("good.png"));
    QFile file(play.filePath(QStringLiteral("scenario.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();

    // Pictures are looked up in the folder given, not where the checker runs.
    const check_run run = run_checker({QStringLiteral("play")}, top.path());
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The number of lines must agree before they are compared by index. It also shows that no
    // finding was broken over two lines, as the script with a line break in a name would do.
    QVERIFY2(lines.size() == out.size(), qPrintable(run.out));
    for (qsizetype i = 0; i < out.size(); ++i)
        QVERIFY2(lines[i].startsWith(out[i]), qPrintable(lines[i]));
    QCOMPARE(run.status, status);
    // The summary uses "error," for one and "errors," for any other count, 0 included, so both
    // forms are accepted.
    QVERIFY2(run.err.contains(QLatin1String("errors,")) || run.err.contains(QLatin1String("error,")),
             qPrintable(run.err));
    // Line breaks are allowed because they end each finding. The rest of the C0 and C1 controls,
    // DEL and the invisible format characters must not get through from the script.
    const auto control = [](char32_t c) {
        return c != U'\n' && (c < 0x20 || (c >= 0x7F && c <= 0x9F) || QChar::category(c) == QChar::Other_Format);
    };
    // Checked as whole code points, since a format character beyond U+FFFF would otherwise appear
    // as two surrogates and not be recognised.
    const QList<uint> characters = run.out.toUcs4();
    QVERIFY2(std::none_of(characters.cbegin(), characters.cend(), control), qPrintable(run.out));

    // Under a Japanese locale: the same places and the words error and
    // warning, which editors match; the texts and the summary in Japanese.
    const check_run ja = run_checker({QStringLiteral("play")}, top.path(), stdout_to::test, japanese_locale);
    const QStringList ja_lines = ja.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(ja.status, status);
    QVERIFY2(ja_lines.size() == lines.size(), qPrintable(ja.out));
    // Matches the part that editors read: path, line, column and severity, up to the space before
    // the text. "play/scenario.txt:1:7: error: " is one such head.
    const QRegularExpression head(QStringLiteral("^[^:]+:\\d+:\\d+: (error|warning): "));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString place = head.match(lines[i]).captured(0);
        // The head must not be empty, because any line starts with an empty string and the
        // comparison would then prove nothing.
        QVERIFY2(!place.isEmpty() && ja_lines[i].startsWith(place), qPrintable(lines[i] + " | " + ja_lines[i]));
        QVERIFY2(holds_japanese(ja_lines[i].mid(place.size())), qPrintable(ja_lines[i]));
    }
    const QList<uint> ja_characters = ja.out.toUcs4();
    QVERIFY2(std::none_of(ja_characters.cbegin(), ja_characters.cend(), control), qPrintable(ja.out));
    // This holds for the clean script as well, where there are no lines to compare and the summary
    // is the sole sign of the language.
    QVERIFY2(ja.err.contains(QStringLiteral("エラー")) && ja.err.contains(QStringLiteral("警告")), qPrintable(ja.err));
}

// A scenario that cannot be read is a finding like any other, on stdout, with
// the summary on stderr.
void tst_checker::program_without_a_scenario()
{
    QTemporaryDir empty;
    // No argument means the working directory, and an empty one gives the finding for a missing
    // file. The place is 1:1 although there is no line, so that editors can read it like the
    // others.
    const check_run run = run_checker({}, empty.path());
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QStringLiteral("scenario.txt:1:1: error: no such file in the working directory\n"));
    QCOMPARE(run.err.trimmed(), QStringLiteral("scenario.txt: 1 error, 0 warnings"));

    // A file that is not UTF-8 gets the player's report, at its line.
    QFile file(QDir(empty.path()).filePath(QStringLiteral("scenario.txt")));
    // From here on the steps build on each other: the same file object is rewritten, removed and
    // replaced by a directory, and the checker is run after each change.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a\n\x82\xA0\n#end\n");
    file.close();
    const check_run bad = run_checker({}, empty.path());
    QCOMPARE(bad.status, 1);
    QVERIFY2(bad.out.startsWith(QLatin1String("scenario.txt:2:1: error: invalid UTF-8 at byte 1 of the line")),
             qPrintable(bad.out));
    // Saved as UTF-16 or Shift-JIS, it says so.
    const std::pair<QByteArray, QString> encodings[] = {
        {QByteArray("\xff\xfe#\0e\0n\0d\0\n\0", 12),
         QStringLiteral("scenario.txt:1:1: error: invalid UTF-8 at byte 1 of the line (0xff); the file is saved as "
                        "UTF-16 LE, by its byte-order mark, and must be saved as UTF-8\n")},
        {QByteArray("#back a.png\n\x82\xb1\x82\xf1\x82\xc9\n#end\n"),
         QStringLiteral("scenario.txt:2:1: error: invalid UTF-8 at byte 1 of the line (0x82 0xb1 0x82); the file seems "
                        "to be saved as Shift-JIS, by its bytes, and must be saved as UTF-8\n")},
    };
    // Truncate matters because the new bytes may be shorter than the old ones, and a left-over
    // tail would be checked too. The UTF-16 bytes hold NULs, so their array is given its length of
    // 12: two bytes of mark and five characters of two bytes.
    for (const auto& [bytes, report] : encodings) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const check_run encoded = run_checker({}, empty.path());
        QCOMPARE(encoded.status, 1);
        QCOMPARE(encoded.out, report);
    }
    // Larger than memory: one finding, the file unread.
    if (fixtures::make_file_beyond_memory(file.fileName())) {
        // Where the system cannot provide such a file the helper returns false and this part is
        // left out without skipping the rest of the slot.
        const check_run huge = run_checker({}, empty.path());
        QCOMPARE(huge.status, 1);
        QCOMPARE(huge.out, QStringLiteral("scenario.txt:1:1: error: the file is %1 bytes, more than this computer's "
                                          "memory can hold\n")
                               .arg(fixtures::beyond_memory_size));
    }
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("a\n\x82\xA0\n#end\n");
    file.close();

    // Given a folder, the finding names the file there.
    const QString folder = QFileInfo(empty.path()).fileName();
    const QString above = QFileInfo(empty.path()).absolutePath();
    // The folder is given with a slash at its end, and the finding must still show a single slash
    // before scenario.txt.
    const check_run named = run_checker({folder + QLatin1Char('/')}, above);
    QCOMPARE(named.status, 1);
    QVERIFY2(named.out.startsWith(folder + QLatin1String("/scenario.txt:2:1: error: invalid UTF-8")),
             qPrintable(named.out));
    QVERIFY(file.remove());
    // The message now ends at "no such file": the words "in the working directory" would be wrong
    // when a folder was named. Comparing the whole output shows that they are gone.
    const check_run gone = run_checker({folder}, above);
    QCOMPARE(gone.status, 1);
    QCOMPARE(gone.out.trimmed(), folder + QLatin1String("/scenario.txt:1:1: error: no such file"));

    // Not a regular file.
    QVERIFY(QDir(empty.path()).mkdir(QStringLiteral("scenario.txt")));
    const check_run directory = run_checker({}, empty.path());
    QCOMPARE(directory.status, 1);
    QCOMPARE(directory.out.trimmed(),
             QStringLiteral("scenario.txt:1:1: error: the file is a directory, not a scenario file"));
    // The finding's own sentence in Japanese, not the player's report with its name taken off.
    const check_run in_japanese = run_checker({}, empty.path(), stdout_to::test, japanese_locale);
    QCOMPARE(in_japanese.out.trimmed(),
             QStringLiteral("scenario.txt:1:1: error: このファイルはフォルダーで、シナリオファイルではない"));
}

void tst_checker::files_not_found_data()
{
    // The words are matched literally in files_not_found, where each selects the steps that build
    // the situation. A new row needs its step there, or it runs as a folder with a script and no
    // picture.
    QTest::addColumn<QString>("make");  // what stands in the way (below)
    QTest::addColumn<QString>("found"); // the one finding, after "play/scenario.txt:"
    QTest::addColumn<QString>("in_japanese"); // all of it in Japanese, where given

    // What the system says of a file it does not give.
    QTest::newRow("a folder that may not be searched")
        << "locked folder" << "1:1: error: cannot be read: Permission denied"
        << "";
    QTest::newRow("a picture in a folder that may not be searched")
        << "locked picture folder" << "1:7: error: picture \"pics/bg.png\" cannot be read: Permission denied"
        << "";
    QTest::newRow("a scenario that is a looping link")
        << "looping scenario" << "1:1: error: the file is a symbolic link that loops back on itself"
        << "1:1: error: このファイルは自分自身に戻る（または多すぎるリンクを経由する）シンボリックリンクで、ファイルが見つからない";
    QTest::newRow("a picture that is a looping link")
        << "looping picture" << "1:7: error: picture \"pics/bg.png\" is a symbolic link that loops back on itself"
        << "1:7: error: 画像「pics/bg.png」は自分自身に戻る（または多すぎるリンクを経由する）シンボリックリンクで、ファイルが見つからない";
    // Files that are simply not there.
    QTest::newRow("no scenario") << "no scenario" << "1:1: error: no such file" << "";
    QTest::newRow("no picture")
        << "no picture" << "1:7: error: picture \"pics/bg.png\" is not in the working directory" << "";
    // This row, the dangling link and the file in place of the folder reach the system in
    // different ways, but all mean that the picture is not there. The author gets the same
    // sentence for each.
    QTest::newRow("no picture folder")
        << "no picture folder" << "1:7: error: picture \"pics/bg.png\" is not in the working directory" << "";
    QTest::newRow("a link to nothing")
        << "dangling picture" << "1:7: error: picture \"pics/bg.png\" is not in the working directory" << "";
    QTest::newRow("a file on the way") << "file as folder"
                                       << "1:7: error: picture \"pics/bg.png\" is not in the working directory" << "";
}

// A file the system does not give is missing only where the system says so;
// otherwise the finding says what it says, as for a file that cannot be read.
// Permissions bind a user other than root alone: run as root, the checker
// runs as nobody.
void tst_checker::files_not_found()
{
#ifndef Q_OS_UNIX
    QSKIP("permissions and symbolic links of this kind are Unix's");
#else
    QFETCH(QString, make);
    QFETCH(QString, found);
    QFETCH(QString, in_japanese);
    QTemporaryDir top;
    // QTemporaryDir makes its folder for its owner alone. The checker may run as another user
    // below, so everybody gets the right to read and search it; the owner keeps all rights.
    QFile::setPermissions(top.path(), QFile::Permissions(0x7755));
    const QDir play(top.filePath(QStringLiteral("play")));
    QVERIFY(QDir(top.path()).mkdir(QStringLiteral("play")));
    QVERIFY(play.mkdir(QStringLiteral("pics")));
    // In "looping scenario" the name must stay free for the link, and in "no scenario" it must
    // stay unused. All other cases share the script whose picture is at column 7.
    if (make != QLatin1String("no scenario") && make != QLatin1String("looping scenario")) {
        QFile file(play.filePath(QStringLiteral("scenario.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#back pics/bg.png\n#end\n");
    }
    const QString picture = play.filePath(QStringLiteral("pics/bg.png"));
    // The picture is a good one, so the sole obstacle is the locked folder. It has to be written
    // now, before the rights are taken away.
    if (make == QLatin1String("locked picture folder"))
        picture_writer::save(picture_writer::png(fixtures::solid(4, 4, Qt::red)), picture);
    // The link's target is its own name. A relative target is looked up from the link's folder, so
    // it leads back to itself, and opening it fails however often the system follows it.
    if (make == QLatin1String("looping scenario"))
        QVERIFY(QFile::link(QStringLiteral("scenario.txt"), play.filePath(QStringLiteral("scenario.txt"))));
    if (make == QLatin1String("looping picture"))
        QVERIFY(QFile::link(QStringLiteral("bg.png"), picture));
    if (make == QLatin1String("dangling picture"))
        QVERIFY(QFile::link(QStringLiteral("none.png"), picture));
    if (make == QLatin1String("no picture folder"))
        QVERIFY(play.rmdir(QStringLiteral("pics")));
    if (make == QLatin1String("file as folder")) {
        // rmdir takes an empty folder, which pics still is in this case. The file saved under its
        // name then stands where the path expects a folder.
        QVERIFY(play.rmdir(QStringLiteral("pics")));
        const QString file = play.filePath(QStringLiteral("pics"));
        picture_writer::save(picture_writer::png(fixtures::solid(4, 4, Qt::red)), file);
    }
    // Read and written by the owner alone, without the right to search it.
    const auto lock = [](const QString& path) {
        return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    };
    // The same rights as for the temporary folder above: all for the owner, reading and searching
    // for everybody else.
    const auto open_up = [](const QString& path) {
        return QFile::setPermissions(path, QFile::Permissions(0x7755));
    };
    // Everything is opened first and the one folder locked afterwards. In the other order the lock
    // would be undone; without the opening, a strict umask could keep the other user out of cases
    // that are not about rights.
    QVERIFY(open_up(play.path()));
    if (QFileInfo(play.filePath(QStringLiteral("pics"))).isDir())
        QVERIFY(open_up(play.filePath(QStringLiteral("pics"))));
    if (make == QLatin1String("locked folder"))
        QVERIFY(lock(play.path()));
    if (make == QLatin1String("locked picture folder"))
        QVERIFY(lock(play.filePath(QStringLiteral("pics"))));

    QStringList command{checker_binary(), QStringLiteral("play")};
    // Root passes permission checks, so the locked folders would not be locked for it. setpriv
    // starts the checker with another user and group and without root's further groups; where it
    // is not installed the slot is skipped.
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("run as root without setpriv to run the checker as another user");
        command = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")}
            + command;
    }
    struct run {
        int status;
        QString out;
        QString err;
    };
    // Has its own process set-up instead of run_checker, as the program started may be setpriv
    // with the checker among its arguments. LC_ALL is set for the Japanese run because it outranks
    // the other language variables, which are left as they are here.
    const auto check = [&](const QString& locale) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), top.path());
        if (!locale.isEmpty())
            env.insert(QStringLiteral("LC_ALL"), locale);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(top.path());
        process.start(command.front(), command.mid(1));
        process.waitForFinished(60000);
        return run{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
    };
    // Both runs come before the rights are restored, since each needs the folder still locked.
    const run english = check(QString());
    const run japanese = in_japanese.isEmpty() ? run{} : check(japanese_locale);
    // Restored before any comparison can leave the slot; QTemporaryDir cannot remove what lies in
    // a folder it may not search.
    open_up(play.path());
    open_up(play.filePath(QStringLiteral("pics")));
    // Neither the status of a finding nor the word "error" means that the checker itself did not
    // run, for example because the other user may not reach the program. That says nothing about
    // the finding, so the slot is skipped with what stderr held.
    if (english.status != 1 && !english.out.contains(QLatin1String("error")))
        QSKIP(qPrintable(QStringLiteral("the checker does not run as nobody here: %1").arg(english.err)));
    QCOMPARE(english.status, 1);
    // One line and no more: a file that cannot be reached must not lead to further findings about
    // the same file.
    QVERIFY2(english.out.count(QLatin1Char('\n')) == 1 && english.out.startsWith(QLatin1String("play/scenario.txt:") + found),
             qPrintable(english.out));
    // In Japanese, the whole sentence of its own, the system's words in it.
    if (!in_japanese.isEmpty())
        QCOMPARE(japanese.out.trimmed(), QLatin1String("play/scenario.txt:") + in_japanese);
#endif
}

void tst_checker::program_outlives_a_closed_stdout_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("status");

    // The faulty script has two errors, the missing picture and the empty line, and one warning,
    // the jump. These are the numbers the summary must still give when the findings themselves
    // could not be written.
    const QByteArray faulty("#back missing.png\n\n#jump nowhere\n#end\n");
    const QByteArray clean("はじめまして。\n#end\n");
    QTest::newRow("findings") << QStringList{} << faulty << 1;
    // The map ends with the status of the check, so the faulty script gives 1 and the clean one 0,
    // closed pipe or not.
    QTest::newRow("map") << QStringList{QStringLiteral("--map")} << faulty << 1;
    QTest::newRow("map of a clean script") << QStringList{QStringLiteral("--map")} << clean << 0;
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << clean << 0;
}

// Whatever reads the findings may go away before they are written: what
// cannot be written is dropped, and the checker ends as it would have.
void tst_checker::program_outlives_a_closed_stdout()
{
#ifdef _WIN32
    QSKIP("a pipe whose reader has gone is made here with POSIX calls");
#endif
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, script);
    QFETCH(int, status);
    QTemporaryDir folder;
    QFile file(QDir(folder.path()).filePath(QStringLiteral("scenario.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();

    // A checker killed by the broken pipe has no normal exit and comes back with -1, so comparing
    // the status is enough to notice it.
    const check_run run = run_checker(arguments, folder.path(), stdout_to::closed_pipe);
    QCOMPARE(run.status, status);
    // A reader that has gone is no failure to report, unlike the full disk in the next slot. The
    // two cases must stay apart in the checker.
    QVERIFY2(!run.err.contains(QLatin1String("cannot write")), qPrintable(run.err));
    if (arguments.isEmpty())
        QCOMPARE(run.err.trimmed(), QStringLiteral("scenario.txt: 2 errors, 1 warning"));
}

// A full disk takes none of the findings: a script with only warnings, which
// would check with status 0, ends in one line and a failure status instead.
void tst_checker::program_findings_to_a_full_disk()
{
#ifndef Q_OS_LINUX
    QSKIP("/dev/full is a Linux device");
#else
    QTemporaryDir folder;
    QFile file(QDir(folder.path()).filePath(QStringLiteral("scenario.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#jump nowhere\n#end\n");
    file.close();
    // Shows that the script by itself ends with 0, so that the 1 below can come from the failed
    // writing alone.
    QCOMPARE(run_checker({}, folder.path()).status, 0); // warnings only

    QProcess process;
    process.setWorkingDirectory(folder.path());
    // Each write to this device fails for want of space. The file is given to the checker as its
    // real stdout, which is why run_checker with its captured output is not used.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(checker_binary(), {});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Exactly one line, so the usual summary must not follow it: it would count findings that
    // nobody received.
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.startsWith(QLatin1String("velmora-check: cannot write the findings to stdout")), qPrintable(err));

    // The map and the usage, which would end with status 0, fail the same way.
    for (const char* option : {"--map", "--help"}) {
        QProcess view;
        view.setWorkingDirectory(folder.path());
        view.setStandardOutputFile(QStringLiteral("/dev/full"));
        view.start(checker_binary(), {QString::fromLatin1(option)});
        QVERIFY(view.waitForFinished(60000));
        QCOMPARE(view.exitCode(), 1);
        const QString said = QString::fromUtf8(view.readAllStandardError());
        QVERIFY2(said.startsWith(QLatin1String("velmora-check: cannot write the ")), qPrintable(said));
    }
#endif
}

void tst_checker::help()
{
    const check_run run = run_checker({QStringLiteral("--help")});
    QCOMPARE(run.status, 0);
    QVERIFY(run.out.contains(QLatin1String("velmora-check [--column-unit=display|byte|utf-16] [FOLDER]")));
    QVERIFY(run.out.contains(QLatin1String("PATH:LINE:COLUMN")));
    QVERIFY(run.out.contains(QLatin1String("--column-unit=byte")));

    // An empty folder name, as a script may pass it, is the working directory.
    QTemporaryDir empty;
    // An empty argument is passed, not left out. The finding must be the one for the working
    // directory and must not show a path that begins with a slash.
    const check_run here = run_checker({QString()}, empty.path());
    QCOMPARE(here.out.trimmed(), QStringLiteral("scenario.txt:1:1: error: no such file in the working directory"));
}

void tst_checker::usage_errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named"); // the argument the report names

    QTest::newRow("unknown option") << QStringList{"--frob"} << "\"--frob\"";
    QTest::newRow("unknown short option") << QStringList{"-x", "."} << "\"-x\"";
    // With a stray argument the language server must not start. If it did, it would wait for
    // input, and the run would give no status before the time limit.
    QTest::newRow("an argument after --lsp") << QStringList{"--lsp", "extra"} << "\"extra\"";
    QTest::newRow("an argument before --lsp") << QStringList{"extra", "--lsp"} << "\"extra\"";
    QTest::newRow("a second folder") << QStringList{".", "other"} << "\"other\"";
    QTest::newRow("unknown column unit") << QStringList{"--column-unit=chars"} << "\"--column-unit=chars\"";
    QTest::newRow("--shot without its line") << QStringList{"--shot"} << "\"--shot\"";
    QTest::newRow("--shot with a line that is no number")
        << QStringList{"--shot", "x", "-o", "out.png"} << "\"x\"";
    QTest::newRow("-o without --shot") << QStringList{"-o", "out.png"} << "-o";
    // The folder for these rows holds a scenario.txt, so the argument exists and is readable; what
    // is wrong is that it is a file. The message says so instead of looking for a script inside
    // it.
    QTest::newRow("a folder that is a file") << QStringList{"scenario.txt"} << "\"scenario.txt\" is a file";
    // Options given again, or beside one that stands alone, would be
    // followed in part: all but one passed over.
    QTest::newRow("an argument after --help") << QStringList{"--help", "extra"} << "\"extra\"";
    QTest::newRow("a folder before -h") << QStringList{".", "-h"} << "\".\": \"-h\"";
    QTest::newRow("--help and --lsp") << QStringList{"--help", "--lsp"} << "\"--lsp\"";
    QTest::newRow("two --shot") << QStringList{"--shot", "1", "--shot", "2", "-o", "out.png"}
                                << "\"--shot 2\" gives --shot a second time";
    QTest::newRow("two -o") << QStringList{"--shot", "1", "-o", "out.png", "-o", "other.png"}
                            << "\"-o other.png\" gives -o a second time";
    QTest::newRow("two --map=LABEL") << QStringList{"--map=one", "--map=two"} << "\"--map=two\"";
    // The second --map is refused even with a folder between the two and even though it asks for
    // nothing new. The last row states the same for a repeated column unit.
    QTest::newRow("--map twice") << QStringList{"--map", ".", "--map"} << "gives --map a second time";
    QTest::newRow("two column units") << QStringList{"--column-unit=byte", "--column-unit=utf-16"}
                                      << "\"--column-unit=utf-16\"";
    QTest::newRow("one column unit twice") << QStringList{"--column-unit=byte", ".", "--column-unit=byte"}
                                           << "gives --column-unit a second time";
}

// A command line the checker cannot follow is no finding: one line that names
// the argument at fault, nothing on stdout, and status 2 beside the findings' 1.
void tst_checker::usage_errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), "a\n#end\n");
    // Each row runs in a folder with a clean script, so a checker that passed over the bad
    // argument would end with 0 and fail the comparison below.
    const check_run run = run_checker(arguments, folder.path());
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.endsWith(QLatin1Char('\n')) && run.err.count(QLatin1Char('\n')) == 1, qPrintable(run.err));
    QVERIFY2(run.err.startsWith(QLatin1String("velmora-check: ")) && run.err.contains(named), qPrintable(run.err));
    // Several rows name out.png. Nothing may be written before the whole command line has been
    // accepted.
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("out.png"))));
}

void tst_checker::valid_command_lines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out"); // what stdout starts with; empty: nothing (a clean check, a picture)

    QTest::newRow("nothing") << QStringList{} << "";
    QTest::newRow("a folder") << QStringList{"."} << "";
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: velmora-check";
    QTest::newRow("-h") << QStringList{"-h"} << "Usage: velmora-check";
    QTest::newRow("a column unit before the folder") << QStringList{"--column-unit=byte", "."} << "";
    QTest::newRow("a column unit after the folder") << QStringList{".", "--column-unit=utf-16"} << "";
    QTest::newRow("--map") << QStringList{"--map"} << "digraph";
    QTest::newRow("--map=LABEL and a folder") << QStringList{"--map=top", "."} << "digraph";
    QTest::newRow("--map with a column unit") << QStringList{"--column-unit=display", "--map"} << "digraph";
    QTest::newRow("--shot") << QStringList{"--shot", "2", "-o", "out.png"} << "";
    QTest::newRow("-o before --shot, and a folder") << QStringList{"-o", "out.png", "--shot", "2", "."} << "";
}

// Each option once, in any order: followed whole.
void tst_checker::valid_command_lines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), "## top\na\n#end\n");
    const check_run run = run_checker(arguments, folder.path());
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // An empty `out` demands an empty stdout and is not a wildcard: a clean check prints its
    // summary on stderr, and a picture goes to its file.
    QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.startsWith(out), qPrintable(run.out));
    if (arguments.contains(QLatin1String("--shot")))
        QVERIFY(QFile::exists(folder.file(QStringLiteral("out.png"))));
}

void tst_checker::edit_distance_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("distance");
    QTest::newRow("same") << "#jump" << "#jump" << 0;
    // Two neighbouring characters in the wrong order count as one edit, not as two changes. This
    // is the commonest slip in a keyword.
    QTest::newRow("swap") << "#jmup" << "#jump" << 1;
    QTest::newRow("one missing") << "#bak" << "#back" << 1;
    QTest::newRow("two changed") << "#putChor" << "#putChat" << 2;
    QTest::newRow("empty") << "" << "#end" << 4;
    // Characters are counted, not bytes: one kanji of two differs, although it takes three bytes
    // in UTF-8.
    QTest::newRow("wide characters") << "終幕" << "終章" << 1;
}

void tst_checker::edit_distance()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, distance);
    // The distance works on whole code points, so the text is converted to UTF-32 first. The two
    // calls below swap the arguments, because the distance must not depend on their order.
    const auto ucs4 = [](const QString& s) { const QList<uint> u = s.toUcs4(); return std::u32string(u.begin(), u.end()); };
    QCOMPARE(velmora::edit_distance(ucs4(a), ucs4(b)), distance);
    QCOMPARE(velmora::edit_distance(ucs4(b), ucs4(a)), distance);
}

// With a bound, a distance within it is exact and one past it is past it,
// whatever the words' lengths and however far apart.
void tst_checker::edit_distance_within_a_bound()
{
    // The fixed seed gives the same words on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Three characters alone, so that random words share many of them and small distances are
    // common. The third is outside ASCII.
    const std::u32string alphabet = U"abあ";
    const auto word_of = [&](int length) {
        std::u32string w;
        for (int i = 0; i < length; ++i)
            w.push_back(alphabet[random() % alphabet.size()]);
        return w;
    };
    // 3,000 pairs of 0 to 11 characters, empty words included, each with the bounds 0 to 5. The
    // distance without a bound is the reference.
    for (int i = 0; i < 3000; ++i) {
        const std::u32string a = word_of(int(random() % 12));
        const std::u32string b = word_of(int(random() % 12));
        const int exact = velmora::edit_distance(a, b);
        for (int bound = 0; bound <= 5; ++bound) {
            const int d = velmora::edit_distance(a, b, bound);
            // Past the bound the value itself is left open: any number greater than the bound will
            // do, which lets the search stop early. Callers must therefore compare with the bound
            // and not use the number.
            QVERIFY2(exact <= bound ? d == exact : d > bound,
                     qPrintable(QStringLiteral("%1 / %2 within %3: %4, exactly %5")
                                    .arg(QString::fromUcs4(a.data(), qsizetype(a.size())),
                                         QString::fromUcs4(b.data(), qsizetype(b.size())))
                                    .arg(bound)
                                    .arg(d)
                                    .arg(exact)));
        }
    }
}

// The word a quick fix puts in place of the field a "did you mean" points at.
void tst_checker::fixes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("fix");

    QTest::newRow("keyword") << QByteArray("#jmup x\n") << "#jump";
    QTest::newRow("keyword case") << QByteArray("#putchar good.png L\n") << "#putChar";
    // The keyword and its neighbour form one field here because the tab does not separate them.
    // The fix therefore holds both, with a space between, and not the keyword alone.
    QTest::newRow("keyword run on") << QByteArray("#jump\tx\n") << "#jump x";
    QTest::newRow("full-width sign") << QByteArray("\xEF\xBC\x83" "end\n") << "#end";
    QTest::newRow("label") << QByteArray("#jump finale2\n## finale\n") << "finale";
    QTest::newRow("label in white space") << QByteArray("#branch 1 a yes\xE3\x80\x80 n\n## yes\n") << "yes";
    QTest::newRow("slot") << QByteArray("#putChar good.png r\n") << "R";
    QTest::newRow("last field of #branch") << QByteArray("#branch 1 a z N\n## z\n") << "n";
}

void tst_checker::fixes()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, fix);
    fixtures::play_folder folder;
    write_pictures(folder);
    // The "#end" is added here so that the rows can stay short. It also keeps the error for a
    // script without an end away from most of them.
    const auto found = velmora::check_script(script_of(script + "#end\n"), velmora::player_tools(*text_, *captions_));
    QStringList fixes;
    for (const finding& f : found) {
        if (f.kind == severity::warning && f.line == 1)
            fixes.append(f.fix);
    }
    QVERIFY2(fixes == QStringList{fix}, qPrintable(fixes.join(QLatin1String(" | ")) + listing(found)));
}

namespace {

// The answer the index must give: every label weighed, the first in script
// order at the least distance, within one edit in three characters.
QString nearest_by_comparing_all(const std::vector<std::u32string>& labels, const std::u32string& word)
{
    // Starts one above the greatest distance allowed, as the comparison below is strict. A word of
    // 9 characters allows 9 / 3 = 3 edits, so this is 4; a word of 2 would allow none and is given
    // 1, so this is 2.
    int best_distance = std::max(1, int(word.size()) / 3) + 1;
    const std::u32string* best = nullptr;
    for (const std::u32string& label : labels) {
        const int d = velmora::edit_distance(word, label);
        // Being strictly nearer keeps the first label when several are at the same distance. The
        // second condition rules out a label that shares nothing with the word: a single character
        // is one edit from any other.
        if (d < best_distance && d < int(word.size())) {
            best_distance = d;
            best = &label;
        }
    }
    return best ? QString::fromUcs4(best->data(), qsizetype(best->size())) : QString();
}

} // namespace

// Suggestions kept from one check of a script to the next (as the language
// server keeps them between edits) give what a fresh check gives, as names
// and labels come and go.
void tst_checker::kept_suggestions_follow_the_labels()
{
    // Each script differs from the one before in a single respect, so the kept suggestions must
    // notice that change and no earlier answer may be reused wrongly. The order matters, and so
    // does the repeated second script, where everything can be reused.
    const QByteArray scripts[] = {
        "#jump gardn\n#jump forst\n## garden\n## forest\n#end\n",
        "#jump gardn\n#jump forst\n## garden\n## forest\n#end\n", // the same again
        "#jump gardn\n#jump forst\n## gardens\n## forest\n#end\n", // a label renamed
        "#jump gardn\n#jump forst\n## forest\n## garden\n#end\n", // the labels swapped
        "#jump gardn\n#jump forst\n## forest\n#end\n", // a label gone
        "#jump gardn\n#jump fores\n## forest\n## garden\n#end\n", // a name changed
    };
    // One set of tools serves all the scripts and carries the suggestions from check to check. The
    // check it is compared with gets new tools each time and so starts without any.
    velmora::check_tools kept = velmora::player_tools(*text_, *captions_);
    kept.kept_suggestions = std::make_shared<velmora::kept_label_suggestions>();
    for (const QByteArray& script : scripts) {
        const auto fresh = velmora::check_script(script_of(script), velmora::player_tools(*text_, *captions_));
        const auto again = velmora::check_script(script_of(script), kept);
        QCOMPARE(listing(again), listing(fresh));
    }
}

// Names of every length near labels of every length, from a small alphabet so
// that many labels lie at the same distance and the first of them must win.
// Edits also bring in characters that no label has.
void tst_checker::nearest_label_as_comparing_every_label()
{
    // A fixed seed again, so that the labels, the names and the count of suggestions at the end
    // are the same on each run.
    std::mt19937 random(14);
    const std::u32string alphabet = U"abcあい";
    const std::u32string edit_alphabet = alphabet + U"xか";
    const auto word_of = [&](int length) {
        std::u32string w;
        for (int i = 0; i < length; ++i)
            w.push_back(alphabet[random() % alphabet.size()]);
        return w;
    };
    // The same 400 labels are kept twice: as code points for the plain comparison and as UTF-8 for
    // the index. Their positions must agree, since the first label wins when distances are equal.
    std::vector<std::u32string> labels;
    std::vector<std::string> label_bytes;
    for (int i = 0; i < 400; ++i) {
        labels.push_back(word_of(1 + int(random() % 18)));
        const QString text = QString::fromUcs4(labels.back().data(), qsizetype(labels.back().size()));
        label_bytes.push_back(text.toStdString());
    }
    // The views are taken once all the strings are in place. A vector that still grows moves its
    // strings, and views of short ones would point into memory given up.
    std::vector<std::string_view> views(label_bytes.begin(), label_bytes.end());
    velmora::label_suggestions suggestions(views);
    // A list does not move its elements when it grows, so the views stay valid for the whole loop;
    // a vector here would break them.
    std::list<std::string> names; // the suggestions keep views of the names asked for
    int suggested = 0;
    for (int i = 0; i < 600; ++i) {
        // A label with a few edits, or a word of its own.
        std::u32string name = i % 3 == 0 ? word_of(1 + int(random() % 20)) : labels[random() % labels.size()];
        // Up to four edits, fewer if the name becomes empty, since the position is drawn from its
        // length. The edits are a removal, an insertion, a change and a swap of neighbours, which
        // are the steps a misspelt name goes through.
        for (int edits = int(random() % 5); edits > 0 && !name.empty(); --edits) {
            const size_t at = random() % name.size();
            switch (random() % 4) {
            case 0: name.erase(at, 1); break;
            case 1: name.insert(name.begin() + qsizetype(at), edit_alphabet[random() % edit_alphabet.size()]); break;
            case 2: name[at] = edit_alphabet[random() % edit_alphabet.size()]; break;
            default: if (at + 1 < name.size()) std::swap(name[at], name[at + 1]); break;
            }
        }
        // A name that is a label already is not missing and would not be looked up, so it is left
        // out of the comparison.
        if (std::find(labels.begin(), labels.end(), name) != labels.end())
            continue;
        const std::string& bytes = names.emplace_back(QString::fromUcs4(name.data(), qsizetype(name.size())).toStdString());
        const auto near = suggestions.nearest(bytes);
        const QString got = near ? QString::fromStdString(std::string(near->label)) : QString();
        const QString expected = nearest_by_comparing_all(labels, name);
        QVERIFY2(got == expected, qPrintable(QStringLiteral("%1: %2, not %3")
                                                 .arg(QString::fromStdString(bytes), got, expected)));
        // Many names are too far from any label, and both sides then answer with nothing. The
        // count makes sure that enough of them did get a suggestion for the test to mean
        // something.
        suggested += !got.isEmpty();
    }
    QVERIFY(suggested > 100);
}

// Thousands of names near thousands of labels: each gets its hint.
void tst_checker::every_missing_name_gets_its_hint()
{
    QByteArray script;
    constexpr int count = 3000;
    for (int i = 0; i < count; ++i)
        script += "#jump scene_" + QByteArray::number(i) + "x\n";
    script += "#end\n";
    for (int i = 0; i < count; ++i)
        script += "## scene_" + QByteArray::number(i) + "\n";
    // Plain tools without pictures or measures are enough, as the script consists of jumps, labels
    // and the end.
    const auto found = velmora::check_script(script_of(script), velmora::check_tools{});
    int hinted = 0;
    // Line i + 1 asks for "scene_ix" and must be led to "scene_i". For 12, the labels scene_120 to
    // scene_129 are just as near, with the x changed to a digit, but scene_12 comes first in the
    // script. The limit on the line leaves out findings about the labels themselves.
    for (const finding& f : found)
        hinted += f.line <= count && f.fix == QStringLiteral("scene_%1").arg(f.line - 1);
    QCOMPARE(hinted, count);
}

void tst_checker::columns_in_units_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("column"); // in characters
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("utf16");

    QTest::newRow("ASCII") << "#putChar a.png l" << 16 << 16 << 16 << 16;
    // Seven characters stand before column 8: two ideographic spaces and "#jmup". They take 2 x 2
    // + 5 = 9 display columns and 2 x 3 + 5 = 11 bytes, which gives columns 10 and 12. In UTF-16
    // each is one unit, so the column stays 8.
    QTest::newRow("Japanese") << "　　#jmup 終章" << 8 << 10 << 12 << 8;
    // The emoji is one character, two display columns, four bytes and two UTF-16 units. The "l" at
    // character 16 therefore moves by 1, 3 and 1.
    QTest::newRow("emoji") << "#putChar 😀.png l" << 16 << 17 << 19 << 17;
    // The combining accent takes no display column of its own but counts as a character and as two
    // bytes. So x is the third character and stands in display column 2.
    QTest::newRow("combining mark") << "e\u0301x" << 3 << 2 << 4 << 3;
    // On screen the tab reaches to the next multiple of eight, so the x stands in column 9. In the
    // other units it counts as one.
    QTest::newRow("tab") << "\tx" << 2 << 9 << 2 << 2;
    // The line has one character, so column 2 is its end and column 3 one further. Each step past
    // the end counts as one in every unit: the display end is column 3, and this gives 4.
    QTest::newRow("past the end") << "あ" << 3 << 4 << 5 << 3;
}

void tst_checker::columns_in_units()
{
    QFETCH(QString, line);
    QFETCH(int, column);
    // The line is held as UTF-8, as the script is, and the columns are worked out from these
    // bytes. On the way back the place is lowered by one, because character_column takes an offset
    // from 0 while column_in gives a column from 1.
    const std::string bytes = line.toStdString();
    QTEST(velmora::column_in(bytes, column, velmora::column_unit::display), "display");
    QTEST(velmora::column_in(bytes, column, velmora::column_unit::byte), "byte");
    QTEST(velmora::column_in(bytes, column, velmora::column_unit::utf16), "utf16");
    // And back, for a language server given a place in its client's unit.
    for (const auto unit : {velmora::column_unit::display, velmora::column_unit::byte, velmora::column_unit::utf16})
        QCOMPARE(velmora::character_column(bytes, velmora::column_in(bytes, column, unit) - 1, unit), column);
}

void tst_checker::program_column_unit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");

    QTest::newRow("display by default") << QStringList{} << "scenario.txt:1:5: warning: unknown keyword \"#jmup\"";
    QTest::newRow("display") << QStringList{"--column-unit=display"} << "scenario.txt:1:5: warning";
    QTest::newRow("byte") << QStringList{"--column-unit=byte"} << "scenario.txt:1:7: warning";
    QTest::newRow("utf-16") << QStringList{"--column-unit=utf-16"} << "scenario.txt:2:17: warning: slot";
    QTest::newRow("unknown unit") << QStringList{"--column-unit=chars"} << QString();
}

void tst_checker::program_column_unit()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    fixtures::play_folder folder;
    write_pictures(folder);
    // The first line has its fault behind two wide characters: character 3 is display column 5 and
    // byte 7. The second has its fault behind an emoji.
    folder.write(QStringLiteral("scenario.txt"),
                 QStringLiteral("　　#jmup x\n#putChar 😀.png l\n#end\n").toUtf8());
    const check_run run = run_checker(arguments, folder.path());
    // An empty expectation marks the row with the unknown unit. It is a usage error with status 2,
    // so there is no finding to look for.
    if (out.isEmpty()) {
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(QLatin1String("unknown column unit")), qPrintable(run.err));
        return;
    }
    QVERIFY2(run.out.contains(out), qPrintable(run.out));
}

// Makes the application object before the test object, which the fonts, widgets and buttons used
// above need. The generated file included below belongs to the class declared in this source;
// without it the slots could not be found and run.
QTEST_MAIN(tst_checker)
#include "tst_checker.moc"
