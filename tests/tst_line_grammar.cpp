/*
 * Checks the rules for reading one script line: which characters count as white space, how the
 * two-character escape \n is decoded, and how a line becomes fields, a kind, a label name or a
 * choice number. The checks are tables: a function ending in _data fills rows, and Qt Test then
 * runs the function of the same name once per row, with QFETCH picking up the columns by name.
 * Entries are written as QString, encoded to UTF-8 and handed over as views, and text results are
 * decoded again before they are compared. Label names and trim_raw work on the raw entry, while
 * kinds are taken from the normalised line.
 */
#include "script/line_grammar.h"

#include <QTest>

#include <string_view>

using namespace velmora;

namespace {

// The view borrows the array's storage, so callers keep the QByteArray in a named local for as
// long as the view is used. The length is passed explicitly, which keeps a zero byte inside the
// text, as the U+0000 row of the white space table needs.
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

// Not fromUtf16, which would take a leading U+FEFF for a byte-order mark and drop it.
QString text(const char16_t* s) { return QStringView(s).toString(); }

// Goes through UCS-4 because a code point past U+FFFF, such as U+1F600, takes two QChars and would
// not fit in one. The explicit length of 1 lets U+0000 become a string of one character instead of
// ending it.
QString of_code_point(uint code_point)
{
    const char32_t c = code_point;
    return QString::fromUcs4(&c, 1);
}

// The normalised line of an entry, decoded.
QString normalised(const QString& entry)
{
    // Held in a local so that the bytes outlive both nested calls, should the normalised line
    // point into them.
    const QByteArray bytes = entry.toUtf8();
    return decode_text(normalise(view(bytes)));
}

} // namespace

// Qt Test finds the tests by their private slots and pairs a test with its table by name alone, so
// a test and its _data function must be renamed together.
class tst_line_grammar : public QObject {
    Q_OBJECT

private slots:
    void white_space_set_data();
    void white_space_set();
    void normalise_entry_data();
    void normalise_entry();
    void label_form_keeps_escapes();
    void split_into_fields_data();
    void split_into_fields();
    void kind_of_line_data();
    void kind_of_line();
    void label_name_of_entry_data();
    void label_name_of_entry();
    void choice_number_data();
    void choice_number();
};

// Ranges are pinned by their edges and the neighbours just outside: U+2000 and U+200A are in,
// U+1FFF and U+200B are out. The zero width characters and U+FEFF are out too, although they are
// invisible.
void tst_line_grammar::white_space_set_data()
{
    // The type given here must be the very type named in QFETCH, so the code point stays a uint
    // and is converted to char32_t where it is used.
    QTest::addColumn<uint>("code_point");
    QTest::addColumn<bool>("is_space");

    const struct {
        uint code_point;
        bool is_space;
    } rows[] = {
        {0x00, false},   {0x08, false},   {0x09, true},    {0x0A, true},    {0x0B, true},
        {0x0C, true},    {0x0D, true},    {0x0E, false},   {0x1B, false},   {0x1C, true},
        {0x1D, true},    {0x1E, true},    {0x1F, true},    {0x20, true},    {0x21, false},
        {0x84, false},   {0x85, true},    {0x86, false},   {0xA0, true},    {0xAD, false},
        {0x1680, true},  {0x180E, false}, {0x1FFF, false}, {0x2000, true},  {0x2005, true},
        {0x200A, true},  {0x200B, false}, {0x200C, false}, {0x2027, false}, {0x2028, true},
        {0x2029, true},  {0x202A, false}, {0x202F, true},  {0x205F, true},  {0x2060, false},
        {0x3000, true},  {0x3001, false}, {0xFEFF, false}, {0xFF01, false}, {0x1F600, false},
    };
    for (const auto& row : rows)
        QTest::addRow("U+%04X", row.code_point) << row.code_point << row.is_space;
}

// The same set is trimmed from both ends of the normalised line and of the label form.
void tst_line_grammar::white_space_set()
{
    QFETCH(uint, code_point);
    QFETCH(bool, is_space);

    QCOMPARE(is_white_space(char32_t(code_point)), is_space);

    const QString c = of_code_point(code_point);
    // The letter in the middle gives trimming a place to stop. For U+3000 the expected result is
    // "a", which also requires its three UTF-8 bytes to go as a whole; for U+200B the entry must
    // come back unchanged.
    const QString entry = c + QStringLiteral("a") + c;
    const QString expected = is_space ? QStringLiteral("a") : entry;
    const QByteArray bytes = entry.toUtf8();
    QCOMPARE(normalised(entry), expected);
    QCOMPARE(QString::fromUtf8(trim_raw(view(bytes))), expected);
}

