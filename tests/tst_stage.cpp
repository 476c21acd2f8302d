/*
 * Drives a stage from outside with script lines, text, keys, mouse presses and choice buttons,
 * then compares the state it reports and the pixels it draws with expected values. Small helpers
 * parse a line as a step does, call the line breaker without a widget, and read a grabbed window
 * back as pixels. Two sets of state are watched separately: the pictures the canvas draws and the
 * images the stage holds, since a load can change one and leave the other. Stages and boxes are
 * local to a test, but the application font and palette are shared and outlive it, so tests that
 * build a bare box take care which font is set first.
 */
#include "picture_writer.h"
#include "stage/message_box.h"
#include "stage/picture_surface.h"
#include "stage/stage.h"
#include "support/capture.h"
#include "support/fixtures.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <string>

using fixtures::failure_of;
using velmora::message_box;
using velmora::picture_surface;
using velmora::stage;
using velmora::step_failure;

namespace {

// The surface covers x 0 to 899 and y 0 to 459 of the window, because the canvas sits at the
// window's origin. Surface positions and window positions are therefore the same numbers, and
// pixel tests probe 899 and 459 as the last points inside.
const QSize surface_size(900, 460);
const QPoint box_top_left(28, 284);

// Runs a script line through the grammar, as a step does, and hands it to the stage.
void back(stage& s, const std::string& line)
{
    // The three parsing calls are nested in the order they must run: the line is normalised, then
    // cut into fields, then read as a back step. Tests that care about odd spacing or missing
    // fields depend on this path, since calling the stage directly would skip it.
    s.back(velmora::read_back(velmora::split_fields(velmora::normalise(line))));
}

void put_char(stage& s, const std::string& line)
{
    s.put_char(velmora::read_put_char(velmora::split_fields(velmora::normalise(line))));
}

// Grabbing the window draws its children too, so the image shows canvas, box and buttons in their
// stacking order. Widget positions can be used as pixel positions only at a device pixel ratio of
// 1, where a 1400 by 900 window gives a 1400 by 900 image.
QImage shot(const stage& s) { return s.window()->grab().toImage(); }

// QColor::rgb() gives an opaque value, so alpha takes no part in these comparisons. The point must
// lie inside the image, because pixelColor() returns an invalid colour outside it.
QRgb colour_at(const QImage& image, QPoint at) { return image.pixelColor(at).rgb(); }

// Bounds of the dark pixels in one band of rows of the image.
QRect ink_in(const QImage& image, int top, int bottom)
{
    // Starts as a null rectangle, which a union ignores, so the first dark pixel sets the bounds
    // and later ones stretch them. Dark pixels at (3, 5) and (10, 7) give left 3, right 10, top 5
    // and bottom 7. The row `bottom` itself is left out, and a band without ink returns a null
    // rectangle, which callers test with isNull().
    QRect ink;
    for (int y = top; y < bottom && y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The colour seen wherever the canvas has no picture. It is read from the window's own palette
// instead of being written down, so the pixel tests hold under whatever theme the test run has.
QColor default_colour(const stage& s) { return s.window()->palette().color(QPalette::Window); }

void save_png(const fixtures::play_folder& folder, const QString& name, const QImage& image)
{
    folder.write(name, picture_writer::png(image));
}

// Must match the font the stage sets for the application, family and size alike. The width helpers
// below measure with it, and a difference would make expected break positions disagree with the
// box.
QFont box_font() { return QFont(QStringLiteral("メイリオ"), 14); }

// Measures the advance in fractions of a pixel, not the extent of the ink. The whole string is
// measured at once, so kerning and joined letter forms count, which a sum of single characters
// would miss.
qreal text_width(const QString& text) { return QFontMetricsF(box_font()).horizontalAdvance(text); }

// How many of `c` in a row fit in one box line.
qsizetype fitting_count(QChar c)
{
    // Looks one character ahead: n grows only after n + 1 characters have been measured and fit,
    // so the result is the last count that fits. The count starts at 1, so 1 is also the answer if
    // not even two fit.
    qsizetype n = 1;
    while (text_width(QString(n + 1, c)) <= 840)
        ++n;
    return n;
}

QStringList wrap(const QString& text)
{
    // Calls the line breaker directly, with the box's limits but no box. The result holds at most
    // message_box::rows rows and text beyond them is missing, so a test that joins the rows to get
    // its text back needs a text short enough. Tests compare widths with a literal 840, which has
    // to change together with message_box::wrap_width.
    return velmora::wrap_lines(text, box_font(), message_box::wrap_width, message_box::rows);
}

// A stage on screen with its window active, so that keys go where the focus is.
bool show_active(stage& s)
{
    // The window is shown before it is activated, since a hidden window can't take the focus.
    // Callers must check the result: without an active window QApplication::focusWidget() can be
    // null, and send_key has no widget to send to.
    s.show();
    s.window()->activateWindow();
    return QTest::qWaitForWindowActive(s.window());
}

// Sends a key to the widget with the focus, at the given time, as the window
// system delivers it.
void send_key(QEvent::Type type, int key, quint64 time, bool auto_repeat = false,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Building the event by hand lets a test choose the timestamp and the repeat flag, the two
    // things that tell a held key from a new press. The focus widget is looked up on every call,
    // so if a press moves the focus, the release goes to the new widget. The event is handled
    // before sendEvent returns.
    QKeyEvent event(type, key, modifiers, QString(), auto_repeat);
    event.setTimestamp(time);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
}

// QImage's equality fails when the formats differ, even if the pixels look alike, so both sides
// are brought to one format first. Premultiplying also makes fully transparent pixels equal
// whatever colour was stored under them.
QImage comparable(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test: it fills a table, and the test of the same name without the suffix runs once per row,
// reading the columns with QFETCH by name and type. The column names and types must match on both
// sides.
class tst_stage : public QObject {
    Q_OBJECT

private slots:
    void window_title_and_size();
    void enlarging_keeps_everything_in_place();
    void font_is_set_before_the_widgets();

    void message_box_place_size_and_colour();
    void message_box_text_starts_top_left();
    void paragraph_direction_follows_the_text_data();
    void paragraph_direction_follows_the_text();
    void start_text();
    void text_is_dark_on_a_dark_desktop();
    void wrap_lines_data();
    void wrap_lines();
    void wrap_long_word_between_characters();
    void wrap_at_last_space_that_fits();
    void wrap_keeps_marks_off_line_start_data();
    void wrap_keeps_marks_off_line_start();
    void wrap_keeps_marks_off_a_row_start_after_a_space_data();
    void wrap_keeps_marks_off_a_row_start_after_a_space();
    void rows_fit_as_they_are_drawn_data();
    void rows_fit_as_they_are_drawn();
    void wrap_never_splits_a_surrogate_pair();
    void two_million_characters_on_one_line();
    void message_box_never_grows();
    void wrap_fills_every_line_data();
    void wrap_fills_every_line();
    void wrap_moves_one_or_two_characters_data();
    void wrap_moves_one_or_two_characters();
    void wrap_width_is_the_box_width_where_narrower_data();
    void wrap_width_is_the_box_width_where_narrower();
    void text_line_shows_what_its_whole_text_would_data();
    void text_line_shows_what_its_whole_text_would();
    void wrapping_lays_out_a_long_cluster_about_once_data();
    void wrapping_lays_out_a_long_cluster_about_once();
    void choice_buttons_leave_the_rest_to_the_mouse();
    void separators_break_a_caption_as_lf_does_data();
    void separators_break_a_caption_as_lf_does();
    void overlapping_choice_buttons_show_whole_data();
    void overlapping_choice_buttons_show_whole();

    void advancing_data();
    void advancing();

    void keys_go_on_data();
    void keys_go_on();
    void held_key_counts_once_data();
    void held_key_counts_once();
    void digit_presses_the_button_in_its_row_data();
    void digit_presses_the_button_in_its_row();
    void box_keeps_the_focus_and_tab_reaches_the_buttons();
    void only_a_whole_left_press_picks_a_button_data();
    void only_a_whole_left_press_picks_a_button();
    void screen_readers_see_the_box_and_the_buttons();
    void removed_buttons_leave_the_screen_readers_view();

    void back_clears_and_centres();
    void back_smaller_and_larger_than_surface();
    void put_char_slots_data();
    void put_char_slots();
    void put_char_replaces_and_lies_in_front();
    void transparency_shows_what_lies_behind();
    void failed_load_keeps_held_image_and_empties_place();
    void missing_fields();
    void picture_named_in_japanese();
};

void tst_stage::window_title_and_size()
{
    stage s;
    s.show();
    // The window is waited for before its geometry is read, because the window system may still
    // place or size it after show().
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    QCOMPARE(s.window()->windowTitle(), QStringLiteral("Velmora"));
    // The minimum size equals the surface size, so the window can grow around the surface but
    // can't be made small enough to cut it off.
    QCOMPARE(s.window()->minimumSize(), surface_size);
    QCOMPARE(s.window()->size(), surface_size);
    QCOMPARE(s.canvas()->geometry(), QRect(QPoint(0, 0), surface_size));
    QCOMPARE(s.message()->pos(), box_top_left);
    // The drawn pictures and the four held images are checked apart, since they are separate
    // state. Both start empty, and the loading tests later rely on a null held image meaning that
    // nothing was loaded into that place.
    QVERIFY(s.canvas()->pictures().empty());
    QVERIFY(s.bgimg().isNull() && s.lcharimg().isNull() && s.ccharimg().isNull() && s.rcharimg().isNull());
}

void tst_stage::enlarging_keeps_everything_in_place()
{
    fixtures::play_folder folder;
    save_png(folder, "bg.png", fixtures::solid(900, 460, Qt::red));
    stage s;
    back(s, "#back bg.png");
    // The button sits above the box, which begins at y 284, so it doesn't hide the box corner that
    // is sampled below. Its geometry is recorded along with the others and must survive the
    // resize.
    QPushButton* button = s.make_choice_button(QStringLiteral("はい"), QPoint(28, 100));
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    const QRect canvas = s.canvas()->geometry();
    const QRect box = s.message()->geometry();
    const QRect choice = button->geometry();

    s.window()->resize(1400, 900);
    // The window system may apply a resize some time after it is asked for, so the size is polled.
    // Reading the child geometry or grabbing before that could compare the old layout with itself.
    QTRY_COMPARE(s.window()->size(), QSize(1400, 900));
    QCOMPARE(s.canvas()->geometry(), canvas);
    QCOMPARE(s.message()->geometry(), box);
    QCOMPARE(button->geometry(), choice);

    const QImage image = shot(s);
    QCOMPARE(image.size(), QSize(1400, 900));
    // (899, 459) is the last pixel of the background and (900, 459) the first one beside it. Red
    // at one and the plain window colour at the other show that the picture was neither stretched
    // nor moved to a new centre.
    QCOMPARE(colour_at(image, {899, 459}), QColor(Qt::red).rgb());
    QCOMPARE(colour_at(image, {900, 459}), default_colour(s).rgb());
    QCOMPARE(colour_at(image, {1300, 800}), default_colour(s).rgb());
    // One pixel inside the box is white and two pixels outside its corner the red background
    // shows, so the box didn't grow with the window either.
    QCOMPARE(colour_at(image, box.bottomRight() - QPoint(1, 1)), QColor(Qt::white).rgb());
    QCOMPARE(colour_at(image, box.bottomRight() + QPoint(2, 2)), QColor(Qt::red).rgb());
    // Deleting a child widget by hand takes it off its parent's list, so the stage doesn't delete
    // it a second time when it goes.
    delete button;
}

void tst_stage::font_is_set_before_the_widgets()
{
    // A font set earlier by someone else must not size the box.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 6));
    // Building the stage has to replace the application font before it makes its widgets, because
    // the box takes its size from the font. With the order reversed the box would be measured with
    // the small serif font set above, and the size check below would fail.
    stage s;
    const QFont font = QApplication::font();
    QCOMPARE(font.family(), QStringLiteral("メイリオ"));
    QCOMPARE(font.pointSize(), 14);
    QCOMPARE(s.message()->font().family(), QStringLiteral("メイリオ"));
    QCOMPARE(s.message()->font().pointSize(), 14);

    const QFontMetrics metrics(box_font());
    // The expected size is worked out from font metrics: 70 advances of the digit 0 wide and 5
    // line spacings high. With an advance of 12 and a spacing of 30, for example, that is 840 by
    // 150.
    QCOMPARE(s.message()->size(),
             QSize(70 * metrics.horizontalAdvance(QLatin1Char('0')), 5 * metrics.lineSpacing()));

    QPushButton* button = s.make_choice_button(QStringLiteral("はい"), QPoint(0, 0));
    QCOMPARE(button->font().family(), QStringLiteral("メイリオ"));
    QCOMPARE(button->font().pointSize(), 14);
    delete button;
}

void tst_stage::message_box_place_size_and_colour()
{
    fixtures::play_folder folder;
    save_png(folder, "bg.png", fixtures::solid(900, 460, Qt::blue));
    stage s;
    back(s, "#back bg.png");
    // An empty text replaces the start text, so no glyph can darken a corner that is expected to
    // be plain white.
    s.show_text(QString());
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));

    const QFontMetrics metrics(s.message()->font());
    const QRect box(box_top_left, QSize(70 * metrics.horizontalAdvance(QLatin1Char('0')),
                                        5 * metrics.lineSpacing()));
    QCOMPARE(s.message()->geometry(), box);

    const QImage image = shot(s);
    const QRgb white = QColor(Qt::white).rgb();
    const QRgb blue = QColor(Qt::blue).rgb();
    // QRect's bottomRight() is the last pixel inside, so white here and blue one step further out
    // pin the edges exactly. A box of 840 by 150 at (28, 284) would end at (867, 433), and (868,
    // 434) would already show the background.
    for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
        QCOMPARE(colour_at(image, corner), white);
    QCOMPARE(colour_at(image, box.topLeft() - QPoint(1, 1)), blue);
    QCOMPARE(colour_at(image, box.bottomRight() + QPoint(1, 1)), blue);
}

void tst_stage::message_box_text_starts_top_left()
{
    stage s;
    // Both rows begin with the same letter, so their ink must start in the same column, and the
    // second row is shorter, so its ink must end earlier. Centred or right-aligned text would fail
    // one of these checks.
    s.show_text(QStringLiteral("MMMM\nMM"));
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    const QImage image = s.message()->grab().toImage();
    const int line = s.message()->fontMetrics().lineSpacing();

    // The rows are told apart by slicing the image into bands one line spacing high. With a
    // spacing of 30, the first row is looked for in rows 0 to 29 and the second in 30 to 59; the
    // band from 60 down must be empty.
    const QRect first = ink_in(image, 0, line);
    const QRect second = ink_in(image, line, 2 * line);
    QVERIFY(!first.isNull());
    QVERIFY(!second.isNull());
    // A few pixels are allowed at the left because a glyph may have a small bearing before its
    // ink.
    QVERIFY2(first.left() <= 3, qPrintable(QString::number(first.left())));
    QVERIFY2(first.top() <= line / 2, qPrintable(QString::number(first.top())));
    QCOMPARE(second.left(), first.left());
    QVERIFY(second.right() < first.right());
    QVERIFY(ink_in(image, 2 * line, image.height()).isNull());
}

void tst_stage::paragraph_direction_follows_the_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    // What the row shows at its left edge, as the box shows it alone.
    QTest::addColumn<QString>("leftmost");

    // A right-to-left sentence ends at the left, where the row starts.
    QTest::newRow("Hebrew") << QStringLiteral("שלום עולם.") << 0 << QStringLiteral(".");
    QTest::newRow("Arabic") << QStringLiteral("مرحبا بالعالم.") << 0 << QStringLiteral(".");
    // Digits have no strong direction, so the Hebrew letters decide and the full stop ends up at
    // the left. In the row after this one the Latin letters come first, the paragraph runs left to
    // right, and "Hi" stands at the left instead.
    QTest::newRow("digits before Hebrew") << QStringLiteral("42 שלום.") << 0 << QStringLiteral(".");
    QTest::newRow("Latin before Hebrew") << QStringLiteral("Hi שלום.") << 0 << QStringLiteral("Hi");
    // Each line break starts a paragraph of its own direction.
    QTest::newRow("Hebrew after Latin") << QStringLiteral("Hi.\nשלום.") << 1 << QStringLiteral(".");
    QTest::newRow("Latin after Hebrew") << QStringLiteral("שלום.\u2028Hi.") << 1 << QStringLiteral("Hi");
    // A row that the wrapping starts with a Latin word keeps its paragraph's direction.
    QString hebrew_row = QStringLiteral("שלום");
    // Adds words until one more would pass 840, which leaves the first row nearly full and pushes
    // the Latin word to row 1. That row then begins with a left-to-right word, yet "." is expected
    // at its left edge, since the direction comes from the paragraph and not from the row.
    while (text_width(hebrew_row + QStringLiteral(" שלום")) <= 840)
        hebrew_row += QStringLiteral(" שלום");
    QTest::newRow("wrapped Hebrew paragraph")
        << hebrew_row + QStringLiteral(" Helloworld.") << 1 << QStringLiteral(".");
}

void tst_stage::paragraph_direction_follows_the_text()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(QString, leftmost);

    // The font is set before the box is made because the box takes its font and size when it is
    // built. A bare message_box has no stage to do this for it.
    stage::use_default_font();
    message_box box;
    const int line = box.fontMetrics().lineSpacing();
    // The expected piece is drawn by the same box in row 0, so the reference has the same font,
    // smoothing and left margin as the row under test. This avoids storing a picture that would
    // depend on the installed fonts.
    box.set_text(leftmost);
    const QImage alone = box.grab().toImage().copy(0, 0, box.width(), line);
    box.set_text(text);
    const QImage shown = box.grab().toImage().copy(0, row * line, box.width(), line);

    // Rows stay left-justified: the piece stands at the left edge.
    int right = -1;
    // Finds the last column touched by the reference piece. Any pixel that isn't pure white
    // counts, including the pale edges of smoothed glyphs, which ink_in would leave out.
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x)
            if (alone.pixel(x, y) != qRgb(255, 255, 255))
                right = std::max(right, x);
    // `right` stays at -1 if the piece drew nothing. Without this check the comparison below would
    // set two empty images against each other.
    QVERIFY(right >= 0);
    // Only columns 0 to `right` are compared, since the rest of the shown row holds text the
    // reference doesn't have.
    QCOMPARE(comparable(shown.copy(0, 0, right + 1, line)), comparable(alone.copy(0, 0, right + 1, line)));
}

void tst_stage::text_is_dark_on_a_dark_desktop()
{
    // A dark desktop theme: light text on dark windows.
    const QPalette previous = QApplication::palette();
    // Only the roles for text and window background are changed. The palette is set before the
    // stage is built, so the box has to choose its own colours instead of inheriting light text.
    QPalette dark = previous;
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(238, 238, 238));
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    QApplication::setPalette(dark);
    stage s;
    s.show_text(QStringLiteral("MMMM 終わり"));
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    const QImage image = s.message()->grab().toImage();
    // The palette belongs to the application, so it is put back as soon as the image is taken. A
    // failing count below then doesn't leave later tests with dark windows.
    QApplication::setPalette(previous);

    int black = 0;
    // Counts pixels that are exactly black. Smoothed glyph edges are grey and don't count, so the
    // total is a lower bound on the ink, and more than 20 is enough to tell black text from light
    // text.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            black += image.pixel(x, y) == qRgb(0, 0, 0);
    QVERIFY2(black > 20, "the box shows no black text on its white");
}

void tst_stage::start_text()
{
    stage s;
    // The start text is present without a call to show_text. text() and shown_lines() are both
    // read because the first gives the text and the second the rows after wrapping, which agree
    // here as the text fits in one row. The next text replaces it and isn't appended.
    QCOMPARE(s.message()->text(), QStringLiteral("クリックしてスタート"));
    QCOMPARE(s.message()->shown_lines(), QStringList{QStringLiteral("クリックしてスタート")});
    s.show_text(QStringLiteral("次"));
    QCOMPARE(s.message()->text(), QStringLiteral("次"));
}