// At either end an escape is trimmed like white space, in whatever order the two are mixed;
// between other characters it becomes a line break and the spaces beside it stay.
void tst_line_grammar::normalise_entry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "plain" << "plain";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("spaces around") << "  a b  " << "a b";
    QTest::newRow("own line break") << "a\n" << "a";
    // In a raw literal \n is a backslash and an n, which is the escape; in an ordinary literal, as
    // in the row above, it is a real line break.
    QTest::newRow("escape inside") << R"(a\nb)" << "a\nb";
    QTest::newRow("escape inside with spaces") << R"(a \n b)" << "a \n b";
    QTest::newRow("escape at end") << R"(a\n)" << "a";
    QTest::newRow("escape at start") << R"(\na)" << "a";
    QTest::newRow("escape only") << R"(\n)" << "";
    QTest::newRow("escapes and spaces only") << R"( \n \n )" << "";
    QTest::newRow("escape then white space at end") << text(u"a\\n\u3000\t") << "a";
    QTest::newRow("white space then escape at end") << text(u"a\u3000\\n") << "a";
    QTest::newRow("escapes mixed with white space at start") << text(u"\\n\u3000\\n a") << "a";
    QTest::newRow("escape before n") << R"(\nn)" << "n";
    QTest::newRow("escape then n inside") << R"(a\nn)" << "a\nn";
    // A doubled backslash does not protect the n. The characters are a, \, \, n: the first
    // backslash has no n after it and stays, the second forms the escape and is trimmed at the
    // end, leaving a and one backslash.
    QTest::newRow("backslash before escape at end") << R"(a\\n)" << "a\\";
    QTest::newRow("backslash before escape inside") << R"(a\\nb)" << "a\\\nb";
    QTest::newRow("backslash space n") << R"(\ n)" << R"(\ n)";
    QTest::newRow("capital N is no escape") << R"(a\N)" << R"(a\N)";
    QTest::newRow("lone backslash at end") << R"(a\)" << R"(a\)";
    QTest::newRow("escape before command") << R"(\n#x)" << "#x";
    QTest::newRow("ideographic space around") << text(u"\u3000a\u3000b\u3000") << text(u"a\u3000b");
    QTest::newRow("multibyte before white space") << text(u"\u3042\u3000") << text(u"\u3042");
    QTest::newRow("line separator around") << text(u"\u2028a\u2028") << "a";
    QTest::newRow("zero width space kept") << text(u"\u200Ba\u200B") << text(u"\u200Ba\u200B");
    QTest::newRow("byte order mark kept") << text(u"\uFEFF#end") << text(u"\uFEFF#end");
    QTest::newRow("white space only") << text(u" \t\u3000\u0085\r") << "";
}

void tst_line_grammar::normalise_entry()
{
    QFETCH(QString, entry);
    QFETCH(QString, expected);
    QCOMPARE(normalised(entry), expected);
}

// trim_raw removes the outer spaces but leaves both escapes, where normalise would trim them as
// well and give "## a".
void tst_line_grammar::label_form_keeps_escapes()
{
    const QByteArray entry = R"( \n## a\n )";
    QCOMPARE(QString::fromUtf8(trim_raw(view(entry))), QStringLiteral(R"(\n## a\n)"));
}

// A single U+0020 is the separator, so neighbouring, leading or trailing spaces produce empty
// fields: two spaces alone give three. Other white space stays inside its field. Five fields is
// the limit, and what follows the fifth is dropped.
void tst_line_grammar::split_into_fields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");

    // The expected list holds one empty string and is not an empty list: a line without text still
    // has a first field.
    QTest::newRow("empty line") << "" << QStringList{""};
    QTest::newRow("one word") << "#end" << QStringList{"#end"};
    QTest::newRow("two fields") << "#back bg.png" << QStringList{"#back", "bg.png"};
    QTest::newRow("two spaces give an empty field") << "#back  bg.png" << QStringList{"#back", "", "bg.png"};
    QTest::newRow("trailing space") << "a " << QStringList{"a", ""};
    QTest::newRow("spaces only") << "  " << QStringList{"", "", ""};
    QTest::newRow("tab stays inside") << "a\tb c" << QStringList{"a\tb", "c"};
    QTest::newRow("ideographic space stays inside") << text(u"a\u3000b c") << QStringList{text(u"a\u3000b"), "c"};
    QTest::newRow("no-break space stays inside") << text(u"a\u00A0b") << QStringList{text(u"a\u00A0b")};
    QTest::newRow("escape inside a field") << R"(#branch 1 a\nb x n)"
                                           << QStringList{"#branch", "1", "a\nb", "x", "n"};
    QTest::newRow("five fields") << "a b c d e" << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("more than five") << "a b c d e f g" << QStringList{"a", "b", "c", "d", "e"};
    // The second space after d ends an empty fifth field, so f would be the sixth and is lost.
    QTest::newRow("empty fifth field") << "a b c d  f" << QStringList{"a", "b", "c", "d", ""};
}