void tst_stage::wrap_lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("short line") << QStringLiteral("クリックしてスタート")
                                << QStringList{QStringLiteral("クリックしてスタート")};
    QTest::newRow("breaks at LF") << QStringLiteral("一行目\n二行目")
                                  << QStringList{QStringLiteral("一行目"), QStringLiteral("二行目")};
    // An empty line takes up one of the five rows like any other. A text with many blank lines
    // therefore shows fewer lines of words.
    QTest::newRow("empty line kept") << QStringLiteral("a\n\nb") << QStringList{"a", "", "b"};
    QTest::newRow("five lines") << QStringLiteral("1\n2\n3\n4\n5") << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("sixth line hidden") << QStringLiteral("1\n2\n3\n4\n5\n6\n7")
                                       << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("space in a short line stays")
        << QStringLiteral("あい うえ") << QStringList{QStringLiteral("あい うえ")};
    // The line and paragraph separators break a line as LF does, and move no word.
    QTest::newRow("line separator") << QStringLiteral("Hello world\u2028Next")
                                    << QStringList{QStringLiteral("Hello world"), QStringLiteral("Next")};
    QTest::newRow("paragraph separator") << QStringLiteral("Hello world\u2029Next")
                                         << QStringList{QStringLiteral("Hello world"), QStringLiteral("Next")};
    // Two separators next to each other give an empty row between them, just as two LFs do. The
    // four rows come from three breaks: after "a", after the empty row, and after "b".
    QTest::newRow("separators and LF, each a break")
        << QStringLiteral("a\u2029\u2028b\nc") << QStringList{"a", "", "b", "c"};
    // The whole text is 48 characters, too wide for one row, while the 44 after the space fit in a
    // row by themselves. The break goes to the space although it leaves the first row nearly
    // empty, and the space itself appears in neither row.
    QTest::newRow("space that fits breaks a long line")
        << QStringLiteral("あいう ") + QString(44, QChar(0x3048))
        << QStringList{QStringLiteral("あいう"), QString(44, QChar(0x3048))};
}

void tst_stage::wrap_lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(wrap(text), lines);
}

void tst_stage::wrap_long_word_between_characters()
{
    const QString text(200, QLatin1Char('0'));
    // There is no space to break at, so the rows are cut between characters. With 70 digits to a
    // row, 200 would split into 70, 70 and 60. Joining the rows with nothing between them must
    // give the text back, which shows that no character was dropped at a cut.
    const QStringList lines = wrap(text);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.join(QString()), text);
    // The first row's length must be the largest that fits: that many digits are within 840 and
    // one more is not. The second row must be just as full, so the width is used afresh for each
    // row.
    const qsizetype fit = lines[0].size();
    QVERIFY2(text_width(QString(fit, QLatin1Char('0'))) <= 840, qPrintable(QString::number(fit)));
    QVERIFY2(text_width(QString(fit + 1, QLatin1Char('0'))) > 840, qPrintable(QString::number(fit)));
    QCOMPARE(lines[1].size(), fit);
}

void tst_stage::wrap_at_last_space_that_fits()
{
    const QStringList words{"velmora", "plays", "a", "scenario", "in", "one", "window", "with",
                            "pictures", "behind", "a", "message", "box", "that", "advances"};
    QString text;
    for (int i = 0; i < 4; ++i)
        text += words.join(QLatin1Char(' ')) + QLatin1Char(' ');
    // Removes the space after the last word. The rows are later joined with single spaces and
    // compared with the text, and a trailing space could not come back that way.
    text.chop(1);

    const QStringList lines = wrap(text);
    QVERIFY(lines.size() > 1);
    // Equality here means each break replaced exactly one space and no word was lost. It also
    // needs the four copies of the words to fit in the rows the box has, or the end would be
    // missing.
    QCOMPARE(lines.join(QLatin1Char(' ')), text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(!lines[i].startsWith(' ') && !lines[i].endsWith(' '), qPrintable(lines[i]));
        QVERIFY2(text_width(lines[i]) <= 840, qPrintable(lines[i]));
        // Shows that a break isn't early: the row plus a space plus the next row's first word
        // would have been too wide. The last row has no follower and is left out.
        if (i + 1 < lines.size()) {
            const QString next_word = lines[i + 1].section(QLatin1Char(' '), 0, 0);
            QVERIFY2(text_width(lines[i] + ' ' + next_word) > 840, qPrintable(lines[i]));
        }
    }
}

void tst_stage::wrap_keeps_marks_off_line_start_data()
{
    QTest::addColumn<QString>("mark");
    QTest::newRow("full stop") << QStringLiteral("。");
    QTest::newRow("comma") << QStringLiteral("、");
    QTest::newRow("closing bracket") << QStringLiteral("」");
    QTest::newRow("small tsu") << QStringLiteral("っ");
    QTest::newRow("small katakana ya") << QStringLiteral("ャ");
    // Closing brackets, iteration and sound marks, half-width marks, doubled
    // exclamations: each by its line-breaking class.
    for (const QChar mark : QStringLiteral("］｝〛｠〜々ゝゞヽ〻｡｣､‼⁉゜"))
        QTest::addRow("U+%04X", mark.unicode()) << QString(mark);
}

void tst_stage::wrap_keeps_marks_off_line_start()
{
    QFETCH(QString, mark);
    const QChar filler(0x3042); // あ
    // The first row of a long uniform run tells how many fillers fit, so the test doesn't depend
    // on the font's exact widths.
    const qsizetype fit = wrap(QString(200, filler))[0].size();
    // Built so that the mark would be the first character of the second line.
    QVERIFY(text_width(QString(fit, filler) + mark) > 840);
    const QString text = QString(fit, filler) + mark + QString(5, filler);

    // With 44 fillers to a row, the text is 44 fillers, the mark and 5 more. Breaking at the width
    // would start row two with the mark, so one filler moves down with it: row one keeps 43
    // characters and row two holds 7, the mark second.
    const QStringList lines = wrap(text);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString(fit - 1, filler));
    QCOMPARE(lines[1], QString(filler) + mark + QString(5, filler));
}

void tst_stage::wrap_keeps_marks_off_a_row_start_after_a_space_data()
{
    // The text is head, then as many of filler as fit after it (with
    // fitting_tail after them), then rest, which does not fit. In the rows
    // expected, %1 stands for the run of filler, %2 for that run less one.
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("filler");
    QTest::addColumn<QString>("fitting_tail");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QStringList>("rows");

    // A closing mark after a space goes with the word before it: the break
    // moves to the space before that word.
    const QString bonjour = QStringLiteral("Bonjour ");
    // Each row has a space before the mark, and that space is the last one that fits. Breaking
    // there would put the mark at the start of a row, so "Bonjour" stands alone and the run of
    // "a", the space and the mark move down together.
    for (const char* mark : {"?", "!", ":", ";", ")", "\u00BB"}) {
        const QString tail = QStringLiteral(" ") + QString::fromUtf8(mark);
        QTest::addRow("space, then %s", qPrintable(tail.trimmed()))
            << bonjour << QStringLiteral("a") << QString() << tail
            << QStringList{QStringLiteral("Bonjour"), QStringLiteral("%1") + tail};
    }
    QTest::newRow("space, then a closing bracket")
        << QStringLiteral("「はい ") << QStringLiteral("あ") << QString() << QStringLiteral(" 」")
        << QStringList{QStringLiteral("「はい"), QStringLiteral("%1 」")};
    // An opening mark before a space stays with the word after it.
    QTest::newRow("opening quote, then a space")
        << bonjour << QStringLiteral("a") << QStringLiteral(" \u00AB") << QStringLiteral(" madame")
        << QStringList{QStringLiteral("Bonjour %1"), QStringLiteral("\u00AB madame")};
    // With no other space, the line breaks between characters, and the mark
    // takes the character before it along.
    QTest::newRow("no other space, Japanese")
        << QStringLiteral("「") << QStringLiteral("あ") << QString() << QStringLiteral(" 」")
        << QStringList{QStringLiteral("「%2"), QStringLiteral("あ 」")};
    // The only space is the one before the mark, so there is no earlier space to go back to. The
    // run is cut one character early, and that character, the space and the mark make the second
    // row.
    QTest::newRow("no other space, Latin")
        << QString() << QStringLiteral("a") << QString() << QStringLiteral(" ?")
        << QStringList{QStringLiteral("%2"), QStringLiteral("a ?")};
    // A run of spaces before the mark goes with it as one space does.
    QTest::newRow("no other space, Japanese, three spaces")
        << QStringLiteral("「") << QStringLiteral("あ") << QString() << QStringLiteral("   」")
        << QStringList{QStringLiteral("「%2"), QStringLiteral("あ   」")};
    QTest::newRow("no other space, Latin, five spaces")
        << QString() << QStringLiteral("a") << QString() << QStringLiteral("     ?")
        << QStringList{QStringLiteral("%2"), QStringLiteral("a     ?")};
    // A space before an ordinary word is still a break, the last that fits.
    QTest::newRow("space, then a word")
        << bonjour << QStringLiteral("a") << QString() << QStringLiteral(" b")
        << QStringList{QStringLiteral("Bonjour %1"), QStringLiteral("b")};
}

void tst_stage::wrap_keeps_marks_off_a_row_start_after_a_space()
{
    QFETCH(QString, head);
    QFETCH(QString, filler);
    QFETCH(QString, fitting_tail);
    QFETCH(QString, rest);
    QFETCH(QStringList, rows);

    // n ends as the largest run for which head, filler and fitting tail together still fit. The
    // tail has to be measured too, or it would not be sure to stand inside the first row.
    qsizetype n = 1;
    while (text_width(head + filler.repeated(n + 1) + fitting_tail) <= 840)
        ++n;
    const QString text = head + filler.repeated(n) + fitting_tail + rest;
    // Guards the set-up: if `rest` happened to fit as well, there would be no break to test.
    QVERIFY(text_width(text) > 840);
    // Fills in the placeholders once n is known. With n = 5 and the filler あ, "「%2" becomes the
    // bracket and four characters, and the second row gets the fifth.
    for (QString& row : rows)
        row.replace(QStringLiteral("%1"), filler.repeated(n)).replace(QStringLiteral("%2"), filler.repeated(n - 1));
    QCOMPARE(wrap(text), rows);
}

void tst_stage::rows_fit_as_they_are_drawn_data()
{
    QTest::addColumn<QString>("text");
    // Letters that join: a letter at the end of a row takes its final form,
    // wider than the form it has inside the word.
    QTest::newRow("one Arabic letter") << QString(300, QChar(0x0628));
    QTest::newRow("an Arabic word") << QStringLiteral("سلام").repeated(80);
    QTest::newRow("an Arabic word, shifted") << QStringLiteral("ب") + QStringLiteral("سلام").repeated(80);
    // Kerning pairs split by a break lose their kerning.
    for (const char* pair : {"To", "AV", "Yo", "Wa", "LT", "Te"}) {
        // One or two leading letters shift the pairs along the row, so that in some of the three
        // variants the width runs out inside a pair and not between two pairs.
        for (int shift = 0; shift < 3; ++shift)
            QTest::addRow("%s, %d", pair, shift) << QString(shift, QLatin1Char('x')) + QString::fromLatin1(pair).repeated(150);
    }
}

void tst_stage::rows_fit_as_they_are_drawn()
{
    QFETCH(QString, text);
    const QStringList lines = wrap(text);
    QVERIFY(lines.size() > 1);
    // Only the first rows of a long text are shown, so the joined rows are compared with the start
    // of the text of the same length.
    QCOMPARE(lines.join(QString()), text.first(lines.join(QString()).size()));
    // Each row is measured as a string of its own, because that is how it is drawn. A piece
    // measured inside the longer text can be narrower than the same letters standing alone, and
    // would then stick out.
    for (const QString& line : lines)
        QVERIFY2(text_width(line) <= 840, qPrintable(QStringLiteral("%1 px: %2").arg(text_width(line)).arg(line)));

    // As the box draws them: no ink past the wrap width.
    stage::use_default_font();
    message_box box;
    box.set_text(text);
    const QImage image = box.grab().toImage();
    // Advance widths don't tell where the ink ends, so the drawn picture is checked as well. A
    // null rectangle has right() at -1 and would pass this line, which is why the next one asks
    // for some ink.
    QVERIFY(ink_in(image, 0, image.height()).right() < 840);
    QVERIFY(!ink_in(image, 0, image.height()).isNull());
}

void tst_stage::wrap_never_splits_a_surrogate_pair()
{
    const QString kanji = QString::fromUtf8("\xF0\xA0\xAE\xB7"); // outside the BMP
    // The character takes two UTF-16 units, so the text has 240 units but 120 characters. A break
    // counted in units could land between the two halves.
    const QString text = kanji.repeated(120);
    const QStringList lines = wrap(text);
    QVERIFY(lines.size() > 1);
    QCOMPARE(lines.join(QString()), text);
    // A row that begins with a low surrogate or ends with a high one has half a character in it,
    // which would be drawn as a replacement shape.
    for (const QString& line : lines) {
        QVERIFY(!line.isEmpty());
        QVERIFY(!line.front().isLowSurrogate());
        QVERIFY(!line.back().isHighSurrogate());
    }
}

void tst_stage::two_million_characters_on_one_line()
{
    // A length at which work that grows with the whole text, repeated for each row, would be felt
    // at once. Only five rows can be shown, so the line breaker has no need to go through the
    // rest.
    const QString text(2'000'000, QLatin1Char('0'));
    const QStringList lines = wrap(text);
    QCOMPARE(lines.size(), 5);
    for (const QString& line : lines)
        QCOMPARE(line, lines[0]);
    QVERIFY(lines[0].size() < 100);

    stage s;
    const QSize box = s.message()->size();
    s.show_text(text);
    // The same text goes through a stage and must give the same rows as the direct call, so box
    // and line breaker agree on font and width. Grabbing makes the box paint, and its size must
    // not follow the text.
    QCOMPARE(s.message()->shown_lines(), lines);
    QVERIFY(!s.message()->grab().isNull());
    QCOMPARE(s.message()->size(), box);
}

void tst_stage::message_box_never_grows()
{
    fixtures::play_folder folder;
    save_png(folder, "bg.png", fixtures::solid(900, 460, Qt::green));
    stage s;
    back(s, "#back bg.png");
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    const QRect box = s.message()->geometry();

    // Both ways of being too big are in one text: eight lines where five fit, and a last line far
    // wider than the box. The box stops at the fifth line, so the long run is never reached.
    s.show_text(QStringLiteral("一\n二\n三\n四\n五\n六\n七\n八") + QString(500, QChar(0x3042)));
    QCOMPARE(s.message()->geometry(), box);
    QCOMPARE(s.message()->shown_lines().size(), 5);
    QCOMPARE(s.message()->shown_lines().last(), QStringLiteral("五"));

    const QImage image = shot(s);
    const QRgb green = QColor(Qt::green).rgb();
    // The first pixel below the box and the first to its right must still show the background,
    // which catches text or box spilling over even if the reported geometry is unchanged.
    QCOMPARE(colour_at(image, box.bottomLeft() + QPoint(0, 1)), green);
    QCOMPARE(colour_at(image, box.topRight() + QPoint(1, 0)), green);
}

void tst_stage::wrap_fills_every_line_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line_count"); // 0: as many as the text needs

    // These texts are long runs of characters that would normally be kept off the start of a row.
    // Somewhere the rule has to give way, and the rows must then be filled to the width instead of
    // growing shorter and shorter.
    QTest::newRow("long vowel run after a word")
        << QStringLiteral("ちょっと待って") + QString(50, QChar(0x30FC)) << 0;
    // The count for one row is measured first and then tripled, so the text fills three rows
    // exactly. A breaker that kept moving characters down would need a fourth row.
    const qsizetype ellipses = fitting_count(QChar(0x2026));
    QTest::newRow("three lines of ellipses") << QString(3 * ellipses, QChar(0x2026)) << 3;
    QTest::newRow("full-width exclamation marks") << QString(120, QChar(0xFF01)) << 0;
    QTest::newRow("exclamation marks") << QString(400, QLatin1Char('!')) << 0;
    QTest::newRow("small tsu run") << QStringLiteral("あ") + QString(100, QChar(0x3063)) << 0;
    QTest::newRow("question and exclamation pairs")
        << QStringLiteral("本当に") + QStringLiteral("？！").repeated(40) << 0;
    QTest::newRow("closing brackets after a word")
        << QStringLiteral("Wait") + QString(300, QLatin1Char(')')) << 0;
}

void tst_stage::wrap_fills_every_line()
{
    QFETCH(QString, text);
    QFETCH(int, line_count);

    const QStringList lines = wrap(text);
    QCOMPARE(lines.join(QString()), text);
    if (line_count > 0)
        QCOMPARE(lines.size(), line_count);
    QVERIFY(lines.size() > 1);
    // Every line but the last holds what fits: one more character would not.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY2(text_width(lines[i]) <= 840, qPrintable(lines[i]));
        // Adds the next row's first character to this row and expects it to be too wide. This
        // proves that no character was moved down to satisfy a line-start rule.
        QVERIFY2(text_width(lines[i] + lines[i + 1].front()) > 840,
                 qPrintable(QStringLiteral("line %1 holds %2 characters").arg(i + 1).arg(lines[i].size())));
    }
}

void tst_stage::wrap_moves_one_or_two_characters_data()
{
    QTest::addColumn<QString>("tail");
    // Counts the characters that would have fitted in the first row but go down to the second. Two
    // is the most that are moved; where the rule would need three, as for "three marks", the row
    // is cut at the width and the count is 0.
    QTest::addColumn<int>("moved");
    QTest::newRow("one mark") << QStringLiteral("。") << 1;
    // The full stop is the first character that doesn't fit. Moving the small っ with it would
    // still start the row with a small kana, so the ordinary character before it goes too, which
    // makes two.
    QTest::newRow("small kana and a mark") << QStringLiteral("っ。") << 2;
    QTest::newRow("three marks") << QStringLiteral("っっ。") << 0;
    QTest::newRow("no mark") << QStringLiteral("い") << 0;
    QTest::newRow("opening bracket") << QStringLiteral("「い") << 1;
    // The bracket mustn't end a row and the small kana mustn't start one. Moving the bracket alone
    // settles both, because it then starts the second row with the kana behind it.
    QTest::newRow("opening bracket before a small kana") << QStringLiteral("（っ") << 1;
    QTest::newRow("two opening brackets") << QStringLiteral("（「い") << 2;
}

void tst_stage::wrap_moves_one_or_two_characters()
{
    QFETCH(QString, tail);
    QFETCH(int, moved);
    const QChar filler(0x3042); // あ
    const qsizetype fit = fitting_count(filler);
    // The last character of the tail is the first that does not fit.
    const QString text = QString(fit + 1 - tail.size(), filler) + tail + QString(5, filler);
    // Confirms the construction. With fit = 44 and a tail of two, 43 fillers and the tail make 45
    // characters, so the tail's last character is number 45, the first that is too many.
    QVERIFY(text_width(text.first(fit)) <= 840 && text_width(text.first(fit + 1)) > 840);

    const QStringList lines = wrap(text);
    QCOMPARE(lines.size(), 2);
    // Continuing that example with two characters moved, the first row has 42 characters and the
    // second starts with the 43rd.
    QCOMPARE(lines[0], text.first(fit - moved));
    QCOMPARE(lines[1], text.sliced(fit - moved));
}

void tst_stage::wrap_width_is_the_box_width_where_narrower_data()
{
    QTest::addColumn<int>("point_size");
    QTest::addColumn<bool>("narrower_than_840");
    QTest::newRow("7 pt: the box is narrower") << 7 << true;
    QTest::newRow("14 pt") << 14 << false;
    QTest::newRow("20 pt: the box is wider") << 20 << false;
}

void tst_stage::wrap_width_is_the_box_width_where_narrower()
{
    QFETCH(int, point_size);
    QFETCH(bool, narrower_than_840);

    const QFont font(QStringLiteral("メイリオ"), point_size);
    // The order of these three lines matters. The box must be built while the font under test is
    // set, and the default comes back straight after it, so later tests aren't affected and the
    // box is seen to keep the font and size it was built with.
    QApplication::setFont(font);
    message_box box;
    stage::use_default_font();
    const int box_width = box.width();
    QCOMPARE(box.size(), velmora::message_box_size(font));
    QCOMPARE(box_width < 840, narrower_than_840);
    // The smaller of the two limits applies: 840 for a wide box, the box's own width for a narrow
    // one. Text wrapped at 840 in a box narrower than that would be cut off at the right.
    const qreal width = qMin<qreal>(840, box_width);

    const QString text(1000, QChar(0x3042));
    box.set_text(text);
    const QStringList lines = box.shown_lines();
    QCOMPARE(lines.size(), 5);
    const QFontMetricsF metrics(font);
    // Each of the five rows must be full at that width: it fits, and one more character would not.
    // The text is long enough that even the fifth row isn't the end of it.
    for (const QString& line : lines) {
        QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(QString::number(line.size())));
        QVERIFY2(metrics.horizontalAdvance(line + QChar(0x3042)) > width,
                 qPrintable(QString::number(line.size())));
    }
    // What a caller without a box wraps at.
    QCOMPARE(velmora::message_box_wrap_width(font), width);
    QCOMPARE(box.line_width(), width);
}