void tst_line_grammar::split_into_fields()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);

    const QByteArray bytes = line.toUtf8();
    const fields f = split_fields(view(bytes));
    QStringList got;
    // Fields are numbered from 1, not 0.
    for (int n = 1; n <= f.count; ++n)
        got << decode_text(f[n]);
    QCOMPARE(got, expected);
    // has() tells whether a field is present, not whether it has text: for "a " field 2 is empty
    // yet present. The next check asks about the field after the last one, except when the count
    // is already at the maximum.
    QVERIFY(f.has(f.count));
    QVERIFY(f.count == fields::max || !f.has(f.count + 1));
}

// The first character left after normalising decides: an ASCII number sign makes a command, labels
// included, and no characters at all make an empty line. U+FEFF and U+200B are not white space, so
// they stay in front of the sign and turn the line into text.
void tst_line_grammar::kind_of_line_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<line_kind>("kind");

    QTest::newRow("empty") << "" << line_kind::empty;
    QTest::newRow("blank") << "   " << line_kind::empty;
    QTest::newRow("white space only") << text(u"\t\u3000\u2029") << line_kind::empty;
    QTest::newRow("escape only") << R"(\n)" << line_kind::empty;
    QTest::newRow("escapes and spaces") << R"( \n  \n)" << line_kind::empty;
    QTest::newRow("text") << text(u"\u3053\u3093\u306B\u3061\u306F") << line_kind::text;
    QTest::newRow("number sign later") << "a#b" << line_kind::text;
    QTest::newRow("full-width number sign") << text(u"\uFF03end") << line_kind::text;
    QTest::newRow("byte order mark first") << text(u"\uFEFF#end") << line_kind::text;
    QTest::newRow("zero width space first") << text(u"\u200B#end") << line_kind::text;
    QTest::newRow("backslash number sign") << R"(\#x)" << line_kind::text;
    QTest::newRow("command") << "#end" << line_kind::command;
    QTest::newRow("lone number sign") << "#" << line_kind::command;
    QTest::newRow("label") << "## a" << line_kind::command;
    QTest::newRow("indented command") << text(u" \u3000#back x") << line_kind::command;
    QTest::newRow("escape before command") << R"(\n#x)" << line_kind::command;
}

void tst_line_grammar::kind_of_line()
{
    QFETCH(QString, entry);
    QFETCH(line_kind, kind);
    const QByteArray bytes = entry.toUtf8();
    // The kind is taken from the normalised line; the raw form of the "escape before command" row
    // begins with a backslash, not with the number sign.
    QCOMPARE(kind_of(normalise(view(bytes))), kind);
}

// A label is two marks, exactly one U+0020 and the name, compared with case. White space around
// the entry is ignored, but an escape is not, because it is still two ordinary characters in the
// raw form.
void tst_line_grammar::label_name_of_entry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("jump_name");
    QTest::addColumn<bool>("matches");

    QTest::newRow("label") << "## start" << "start" << true;
    QTest::newRow("trailing spaces") << "## start   " << "start" << true;
    QTest::newRow("trailing tabs") << "## start\t\t" << "start" << true;
    QTest::newRow("trailing carriage return") << "## start\r" << "start" << true;
    QTest::newRow("indented") << text(u"\t \u3000## start\u3000") << "start" << true;
    QTest::newRow("non-ASCII name") << text(u"## \u5206\u5C90") << text(u"\u5206\u5C90") << true;
    QTest::newRow("no space after marks") << "##start" << "start" << false;
    QTest::newRow("two spaces after marks") << "##  start" << "start" << false;
    QTest::newRow("tab after marks") << "##\tstart" << "start" << false;
    QTest::newRow("ideographic space after marks") << text(u"##\u3000start") << "start" << false;
    QTest::newRow("one mark") << "# start" << "start" << false;
    QTest::newRow("three marks") << "### start" << "start" << false;
    QTest::newRow("other case") << "## Start" << "start" << false;
    QTest::newRow("two words") << "## start here" << "start" << false;
    QTest::newRow("byte order mark first") << text(u"\uFEFF## start") << "start" << false;
    QTest::newRow("escape before marks") << R"(\n## start)" << "start" << false;
    QTest::newRow("escape after name") << R"(## start\n)" << "start" << false;
    // Trimming takes the space away and leaves "##", so the entry must not yield an empty name
    // that a jump to "" would match.
    QTest::newRow("marks only") << "## " << "" << false;
}

// A jump's name is a field, so it holds no space and is trimmed of white space.
void tst_line_grammar::label_name_of_entry()
{
    QFETCH(QString, entry);
    QFETCH(QString, jump_name);
    QFETCH(bool, matches);

    const QByteArray bytes = entry.toUtf8();
    const auto name = label_name(view(bytes));
    // A false row covers both outcomes, no name or a different one. The has_value() test comes
    // first so that an empty optional is not dereferenced.
    QCOMPARE(name.has_value() && QString::fromUtf8(*name) == jump_name, matches);
}