void tst_stage::text_line_shows_what_its_whole_text_would_data()
{
    QTest::addColumn<QByteArray>("line");
    const QByteArray chou = QStringLiteral("長").toUtf8();
    QTest::newRow("two million of one character") << chou.repeated(2'000'000);
    // The backslash and the n are two characters in the bytes and become a line break when the
    // text is decoded. The first row, an empty row and the start of the third all come before the
    // long part.
    QTest::newRow("escapes before a long line")
        << QByteArray("一\\n\\n三 ") + chou.repeated(100'000);
    // The long part is the sixth line, which the box has no room for. The five short lines must be
    // shown the same whether or not the sixth is looked at.
    QTest::newRow("six lines, the last long") << QByteArray("1\\n2\\n3\\n4\\n5\\n") + chou.repeated(50'000);
    // These characters take no width, so 40,000 of them can go by before anything visible does. A
    // box that reads only the beginning of a line must not take a fixed number of characters for
    // enough to fill its rows.
    QTest::newRow("zero-width spaces before the text")
        << QStringLiteral("\u200B").toUtf8().repeated(40'000) + chou.repeated(1'000);
    QTest::newRow("a base with many combining marks")
        << QByteArray("a") + QStringLiteral("\u0301").toUtf8().repeated(30'000) + chou.repeated(1'000);
    QTest::newRow("bytes that are not UTF-8") << QByteArray(30'000, '\xFF') + chou.repeated(1'000);
    QTest::newRow("surrogate pairs") << QByteArray("\xF0\xA0\xAE\xB7").repeated(100'000);
    QTest::newRow("spaces at the edge of what is decoded")
        << QByteArray(30'000, ' ') + QByteArray("end");
    QTest::newRow("short") << QByteArray("一行だけ");
    // The first strong character decides the paragraph's direction, however
    // far into the line it stands.
    QByteArray numbers;
    // Digits and spaces don't settle a direction. The numbers 1 to 6999 with a space after each
    // come to 33,888 bytes, and only then does the first strong character arrive, long after the
    // visible rows are full.
    for (int i = 1; i < 7000; ++i)
        numbers += QByteArray::number(i) + ' ';
    QTest::newRow("numbers, then a Hebrew word far in") << numbers + QStringLiteral("שלום").toUtf8();
}

void tst_stage::text_line_shows_what_its_whole_text_would()
{
    QFETCH(QByteArray, line);
    // A view into the fetched byte array, which has to stay alive and unchanged while the view is
    // used.
    const std::string_view bytes(line.constData(), size_t(line.size()));
    message_box box;
    box.set_text_line(bytes);
    const QString whole = velmora::decode_text(bytes);
    // Font and width are asked of the box itself, so the comparison holds whatever application
    // font an earlier test left behind.
    const QStringList lines = velmora::wrap_lines(whole, box.font(), box.line_width(), message_box::rows);
    QCOMPARE(box.shown_lines(), lines);
    // The box may keep only the beginning of a long line as its text, so the check is that the
    // whole text starts with it and not that the two are equal.
    QVERIFY(whole.startsWith(box.text()));
    // Drawn as the whole text is: the same rows in the same directions.
    message_box whole_box;
    whole_box.set_text(whole);
    QCOMPARE(comparable(box.grab().toImage()), comparable(whole_box.grab().toImage()));
}

void tst_stage::wrapping_lays_out_a_long_cluster_about_once_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("rows");
    const QByteArray acute = QStringLiteral("\u0301").toUtf8();
    // The marks combine with the letter and add no width, so 120,001 characters make one row. A
    // breaker that measured growing pieces of such a cluster again and again would do work that
    // grows with the square of its length.
    QTest::newRow("one cluster") << QByteArray("a") + acute.repeated(120'000) << 1;
    QTest::newRow("one cluster, then text") << QByteArray("a") + acute.repeated(120'000) + QByteArray(100, 'b') << 2;
    QTest::newRow("many long clusters") << (QByteArray("a") + acute.repeated(2'000)).repeated(60) << 1;
    QTest::newRow("zero-width spaces") << QStringLiteral("\u200B").toUtf8().repeated(120'000) + "end" << 1;
    // The clusters alone don't fill the five rows; the plain letters after them do. Both the slow
    // part and ordinary breaking are therefore exercised in one line.
    QTest::newRow("long clusters, then text") << (QByteArray("a") + acute.repeated(3'000)).repeated(40) + QByteArray(400, 'z') << 5;
    QTest::newRow("long clusters between spaces, then text")
        << (QByteArray("a") + acute.repeated(3'000) + ' ').repeated(40) + QByteArray(400, 'z') << 5;
    QTest::newRow("long clusters between spaces, then words")
        << (QByteArray("a") + acute.repeated(3'000) + ' ').repeated(40) + QByteArray("zzzz ").repeated(100) << 5;
}

void tst_stage::wrapping_lays_out_a_long_cluster_about_once()
{
    // What the wrapping hands to the toolkit's layout follows the length of
    // the text it shows, not its square: each part is laid out about once.
    QFETCH(QByteArray, line);
    QFETCH(int, rows);
    const std::string_view bytes(line.constData(), size_t(line.size()));
    // The length is taken in UTF-16 units of the decoded text, not in bytes, as U+0301 is two
    // bytes but one unit. Decoding happens before the counter is read.
    const qsizetype units = velmora::decode_text(bytes).size();
    message_box box;
    // The counter is a running total, so only the difference across the one call means anything.
    // The box is built before this reading, which keeps any wrapping done while it is made out of
    // the result.
    const qint64 before = velmora::wrap_laid_out_units();
    box.set_text_line(bytes);
    const qint64 laid_out = velmora::wrap_laid_out_units() - before;
    QCOMPARE(box.shown_lines().size(), rows);
    // Allows each unit to be laid out twice, plus a fixed 4096 for short texts. For 120,001 units
    // the limit is 244,098, while work that followed the square of the length would run into
    // billions.
    QVERIFY2(laid_out <= 2 * units + 4096, qPrintable(QStringLiteral("%1 units laid out for %2").arg(laid_out).arg(units)));
}

void tst_stage::choice_buttons_leave_the_rest_to_the_mouse()
{
    stage s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    QWidget* window = s.window();
    // Rows 1 and 6; the second overlaps the message box.
    QPushButton* top = s.make_choice_button(QStringLiteral("一"), QPoint(300, 120));
    QPushButton* low = s.make_choice_button(QStringLiteral("六"), QPoint(300, 420));
    // childAt() gives the visible child at a point as a mouse press would find it, so this tests
    // who receives the press and not merely who is drawn there.
    QCOMPARE(window->childAt(top->geometry().center()), top);
    QCOMPARE(window->childAt(low->geometry().center()), low);
    // Beside and between the buttons the box and the surface take the press.
    QCOMPARE(window->childAt(QPoint(100, 300)), s.message());
    // (400, 300) lies between the two rows of buttons, in the columns they use. Had the buttons a
    // shared panel that took the mouse, this press would not reach the box.
    QCOMPARE(window->childAt(QPoint(400, 300)), s.message());
    QCOMPARE(window->childAt(QPoint(400, 200)), s.canvas());
    QCOMPARE(window->childAt(QPoint(600, 130)), s.canvas());

    const QPointer<QPushButton> gone = top;
    s.remove_choice_buttons();
    // Removed buttons are hidden at once but deleted later, so the pointers can still be read
    // here. A press at the old place already goes to the canvas.
    QVERIFY(!top->isVisible() && !low->isVisible());
    QCOMPARE(window->childAt(QPoint(400, 130)), s.canvas());
    // No event loop runs between these lines, so the pending deletions have to be sent by hand.
    // The QPointer then becomes null, which shows that the button is really gone and not just
    // hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!gone);
}

void tst_stage::separators_break_a_caption_as_lf_does_data()
{
    QTest::addColumn<QString>("caption");

    QTest::newRow("line separator") << QStringLiteral("一\u2028二");
    QTest::newRow("paragraph separator") << QStringLiteral("一\u2029二");
}

void tst_stage::separators_break_a_caption_as_lf_does()
{
    QFETCH(QString, caption);

    stage s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    QPushButton* with_lf = s.make_choice_button(QStringLiteral("一\n二"), QPoint(300, 120));
    QPushButton* with_separator = s.make_choice_button(caption, QPoint(300, 240));
    // The size shows that the caption was broken into as many lines, and the picture that it is
    // drawn the same. Both buttons have the same x and no overlap, so position can't cause a
    // difference.
    QCOMPARE(with_separator->size(), with_lf->size());
    QCOMPARE(comparable(with_separator->grab().toImage()), comparable(with_lf->grab().toImage()));
}

void tst_stage::overlapping_choice_buttons_show_whole_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<int>>("rows");

    // A three-line caption in row 1 reaches into row 2.
    QTest::newRow("tall button above a short one")
        << QStringList{QStringLiteral("一\n二\n三"), QStringLiteral("下")} << QList<int>{1, 2};
    // The row's first button (before a jump) lies under a taller one made after it.
    QTest::newRow("taller button made again in the same row")
        << QStringList{QStringLiteral("前"), QStringLiteral("一行目\n二行目")} << QList<int>{1, 1};
    QTest::newRow("tall button made last over two rows")
        << QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("一\n二\n三\n四")}
        << QList<int>{2, 3, 2};
}

void tst_stage::overlapping_choice_buttons_show_whole()
{
    QFETCH(QStringList, captions);
    QFETCH(QList<int>, rows);

    stage s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    QList<QPushButton*> buttons;
    // Row numbers become heights in steps of 60: row 1 is at y 120, row 2 at 180. A caption whose
    // button is taller than 60 reaches into the row below, which is how these buttons come to
    // overlap.
    for (qsizetype i = 0; i < captions.size(); ++i)
        buttons.append(s.make_choice_button(captions[i], QPoint(300, 60 + 60 * rows[i])));
    QWidget* window = s.window();
    const QImage image = shot(s);
    // Each button in front of the ones made before it: every point it covers
    // that no later button covers is its own, to see and to press.
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // Button geometry is relative to the button's parent, while childAt() and the grabbed
        // image use window positions, so the parent's position is added.
        const QRect place = buttons[i]->geometry().translated(buttons[i]->parentWidget()->pos());
        // Begins with the button's full rectangle and cuts away every button made after it. What
        // is left can be several rectangles, or nothing if later buttons cover it all, in which
        // case there is no point to test.
        QRegion own(place);
        for (qsizetype later = i + 1; later < buttons.size(); ++later)
            own -= buttons[later]->geometry().translated(buttons[later]->parentWidget()->pos());
        const QImage alone = buttons[i]->grab().toImage();
        for (const QRect& whole_part : own) {
            // Off the rounded corners, which show what lies behind the button.
            const QRect part = whole_part.adjusted(3, 3, -3, -3);
            for (const QPoint p : {part.topLeft(), part.bottomRight(), part.center(),
                                   QPoint(part.left(), part.bottom()), QPoint(part.right(), part.top())}) {
                QCOMPARE(window->childAt(p), buttons[i]);
                // The point is moved back into the button's own picture by subtracting its top
                // left corner. Equal colours mean that the window shows this button here and not a
                // neighbour.
                QCOMPARE(colour_at(image, p), colour_at(alone, p - place.topLeft()));
            }
        }
    }
}

void tst_stage::advancing_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("double_click");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("advances");

    const QPoint on_box = box_top_left + QPoint(100, 30);
    const QPoint on_pictures(450, 100);
    // Lies beyond the surface's 900 columns, so the test makes the window 1200 wide to have
    // something there to click.
    const QPoint beside_surface(1000, 100);
    const QPoint below_box(450, 440);
    QTest::newRow("off at first") << QStringList{} << on_box << Qt::LeftButton << false << 1 << 0;
    QTest::newRow("on") << QStringList{"on"} << on_box << Qt::LeftButton << false << 1 << 1;
    QTest::newRow("one signal a press") << QStringList{"on"} << on_box << Qt::LeftButton << false << 3 << 3;
    // Switching on a second time must not add up: two presses give 2 signals, not 4. In the same
    // way one "on" is enough after two "off" in a row, so the switch is a state and not a counter.
    QTest::newRow("on twice") << QStringList{"on", "on"} << on_box << Qt::LeftButton << false << 2 << 2;
    QTest::newRow("on then off") << QStringList{"on", "off"} << on_box << Qt::LeftButton << false << 2 << 0;
    QTest::newRow("off twice then on")
        << QStringList{"off", "off", "on"} << on_box << Qt::LeftButton << false << 1 << 1;
    QTest::newRow("double click is two presses")
        << QStringList{"on"} << on_box << Qt::LeftButton << true << 1 << 2;
    QTest::newRow("right button") << QStringList{"on"} << on_box << Qt::RightButton << false << 1 << 0;
    QTest::newRow("middle button") << QStringList{"on"} << on_box << Qt::MiddleButton << false << 1 << 0;
    QTest::newRow("on the pictures") << QStringList{"on"} << on_pictures << Qt::LeftButton << false << 1 << 0;
    QTest::newRow("below the box") << QStringList{"on"} << below_box << Qt::LeftButton << false << 1 << 0;
    QTest::newRow("beside the surface")
        << QStringList{"on"} << beside_surface << Qt::LeftButton << false << 1 << 0;
}

void tst_stage::advancing()
{
    QFETCH(QStringList, switches);
    QFETCH(QPoint, at);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, double_click);
    QFETCH(int, presses);
    QFETCH(int, advances);

    stage s;
    s.window()->resize(1200, 600);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    for (const QString& to : switches)
        to == "on" ? s.advancing_on() : s.advancing_off();
    // The spy starts after the switches have been set, so it counts only what the presses cause.
    QSignalSpy spy(&s, &stage::advance);

    // Presses go to the native window and not to a widget, so Qt itself decides which widget lies
    // under the point. That is what makes the rows beside and below the box meaningful.
    QWindow* window = s.window()->windowHandle();
    for (int i = 0; i < presses; ++i) {
        if (double_click)
            QTest::mouseDClick(window, button, {}, at);
        else
            QTest::mouseClick(window, button, {}, at);
    }
    QCOMPARE(int(spy.count()), advances);
}

void tst_stage::keys_go_on_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("advancing");
    QTest::addColumn<bool>("buttons_up");
    QTest::addColumn<int>("advances");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Space") << int(Qt::Key_Space) << none << true << false << 1;
    QTest::newRow("Return") << int(Qt::Key_Return) << none << true << false << 1;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true << false << 1;
    QTest::newRow("Space while advancing is off") << int(Qt::Key_Space) << none << false << false << 0;
    // The box has the focus while buttons are up, so Space and Return reach it and not a button.
    // They must neither go on nor pick a choice, which the press count checks too.
    QTest::newRow("Space while buttons are up") << int(Qt::Key_Space) << none << false << true << 0;
    QTest::newRow("Return while buttons are up") << int(Qt::Key_Return) << none << false << true << 0;
    QTest::newRow("a letter") << int(Qt::Key_A) << none << true << false << 0;
    QTest::newRow("a digit") << int(Qt::Key_1) << none << true << false << 0;
}

void tst_stage::keys_go_on()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, advancing);
    QFETCH(bool, buttons_up);
    QFETCH(int, advances);

    stage s;
    QVERIFY(show_active(s));
    advancing ? s.advancing_on() : s.advancing_off();
    int presses = 0;
    if (buttons_up) {
        s.make_choice_button(QStringLiteral("一"), QPoint(300, 120), [&] { ++presses; });
        s.make_choice_button(QStringLiteral("二"), QPoint(300, 180), [&] { ++presses; });
    }
    QSignalSpy spy(&s, &stage::advance);
    QTest::keyClick(s.window()->windowHandle(), Qt::Key(key), modifiers);
    QCOMPARE(int(spy.count()), advances);
    QCOMPARE(presses, 0);
}

void tst_stage::held_key_counts_once_data()
{
    QTest::addColumn<int>("key");
    // Each event: 'p' press or 'r' release, a time, and whether it is flagged as a repeat.
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("advances");
    QTest::addColumn<int>("presses");

    // Three flagged repeats follow the first press within one hold, and only the first press
    // counts. Whether the key is held for 700 or 900 makes no difference.
    QTest::newRow("Space, repeats flagged") << int(Qt::Key_Space) << QStringLiteral("p1 p700* p740* p780* r900") << 1 << 0;
    // As X11 may give them: a release and a press with one timestamp.
    QTest::newRow("Space, repeats as releases and presses")
        << int(Qt::Key_Space) << QStringLiteral("p1 r700 p700 r740 p740 r900") << 1 << 0;
    // Here the release at 100 and the press at 300 have different times, which makes the second
    // press a real one. This row keeps the repeat check from swallowing every press after a
    // release.
    QTest::newRow("Space pressed twice") << int(Qt::Key_Space) << QStringLiteral("p1 r100 p300 r400") << 2 << 0;
    // Each press on the button puts up a new group: a repeat must not choose again.
    QTest::newRow("digit, repeats as releases and presses")
        << int(Qt::Key_1) << QStringLiteral("p1 r700 p700 r740 p740 r900") << 0 << 1;
    QTest::newRow("digit, repeats flagged") << int(Qt::Key_1) << QStringLiteral("p1 p700* p740* r900") << 0 << 1;
}

void tst_stage::held_key_counts_once()
{
    QFETCH(int, key);
    QFETCH(QString, events);
    QFETCH(int, advances);
    QFETCH(int, presses);

    stage s;
    QVERIFY(show_active(s));
    s.advancing_on();
    int pressed = 0;
    // The callback has to call the function that created it, so the function needs a name and a
    // std::function type to refer to itself. It takes the group away and puts the same button back
    // in row 1, so a repeat wrongly taken for a press would find a button and raise the count.
    std::function<void()> put_up_group = [&] {
        s.make_choice_button(QStringLiteral("一"), QPoint(300, 120), [&] {
            ++pressed;
            s.remove_choice_buttons();
            put_up_group();
        });
    };
    if (key != Qt::Key_Space)
        put_up_group();
    QSignalSpy spy(&s, &stage::advance);
    for (const QString& event : events.split(QLatin1Char(' '))) {
        const bool repeat = event.endsWith(QLatin1Char('*'));
        // Cuts the time out of the event's text. "p700*" has 5 characters; leaving out the letter
        // and the star gives 3 characters from position 1, "700". Without a star one character
        // more is kept.
        const quint64 time = event.mid(1, event.size() - 1 - int(repeat)).toULongLong();
        send_key(event[0] == QLatin1Char('p') ? QEvent::KeyPress : QEvent::KeyRelease, key, time, repeat);
    }
    QCOMPARE(int(spy.count()), advances);
    QCOMPARE(pressed, presses);
}

void tst_stage::digit_presses_the_button_in_its_row_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("pressed");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("1") << int(Qt::Key_1) << none << QStringLiteral("一");
    // Two buttons share row 2, and the digit picks the later one, which is also the one that lies
    // in front.
    QTest::newRow("the one made last in the row") << int(Qt::Key_2) << none << QStringLiteral("二の後");
    QTest::newRow("keypad 3") << int(Qt::Key_3) << Qt::KeyboardModifiers(Qt::KeypadModifier) << QStringLiteral("三");
    // Row 9 is at y 600, below the 460 rows of the surface, so the button can't be seen in a
    // window of the minimum size. The key must work all the same.
    QTest::newRow("9, far down") << int(Qt::Key_9) << none << QStringLiteral("九");
    QTest::newRow("no button in the row") << int(Qt::Key_5) << none << QString();
}

void tst_stage::digit_presses_the_button_in_its_row()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, pressed);

    stage s;
    QVERIFY(show_active(s));
    QString got;
    // Row 2 is made before row 1 on purpose, so that a digit taken as the place in order of making
    // would pick the wrong caption.
    for (const auto& [caption, number] : std::initializer_list<std::pair<QString, int>>{
             {QStringLiteral("二"), 2}, {QStringLiteral("一"), 1}, {QStringLiteral("二の後"), 2},
             {QStringLiteral("三"), 3}, {QStringLiteral("九"), 9}}) {
        // The caption is copied into the callback, which runs only after this loop and its list
        // are gone.
        s.make_choice_button(caption, QPoint(300, 60 + 60 * number), [&got, caption = caption] { got = caption; });
    }
    QTest::keyClick(s.window()->windowHandle(), Qt::Key(key), modifiers);
    QCOMPARE(got, pressed);
}

void tst_stage::box_keeps_the_focus_and_tab_reaches_the_buttons()
{
    stage s;
    QVERIFY(show_active(s));
    QCOMPARE(QApplication::focusWidget(), s.message());
    QString got;
    // The button made first is put lower, at y 180, and the second above it at 120. An order of
    // making and an order from top to bottom therefore differ, and the Tab checks can tell them
    // apart.
    QPushButton* first = s.make_choice_button(QStringLiteral("一"), QPoint(300, 180), [&] { got = "一"; });
    QPushButton* second = s.make_choice_button(QStringLiteral("二"), QPoint(300, 120), [&] { got = "二"; });
    QCOMPARE(QApplication::focusWidget(), s.message());

    // Tab goes through the buttons in the order they were made, whatever their rows.
    QWindow* window = s.window()->windowHandle();
    QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), first);
    QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), second);
    QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), first);

    // When the window gets the focus back, the box has it.
    QEvent activated(QEvent::WindowActivate);
    // The event is sent by hand while a button has the focus, so the return to the box can be
    // tested without leaving the window.
    QApplication::sendEvent(s.window(), &activated);
    QCOMPARE(QApplication::focusWidget(), s.message());

    // Space presses the button Tab reached.
    QTest::keyClick(window, Qt::Key_Tab);
    // The focus is back on the box, so it takes two Tabs to reach the second button again.
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(got, QStringLiteral("二"));
    // The focus was on a button that is now removed. It must go back to the box, or the keys that
    // go on would have no widget to reach.
    s.remove_choice_buttons();
    QCOMPARE(QApplication::focusWidget(), s.message());
}

void tst_stage::only_a_whole_left_press_picks_a_button_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("dragged_off");
    QTest::addColumn<QString>("picked");

    QTest::newRow("left press") << Qt::LeftButton << false << QStringLiteral("二");
    QTest::newRow("left press dragged off") << Qt::LeftButton << true << QString();
    QTest::newRow("right press") << Qt::RightButton << false << QString();
    QTest::newRow("middle press") << Qt::MiddleButton << false << QString();
    QTest::newRow("right press dragged off") << Qt::RightButton << true << QString();
}

void tst_stage::only_a_whole_left_press_picks_a_button()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, dragged_off);
    QFETCH(QString, picked);

    stage s;
    QVERIFY(show_active(s));
    // A list and not a single string, so that one press counted twice would show as two entries.
    QStringList got;
    s.make_choice_button(QStringLiteral("一"), QPoint(300, 120), [&] { got.append(QStringLiteral("一")); });
    QPushButton* second =
        s.make_choice_button(QStringLiteral("二"), QPoint(300, 180), [&] { got.append(QStringLiteral("二")); });
    QWindow* window = s.window()->windowHandle();
    // The button's centre is converted to window positions, because the mouse events are given to
    // the window.
    const QPoint on_button = second->mapTo(s.window(), second->rect().center());
    const QPoint off_button(100, 100);

    QTest::mousePress(window, button, {}, on_button);
    // A press that ends elsewhere must pick nothing. The pointer is moved before the release, so
    // the button sees the mouse leave as it would in real use. (100, 100) is on neither button.
    const QPoint released_at = dragged_off ? off_button : on_button;
    if (dragged_off)
        QTest::mouseMove(window, off_button);
    QTest::mouseRelease(window, button, {}, released_at);
    QCOMPARE(got, picked.isEmpty() ? QStringList() : QStringList{picked});

    // The box keeps the focus, so Space picks nothing after the press.
    QCOMPARE(QApplication::focusWidget(), s.message());
    // Clicking a button often gives it the focus, and Space would then press it again. The list
    // must be the same as before.
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(got, picked.isEmpty() ? QStringList() : QStringList{picked});
}