// A valid field is an optional single sign followed by decimal digits of whatever script, mixed
// scripts included, with white space allowed around the whole but not inside it.
void tst_line_grammar::choice_number_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");

    // Numbers beyond this size are still valid and are held at the bound with their sign:
    // 1000000000000001 gives 1000000000000000. A result equal to the bound may therefore stand for
    // a larger number.
    constexpr qint64 bound = 1'000'000'000'000'000;

    QTest::newRow("one") << "1" << true << qint64(1);
    QTest::newRow("zero") << "0" << true << qint64(0);
    QTest::newRow("leading zeros") << "007" << true << qint64(7);
    QTest::newRow("plus") << "+2" << true << qint64(2);
    QTest::newRow("minus") << "-3" << true << qint64(-3);
    QTest::newRow("minus zero") << "-0" << true << qint64(0);
    QTest::newRow("full-width digits") << text(u"\uFF11\uFF12") << true << qint64(12);
    QTest::newRow("full-width and ASCII") << text(u"\uFF11" u"2") << true << qint64(12);
    QTest::newRow("Arabic-Indic digits") << text(u"\u0664\u0662") << true << qint64(42);
    QTest::newRow("Devanagari digit") << text(u"-\u0969") << true << qint64(-3);
    // This digit three takes two QChars, so the field has to be read by code points and not by
    // single QChars.
    QTest::newRow("digit outside the BMP") << of_code_point(0x1D7D1) << true << qint64(3);
    QTest::newRow("tabs around") << "\t4\t" << true << qint64(4);
    QTest::newRow("ideographic space around") << text(u"\u30005\u3000") << true << qint64(5);
    QTest::newRow("next line around") << text(u"\u00856\u0085") << true << qint64(6);
    QTest::newRow("white space before sign") << "\t-7" << true << qint64(-7);
    QTest::newRow("line break around") << "\n8\n" << true << qint64(8);
    QTest::newRow("just below the bound") << "999999999999999" << true << qint64(999'999'999'999'999);
    QTest::newRow("at the bound") << "1000000000000000" << true << bound;
    QTest::newRow("past the bound") << "1000000000000001" << true << bound;
    QTest::newRow("past 64 bits") << "123456789012345678901234567890" << true << bound;
    QTest::newRow("very long") << QString(1000, u'9') << true << bound;
    QTest::newRow("very long negative") << "-" + QString(1000, u'9') << true << -bound;

    // From here on the value column is a filler, since a row must fill its columns; choice_number
    // compares it for valid rows alone.
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("white space only") << "\t" << false << qint64(0);
    QTest::newRow("plus only") << "+" << false << qint64(0);
    QTest::newRow("minus only") << "-" << false << qint64(0);
    QTest::newRow("two signs") << "--1" << false << qint64(0);
    QTest::newRow("plus minus") << "+-1" << false << qint64(0);
    QTest::newRow("sign after") << "1-" << false << qint64(0);
    QTest::newRow("white space after sign") << "-\t1" << false << qint64(0);
    QTest::newRow("white space inside") << "1\t2" << false << qint64(0);
    QTest::newRow("letter") << "1a" << false << qint64(0);
    QTest::newRow("decimal point") << "1.0" << false << qint64(0);
    QTest::newRow("hexadecimal") << "0x1" << false << qint64(0);
    // This and the next four rows have characters that stand for numbers but are not decimal
    // digits in Unicode, so they are refused.
    QTest::newRow("superscript") << text(u"\u00B2") << false << qint64(0);
    QTest::newRow("circled") << text(u"\u2460") << false << qint64(0);
    QTest::newRow("roman numeral") << text(u"\u2162") << false << qint64(0);
    QTest::newRow("fraction") << text(u"\u00BD") << false << qint64(0);
    QTest::newRow("CJK numeral") << text(u"\u4E00") << false << qint64(0);
    QTest::newRow("zero width space around") << text(u"\u200B1") << false << qint64(0);
    QTest::newRow("byte order mark before") << text(u"\uFEFF1") << false << qint64(0);
}

void tst_line_grammar::choice_number()
{
    QFETCH(QString, field);
    QFETCH(bool, valid);
    QFETCH(qint64, value);

    const auto number = parse_choice_number(field);
    QCOMPARE(number.has_value(), valid);
    // A failed QCOMPARE leaves the function, so when valid is true here the optional is known to
    // hold a number.
    if (valid)
        QCOMPARE(*number, value);
}

// Provides a main() without a GUI application. The .moc include after it is needed because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(tst_line_grammar)
#include "tst_line_grammar.moc"