void tst_stage::screen_readers_see_the_box_and_the_buttons()
{
    stage s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    // Interfaces from queryAccessibleInterface belong to Qt's own cache, so the test doesn't
    // delete them.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(s.window());
    QVERIFY(window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Velmora"));
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(s.message());
    QVERIFY(box);
    // The text interface is an optional part and may be null, so it is checked before it is used.
    QVERIFY(box->textInterface());
    QCOMPARE(box->textInterface()->text(0, box->textInterface()->characterCount()),
             QStringLiteral("クリックしてスタート"));
    QVERIFY(box->state().focused);

    // The text as far as the box shows it. (The change events are heard by a
    // real screen reader's client in the end-to-end test.)
    s.show_text(QStringLiteral("1\n2\n3\n4\n5\n6"));
    // The sixth line is not shown and so not reported either. The rows are joined with line
    // breaks, so a reader hears what a viewer sees.
    QCOMPARE(box->textInterface()->text(0, box->textInterface()->characterCount()),
             QStringLiteral("1\n2\n3\n4\n5"));
    s.show_text_line("終わり");
    QCOMPARE(box->text(QAccessible::Name), QStringLiteral("終わり"));

    // A button is named by its caption and pressed through the interface.
    bool pressed = false;
    // Qt takes a single & in a button's text as the mark of a shortcut key. The caption has to
    // keep the character in its accessible name in spite of that.
    QPushButton* button = s.make_choice_button(QStringLiteral("A&B"), QPoint(300, 120), [&] { pressed = true; });
    QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(button);
    QCOMPARE(choice->text(QAccessible::Name), QStringLiteral("A&B"));
    QVERIFY(choice->actionInterface());
    choice->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The toolkit shows the press for a moment before it clicks.
    QTRY_VERIFY(pressed);
}

void tst_stage::removed_buttons_leave_the_screen_readers_view()
{
    stage s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    // A press takes the group away from inside its own handling, as a choice
    // does in play; a removed button that is still about presses nothing.
    int pressed = 0;
    QPushButton* button = s.make_choice_button(QStringLiteral("一"), QPoint(300, 120), [&] {
        ++pressed;
        s.remove_choice_buttons();
    });
    const QPointer<QPushButton> gone = button;
    // Asking for the id registers the interface, and the id is kept as a plain number. It can
    // therefore still be looked up after the button is gone, when a pointer to the interface could
    // not be used.
    const QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(button));
    button->click();
    // The button is removed but not yet deleted, so it can still be clicked. The count staying at
    // 1 shows that removal also cuts it off from its callback.
    button->click();
    QCOMPARE(pressed, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!gone);

    // The button's interface goes with it: a screen reader asking for it
    // finds nothing, and a button made next, which may lie where the old one
    // lay in memory, is seen as itself.
    QVERIFY(!QAccessible::accessibleInterface(id));
    QPushButton* next = s.make_choice_button(QStringLiteral("二"), QPoint(300, 120));
    QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(next);
    QVERIFY(choice && choice->isValid());
    QCOMPARE(choice->text(QAccessible::Name), QStringLiteral("二"));
}

void tst_stage::back_clears_and_centres()
{
    fixtures::play_folder folder;
    save_png(folder, "bg.png", fixtures::solid(100, 60, Qt::blue));
    save_png(folder, "chara.png", fixtures::solid(40, 40, Qt::red));
    stage s;
    put_char(s, "#putChar chara.png L");
    put_char(s, "#putChar chara.png C");
    put_char(s, "#putChar chara.png R");
    // Comes after the three characters, so that one remaining picture proves the surface was
    // cleared and not just drawn over.
    back(s, "#back bg.png");

    QCOMPARE(s.canvas()->pictures().size(), size_t(1));
    const picture_surface::picture& bg = s.canvas()->pictures().front();
    // Half of 900 by 460. A background has an empty tag, while the characters carry the name of
    // their slot.
    QCOMPARE(bg.centre, QPoint(450, 230));
    QVERIFY(bg.tag.isEmpty());
    QCOMPARE(comparable(s.bgimg()), comparable(fixtures::solid(100, 60, Qt::blue)));

    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    const QImage image = shot(s);
    const QRgb blue = QColor(Qt::blue).rgb();
    const QRgb plain = default_colour(s).rgb();
    // A picture of 100 by 60 centred on (450, 230) covers x 400 to 499 and y 200 to 259. The two
    // corners are sampled, and then the points one step outside them on all four sides.
    QCOMPARE(colour_at(image, {400, 200}), blue);
    QCOMPARE(colour_at(image, {499, 259}), blue);
    QCOMPARE(colour_at(image, {399, 200}), plain);
    QCOMPARE(colour_at(image, {500, 259}), plain);
    QCOMPARE(colour_at(image, {400, 199}), plain);
    QCOMPARE(colour_at(image, {499, 260}), plain);
    for (const QPoint slot : {stage::left_centre, stage::right_centre})
        QCOMPARE(colour_at(image, slot), plain);
}

void tst_stage::back_smaller_and_larger_than_surface()
{
    fixtures::play_folder folder;
    save_png(folder, "small.png", fixtures::solid(200, 100, Qt::blue));
    // 50 red pixels on every side, which reach past the surface when centred.
    QImage large = fixtures::solid(1000, 560, Qt::red);
    // Paints the middle 900 by 460 green. Centring a 1000 by 560 picture puts its corner at (-50,
    // -50), so exactly the green part is seen; any red would mean that it was scaled or misplaced.
    for (int y = 50; y < 510; ++y)
        for (int x = 50; x < 950; ++x)
            large.setPixelColor(x, y, Qt::green);
    save_png(folder, "large.png", large);

    stage s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    const QRgb plain = default_colour(s).rgb();
    QCOMPARE(colour_at(shot(s), {450, 100}), plain);

    back(s, "#back small.png");
    QImage image = shot(s);
    QCOMPARE(colour_at(image, {450, 230}), QColor(Qt::blue).rgb());
    // The small picture covers x 350 to 549, so (349, 230) is the first plain point to its left.
    // The surface corners must be plain too, which rules out stretching.
    for (const QPoint p : {QPoint(0, 0), QPoint(899, 0), QPoint(0, 459), QPoint(899, 459), QPoint(349, 230)})
        QCOMPARE(colour_at(image, p), plain);

    back(s, "#back large.png");
    image = shot(s);
    const QRgb green = QColor(Qt::green).rgb();
    for (const QPoint p : {QPoint(0, 0), QPoint(899, 0), QPoint(0, 459), QPoint(899, 459), QPoint(450, 230)})
        QCOMPARE(colour_at(image, p), green);
}

void tst_stage::put_char_slots_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<QString>("tag");

    QTest::newRow("L") << QByteArray("#putChar c.png L") << QPoint(200, 160) << "left";
    QTest::newRow("R") << QByteArray("#putChar c.png R") << QPoint(700, 160) << "right";
    QTest::newRow("C") << QByteArray("#putChar c.png C") << QPoint(450, 160) << "center";
    // Only a capital L or R selects a side. Anything else, such as lower case, a doubled letter,
    // the full-width form or an empty field, means the centre.
    QTest::newRow("lower-case l") << QByteArray("#putChar c.png l") << QPoint(450, 160) << "center";
    QTest::newRow("lower-case r") << QByteArray("#putChar c.png r") << QPoint(450, 160) << "center";
    QTest::newRow("LL") << QByteArray("#putChar c.png LL") << QPoint(450, 160) << "center";
    QTest::newRow("full-width L") << QByteArray("#putChar c.png \xEF\xBC\xAC") << QPoint(450, 160)
                                  << "center";
    // Two spaces enclose an empty field, and that field is read as the slot. The R behind it is a
    // further field and is ignored.
    QTest::newRow("empty field") << QByteArray("#putChar c.png  R") << QPoint(450, 160) << "center";
    QTest::newRow("more fields") << QByteArray("#putChar c.png L extra") << QPoint(200, 160) << "left";
    // White space before the line, and the written \n, space and real line break after it, are
    // stripped before the slot is read. Left in place, they would make "R" into something else and
    // send the picture to the centre.
    QTest::newRow("white space around") << QByteArray("\t #putChar c.png R\\n \n") << QPoint(700, 160)
                                        << "right";
}

void tst_stage::put_char_slots()
{
    QFETCH(QByteArray, line);
    QFETCH(QPoint, centre);
    QFETCH(QString, tag);

    fixtures::play_folder folder;
    const QImage picture = fixtures::solid(40, 30, Qt::magenta);
    save_png(folder, "c.png", picture);
    stage s;
    put_char(s, line.toStdString());

    QCOMPARE(s.canvas()->pictures().size(), size_t(1));
    QCOMPARE(s.canvas()->pictures().front().centre, centre);
    QCOMPARE(s.canvas()->pictures().front().tag, tag);
    // Finds the held image that belongs to the expected tag. The count below then makes sure that
    // it is the only one of the four that was filled.
    const QImage& held = tag == "left" ? s.lcharimg() : tag == "right" ? s.rcharimg() : s.ccharimg();
    QCOMPARE(comparable(held), comparable(picture));
    const int held_count = int(!s.lcharimg().isNull()) + int(!s.ccharimg().isNull())
        + int(!s.rcharimg().isNull()) + int(!s.bgimg().isNull());
    QCOMPARE(held_count, 1);

    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    const QImage image = shot(s);
    const QRgb magenta = QColor(Qt::magenta).rgb();
    // A 40 by 30 picture reaches from 20 left and 15 above its centre to 19 right and 14 below.
    // For L, centred on (200, 160), that is x 180 to 219 and y 145 to 174, and x 179 is already
    // plain.
    QCOMPARE(colour_at(image, centre - QPoint(20, 15)), magenta);
    QCOMPARE(colour_at(image, centre + QPoint(19, 14)), magenta);
    QCOMPARE(colour_at(image, centre - QPoint(21, 15)), default_colour(s).rgb());
}

void tst_stage::put_char_replaces_and_lies_in_front()
{
    fixtures::play_folder folder;
    save_png(folder, "bg.png", fixtures::solid(900, 460, Qt::yellow));
    save_png(folder, "red.png", fixtures::solid(300, 100, Qt::red));
    save_png(folder, "green.png", fixtures::solid(300, 100, Qt::green));
    save_png(folder, "blue.png", fixtures::solid(300, 100, Qt::blue));
    stage s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    back(s, "#back bg.png");
    put_char(s, "#putChar red.png L");   // x 50..349
    put_char(s, "#putChar green.png C"); // x 300..599, in front of the left one
    const QPoint overlap(320, 160);
    QCOMPARE(colour_at(shot(s), overlap), QColor(Qt::green).rgb());

    // The new left picture lies in front of the green one, although its slot was filled earlier.
    // Replacing is thus a removal and a fresh placing on top, and the count of 3 shows that the
    // red one is gone.
    put_char(s, "#putChar blue.png L");
    QCOMPARE(s.canvas()->pictures().size(), size_t(3));
    const QImage image = shot(s);
    QCOMPARE(colour_at(image, overlap), QColor(Qt::blue).rgb());
    QCOMPARE(colour_at(image, {60, 160}), QColor(Qt::blue).rgb());
    QCOMPARE(colour_at(image, {450, 160}), QColor(Qt::green).rgb());
    QCOMPARE(colour_at(image, {450, 20}), QColor(Qt::yellow).rgb());
    QCOMPARE(comparable(s.lcharimg()), comparable(fixtures::solid(300, 100, Qt::blue)));
    QCOMPARE(comparable(s.bgimg()), comparable(fixtures::solid(900, 460, Qt::yellow)));
}

void tst_stage::transparency_shows_what_lies_behind()
{
    fixtures::play_folder folder;
    save_png(folder, "bg.png", fixtures::solid(900, 460, Qt::red));
    save_png(folder, "half.png", fixtures::half_transparent(100, 100, Qt::blue));
    folder.write("half.gif", picture_writer::gif(fixtures::half_transparent(100, 100, Qt::blue)));
    stage s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    // The background has to come first, since a back step empties the surface and would take the
    // two characters with it.
    back(s, "#back bg.png");
    put_char(s, "#putChar half.png C");
    put_char(s, "#putChar half.gif R");

    const QImage image = shot(s);
    for (const QPoint centre : {stage::center_centre, stage::right_centre}) {
        // The test picture is clear on its left and blue on its right. Ten pixels to either side
        // of the centre are well within each half, so red must show through at one point and blue
        // at the other, for PNG and GIF alike.
        QCOMPARE(colour_at(image, centre + QPoint(-10, 0)), QColor(Qt::red).rgb());
        QCOMPARE(colour_at(image, centre + QPoint(10, 0)), QColor(Qt::blue).rgb());
    }
}

void tst_stage::failed_load_keeps_held_image_and_empties_place()
{
    fixtures::play_folder folder;
    const QImage bg = fixtures::solid(900, 460, Qt::yellow);
    const QImage chara = fixtures::solid(40, 40, Qt::red);
    save_png(folder, "bg.png", bg);
    save_png(folder, "chara.png", chara);
    // Keeps the first 40 bytes only, so the file exists and starts like a PNG but can't be read as
    // a picture.
    folder.write("broken.png", picture_writer::png(chara).left(40));
    stage s;
    back(s, "#back bg.png");
    put_char(s, "#putChar chara.png L");
    put_char(s, "#putChar chara.png R");

    // The old picture leaves its slot before the new one is loaded, so a failed load leaves the
    // left place empty on screen, while the stage goes on holding the last image that did load.
    // Two pictures remain: the background and the right character.
    std::optional<QString> failure = failure_of([&] { put_char(s, "#putChar broken.png L"); });
    QVERIFY(failure);
    QVERIFY2(failure->contains("broken.png"), qPrintable(*failure));
    QCOMPARE(comparable(s.lcharimg()), comparable(chara));
    QCOMPARE(s.canvas()->pictures().size(), size_t(2));
    for (const picture_surface::picture& p : s.canvas()->pictures())
        QVERIFY(p.tag != "left");

    failure = failure_of([&] { back(s, "#back missing.png"); });
    QVERIFY(failure);
    QVERIFY2(failure->contains("missing.png"), qPrintable(*failure));
    // The same order holds for a background: the whole surface is emptied, then the load fails.
    // The held images, the right character's included, are untouched.
    QVERIFY(s.canvas()->pictures().empty());
    QCOMPARE(comparable(s.bgimg()), comparable(bg));
    QCOMPARE(comparable(s.rcharimg()), comparable(chara));

    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window()));
    const QImage image = shot(s);
    for (const QPoint p : {QPoint(450, 20), stage::left_centre, stage::right_centre})
        QCOMPARE(colour_at(image, p), default_colour(s).rgb());
}

void tst_stage::missing_fields()
{
    fixtures::play_folder folder;
    const QImage bg = fixtures::solid(900, 460, Qt::yellow);
    const QImage chara = fixtures::solid(40, 40, Qt::red);
    save_png(folder, "bg.png", bg);
    save_png(folder, "chara.png", chara);
    stage s;
    back(s, "#back bg.png");
    put_char(s, "#putChar chara.png C");

    // The name is read after the slot, so a short line changes nothing. The
    // step reports the missing field; the stage only leaves what it shows.
    for (const std::string line : {"#putChar chara.png", "#putChar chara.png ", "#putChar"}) {
        // The line is accepted without a failure and both pictures stay. The left and right images
        // are checked as well, since a short line must not be loaded into any slot.
        QVERIFY(!failure_of([&] { put_char(s, line); }));
        QCOMPARE(s.canvas()->pictures().size(), size_t(2));
        QVERIFY(s.lcharimg().isNull() && s.rcharimg().isNull());
    }

    // The surface is emptied first, so a short "#back" leaves it empty.
    QVERIFY(!failure_of([&] { back(s, "#back"); }));
    QVERIFY(s.canvas()->pictures().empty());
    QCOMPARE(comparable(s.bgimg()), comparable(bg));
    QCOMPARE(comparable(s.ccharimg()), comparable(chara));

    // Puts a picture back first. Without it the surface would already be empty, and the next check
    // would prove nothing.
    back(s, "#back bg.png");
    // The written \n is stripped like white space at the end of a line, which leaves no name at
    // all. It must not be looked for as a file.
    QVERIFY(!failure_of([&] { back(s, "#back \\n"); }));
    QVERIFY(s.canvas()->pictures().empty());
}

void tst_stage::picture_named_in_japanese()
{
    fixtures::play_folder folder;
    save_png(folder, QStringLiteral("背景.png"), fixtures::solid(10, 10, Qt::cyan));
    stage s;
    // The name travels as UTF-8 in the script line, while the file was saved under a QString. The
    // picture's size of 10 by 10 shows that both led to the same file.
    back(s, "#back 背景.png");
    QCOMPARE(s.canvas()->pictures().size(), size_t(1));
    QCOMPARE(s.bgimg().size(), QSize(10, 10));
}

// Makes the main function, with a QApplication since these tests use widgets. The class with
// Q_OBJECT is defined in this source file, so the generated moc code has to be included after it.
QTEST_MAIN(tst_stage)
#include "tst_stage.moc"
