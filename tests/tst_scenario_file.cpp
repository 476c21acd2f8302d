/*
 * Checks that a script's bytes become a list of lines with labels, and that input which cannot be
 * one is refused with a report. Bytes go straight to from_bytes, or are written as scenario.txt in
 * a fresh play_folder and read back by load; load_file takes a path and a size bound. Lists that
 * load are mostly flattened by entries_of and compared with expected strings, while refusals are
 * compared by their report, which starts with the place of the trouble. The last test edits a
 * loaded text and holds the mended list against a fresh load of the same bytes.
 */
#include "script/scenario.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstddef>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace velmora;

namespace {

// Not fromUtf16, which would take a leading U+FEFF for a byte-order mark and drop it.
QString text(const char16_t* s) { return QStringView(s).toString(); }

// The bytes of a literal that holds NULs, all of them and no more: a count
// written by hand may run past its end.
template <std::size_t n> QByteArray bytes_of(const char (&literal)[n]) { return QByteArray(literal, qsizetype(n - 1)); }

// Flattens a list so that a whole load can be compared in one step. An entry carries its break,
// written as "\n" whatever the file used, and the last entry is empty and stands for the end:
// "a\nb" gives "a\n", "b", "". A lost final break or end entry therefore shows up as a difference.
QStringList entries_of(const scenario& list)
{
    QStringList entries;
    for (qsizetype i = 0; i < list.size(); ++i)
        entries << list.entry(i);
    return entries;
}

} // namespace

// Qt Test runs these slots in the order declared, and a slot with a partner named with _data runs
// once for each row that partner adds. The names must match exactly, or the rows are not found.
// Q_OBJECT in a .cpp file is also why the .moc file is included at the very end.
class tst_scenario_file : public QObject {
    Q_OBJECT

private slots:
    void loads_lines_data();
    void loads_lines();
    void rejects_invalid_utf8_data();
    void rejects_invalid_utf8();
    void names_the_encoding_data();
    void names_the_encoding();
    void missing_file_fails();
    void directory_fails();
    void unreadable_file_fails();
    void reads_only_regular_files_data();
    void reads_only_regular_files();
    void size_bound_data();
    void size_bound();
    void holds_what_memory_allows();
    void keeps_its_own_copy();
    void sequences_at_every_place_data();
    void sequences_at_every_place();
    void find_label_data();
    void find_label();
    void mended_as_loaded_after_replace_data();
    void mended_as_loaded_after_replace();
};

void tst_scenario_file::loads_lines_data()
{
    // QFETCH looks a column up by name and type, so these two must agree with loads_lines. The
    // bytes are wrapped in QByteArray throughout because a bare literal would be streamed as a
    // QString and not fit the column.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("entries");

    // Even no bytes at all give one entry, the empty one for the end, so a list is never without
    // entries here.
    QTest::newRow("empty file") << QByteArray() << QStringList{""};
    QTest::newRow("one break") << QByteArray("\n") << QStringList{"\n", ""};
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a\n", "b\n", ""};
    QTest::newRow("no final break") << QByteArray("a\nb") << QStringList{"a\n", "b", ""};
    QTest::newRow("one line without break") << QByteArray("a") << QStringList{"a", ""};
    QTest::newRow("blank lines") << QByteArray("\n\na\n\n") << QStringList{"\n", "\n", "a\n", "\n", ""};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a\n", "b\n", ""};
    QTest::newRow("CR LF, no final break") << QByteArray("a\r\nb") << QStringList{"a\n", "b", ""};
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList{"a\n", "b\n", ""};
    QTest::newRow("lone CR at end") << QByteArray("a\r") << QStringList{"a\n", ""};
    // A CR pairs only with an LF right after it. The first CR is followed by another CR and ends
    // "a"; the second takes the LF with it and ends a blank line. That makes two breaks out of
    // three bytes.
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << QStringList{"a\n", "\n", "b", ""};
    // The pair counts in one order only: LF then CR is two breaks, with a blank line between them.
    QTest::newRow("LF then CR") << QByteArray("a\n\rb") << QStringList{"a\n", "\n", "b", ""};
    QTest::newRow("mixed endings") << QByteArray("a\r\nb\nc\rd\r\n\r\ne")
                                   << QStringList{"a\n", "b\n", "c\n", "d\n", "\n", "e", ""};
    // Qt and Unicode count these three characters as line or paragraph separators. The list must
    // not, or line numbers would differ from those of a reader that breaks at CR and LF alone.
    QTest::newRow("Unicode breaks stay inside")
        << text(u"a\u0085b\u2028c\u2029d\n").toUtf8() << QStringList{text(u"a\u0085b\u2028c\u2029d\n"), ""};
    // The literal is cut into pieces because a hex escape takes all the hex digits that follow it:
    // "\x1cd" would be read as one escape, not as 0x1C and a d.
    QTest::newRow("control breaks stay inside")
        << QByteArray("a\vb\fc\x1c" "d\x1d" "e\x1e" "f\n") << QStringList{"a\vb\fc\x1c" "d\x1d" "e\x1e" "f\n", ""};
    // The mark stays as the first character of the first line, so that line is not equal to "#end"
    // while the second one is.
    QTest::newRow("byte order mark kept") << QByteArray("\xEF\xBB\xBF#end\n#end\n")
                                          << QStringList{text(u"\uFEFF#end\n"), "#end\n", ""};
    // QByteArrayLiteral takes its length from the array, so both NULs arrive; the constructor from
    // a plain pointer would stop after "a". The last NUL has no break behind it and still makes a
    // line of its own.
    QTest::newRow("NUL bytes") << QByteArrayLiteral("a\0b\n\0")
                               << QStringList{QString("a") + QChar(0) + "b\n", QString(QChar(0)), ""};
    QTest::newRow("Japanese") << text(u"\u3042\r\n\u3044").toUtf8() << QStringList{text(u"\u3042\n"), text(u"\u3044"), ""};
    // The first and last code points of each encoded length: U+0080 and U+07FF in two bytes,
    // U+0800 and U+FFFF in three, U+10000 and U+10FFFF in four. U+D7FF and U+E000 stand on either
    // side of the surrogates, so a check that refuses too much fails here.
    QTest::newRow("UTF-8 boundaries")
        << QByteArray("\xC2\x80\n\xDF\xBF\n\xE0\xA0\x80\n\xED\x9F\xBF\n\xEE\x80\x80\n\xEF\xBF\xBF\n"
                      "\xF0\x90\x80\x80\n\xF4\x8F\xBF\xBF")
        << QStringList{text(u"\u0080\n"), text(u"\u07FF\n"), text(u"\u0800\n"), text(u"\uD7FF\n"),
                       text(u"\uE000\n"), text(u"\uFFFF\n"), text(u"\U00010000\n"), text(u"\U0010FFFF"), ""};
}

void tst_scenario_file::loads_lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, entries);

    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), bytes);
    QString error;
    const auto list = scenario::load(&error);
    // QVERIFY2 returns from the test when it fails, so the list is dereferenced below only if
    // there is one, and the loader's report becomes the failure message.
    QVERIFY2(list, qPrintable(error));
    QCOMPARE(entries_of(*list), entries);
}

void tst_scenario_file::rejects_invalid_utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Counted from 1, unlike the indexes of the list, which start at 0.
    QTest::addColumn<int>("line");

    QTest::newRow("first byte") << QByteArray("\xFF" "abc\n") << 1;
    QTest::newRow("middle line") << QByteArray("a\nb\n\xC3\x28\nc\n") << 3;
    QTest::newRow("inside a line") << QByteArray("a\nb\xFE" "c\n") << 2;
    QTest::newRow("lead byte as the last byte") << QByteArray("a\nb\n\xC3") << 3;
    QTest::newRow("lead byte after the final break") << QByteArray("a\n\xE3") << 2;
    QTest::newRow("cut three-byte sequence at end") << QByteArray("a\n\xE3\x81") << 2;
    QTest::newRow("cut four-byte sequence at end") << QByteArray("\xF0\x9F\x98") << 1;
    QTest::newRow("cut sequence before a break") << QByteArray("ab\xE3\x81\ncd\n") << 1;
    // Overlong forms spell a character in more bytes than it needs: 0xC0 0xAF and 0xE0 0x80 0xAF
    // both work out to 0x2F, a slash, 0xC1 0xBF to 0x7F, and 0xF0 0x8F 0xBF 0xBF to U+FFFF, which
    // fits in three bytes.
    QTest::newRow("overlong two bytes") << QByteArray("a\n\xC0\xAF\n") << 2;
    QTest::newRow("overlong C1") << QByteArray("a\n\xC1\xBF\n") << 2;
    QTest::newRow("overlong three bytes") << QByteArray("a\n\xE0\x80\xAF\n") << 2;
    QTest::newRow("overlong four bytes") << QByteArray("a\n\xF0\x8F\xBF\xBF\n") << 2;
    // 0xED 0xA0 0x80 would be U+D800 and 0xED 0xBF 0xBF U+DFFF, the two ends of the surrogate
    // range. Between them these rows hold the whole range to be refused.
    QTest::newRow("high surrogate") << QByteArray("a\n\xED\xA0\x80\n") << 2;
    QTest::newRow("low surrogate") << QByteArray("a\n\xED\xBF\xBF\n") << 2;
    // Works out to U+110000, one past the last code point, which loads_lines accepts as 0xF4 0x8F
    // 0xBF 0xBF.
    QTest::newRow("past U+10FFFF") << QByteArray("a\n\xF4\x90\x80\x80\n") << 2;
    QTest::newRow("F5 lead byte") << QByteArray("a\n\xF5\x80\x80\x80\n") << 2;
    QTest::newRow("five-byte form") << QByteArray("a\n\xF8\x88\x80\x80\x80\n") << 2;
    QTest::newRow("stray continuation") << QByteArray("a\n\x80\n") << 2;
    QTest::newRow("extra continuation") << QByteArray("a\n\xC3\xA9\xA9\n") << 2;
    QTest::newRow("stray continuation as the last byte") << QByteArray("a\nb\n\xBF") << 3;
    QTest::newRow("after CR LF lines") << QByteArray("a\r\nb\r\n\xFF") << 3;
    QTest::newRow("after lone CR lines") << QByteArray("a\rb\r\xFF") << 3;
    QTest::newRow("after a byte order mark") << QByteArray("\xEF\xBB\xBF" "a\n\xFF") << 2;
}

void tst_scenario_file::rejects_invalid_utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);

    // The same bytes go in by both ways. from_bytes knows no file and starts its report with the
    // line, as in "3:"; load puts the file name in front, as in "scenario.txt:3: ".
    QString error;
    QVERIFY(!scenario::from_bytes(bytes, &error));
    QVERIFY2(error.startsWith(QString::number(line) + QLatin1Char(':')), qPrintable(error));

    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), bytes);
    // Emptied so that the checks below see only what load wrote, not what is left from from_bytes.
    error.clear();
    QVERIFY(!scenario::load(&error));
    QVERIFY2(error.startsWith(QStringLiteral("scenario.txt:%1: ").arg(line)), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
}

// Files that are not UTF-8, as editors and other tools save them: the report
// keeps the place of the first bad byte and says what the file seems to be
// in only where its bytes tell.
void tst_scenario_file::names_the_encoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("report"); // how it starts, after "scenario.txt:"

    // Notepad's "Unicode" and "Unicode big endian": #end, こんにちは.
    QTest::newRow("UTF-16 LE with its mark")
        << bytes_of("\xff\xfe#\0e\0n\0d\0\n\0S0\x93" "0k0a0o0\n\0")
        << QStringLiteral("1: invalid UTF-8 at byte 1 of the line (0xff); the file is saved as UTF-16 LE, by its byte-order mark, and must be saved as UTF-8");
    QTest::newRow("UTF-16 BE with its mark")
        << bytes_of("\xfe\xff\0#\0e\0n\0d\0\n0S0\x93" "0k0a0o\0\n")
        << QStringLiteral("1: invalid UTF-8 at byte 1 of the line (0xfe); the file is saved as UTF-16 BE, by its byte-order mark, and must be saved as UTF-8");
    // Shift-JIS as Windows writes it (code page 932).
    const QString sjis_report = QStringLiteral("the file seems to be saved as Shift-JIS, by its bytes, and must be saved as UTF-8");
    // In these rows the bytes in brackets are the first bad one and the continuation bytes (0x80
    // to 0xBF) right after it. Here 0x82 0xb1 0x82 is shown and 0xf1 ends the run; where a plain
    // letter or a lead byte follows, one byte stands alone.
    QTest::newRow("Shift-JIS: kana and kanji")
        << QByteArray("#back bg.png\n\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\x81" "A\x90\xa2\x8a" "E\x81" "B\n#end\n")
        << QStringLiteral("2: invalid UTF-8 at byte 1 of the line (0x82 0xb1 0x82); ") + sjis_report;
    // Both lines hold bad bytes, but only the first place is reported: "## " takes three bytes, so
    // the fourth is the one named.
    QTest::newRow("Shift-JIS: a label, at its first line")
        << QByteArray("## \x8en\x82\xdc\x82\xe8\n#jump \x8en\x82\xdc\x82\xe8\n")
        << QStringLiteral("1: invalid UTF-8 at byte 4 of the line (0x8e); ") + sjis_report;
    // Half-width katakana are single bytes in Shift-JIS, here 0xb6 0xc0 0xb6 0xc5, mixed with
    // two-byte characters. A guess that expects pairs only would lose its step on them.
    QTest::newRow("Shift-JIS: katakana, half-width ones too")
        << QByteArray("\x83J\x83^\x83J\x83i\x82\xc6\xb6\xc0\xb6\xc5\n")
        << QStringLiteral("1: invalid UTF-8 at byte 1 of the line (0x83); ") + sjis_report;
    QTest::newRow("Shift-JIS: NEC's circled numbers")
        << QByteArray("\x87@\x82\xa9\x82\xe7\x87I\x82\xdc\x82\xc5\n")
        << QStringLiteral("1: invalid UTF-8 at byte 1 of the line (0x87); ") + sjis_report;
    QTest::newRow("Shift-JIS: a choice line")
        << QByteArray("#branch 1 \x8ds\x82\xad \x90X n\n")
        << QStringLiteral("1: invalid UTF-8 at byte 11 of the line (0x8d); ") + sjis_report;
    // Other encodings, and UTF-8 with a fault: today's words.
    const auto plain = [](int line, int byte, const char* bytes) {
        return QStringLiteral("%1: invalid UTF-8 at byte %2 of the line (%3); the file must be saved as UTF-8")
            .arg(line)
            .arg(byte)
            .arg(QLatin1String(bytes));
    };
    // From here on the report must not name an encoding. These texts also consist of high bytes,
    // often in pairs, so a guess that is too eager for Shift-JIS is caught by them.
    QTest::newRow("EUC-JP") << QByteArray("\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf\n") << plain(1, 1, "0xa4 0xb3 0xa4");
    QTest::newRow("GBK") << QByteArray("\xd6\xd0\xce\xc4\xd7\xd6\xc4\xbb\n") << plain(1, 1, "0xd6");
    QTest::newRow("EUC-KR") << QByteArray("\xc7\xd1\xb1\xb9\xbe\xee\n") << plain(1, 1, "0xc7");
    QTest::newRow("Big5") << QByteArray("\xc1" "c\xc5\xe9\xa4\xa4\xa4\xe5\n") << plain(1, 1, "0xc1");
    QTest::newRow("Latin-1: Zürich und Köln") << QByteArray("Z\xfcrich und K\xf6ln\n") << plain(1, 2, "0xfc");
    QTest::newRow("Latin-1: Müller") << QByteArray("M\xfcller\n") << plain(1, 2, "0xfc");
    QTest::newRow("Latin-1: naïve café") << QByteArray("na\xefve caf\xe9\n") << plain(1, 3, "0xef");
    QTest::newRow("Windows-1252 quotes") << QByteArray("\x93quoted\x94 text\n") << plain(1, 1, "0x93");
    QTest::newRow("Windows-1251") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\n") << plain(1, 1, "0xcf");
    // Without a mark nothing is bad until 0x93, as NUL and ASCII are valid UTF-8. The first line
    // ends at the LF byte, and the NUL that belongs to that LF opens the second line: NUL, S, 0,
    // then 0x93 as byte 4.
    QTest::newRow("UTF-16 LE without a mark")
        << bytes_of("#\0e\0n\0d\0\n\0S0\x93" "0k0a0o0\n\0") << plain(2, 4, "0x93");
    // This mark begins with the same two bytes as that of UTF-16 LE. The two NULs after it tell
    // them apart, and the report must not say UTF-16 here.
    QTest::newRow("UTF-32 LE with its mark") << bytes_of("\xff\xfe\0\0#\0\0\0") << plain(1, 1, "0xff");
    // The pair 0x82 0xb1 also opens the kana row above, where it is taken for Shift-JIS. Here
    // valid UTF-8 Japanese stands before it, so the report keeps to the plain words.
    QTest::newRow("UTF-8 with one bad byte after Japanese")
        << QByteArray("\xe3\x81\x93\xe3\x82\x93\n\x82\xb1\n") << plain(2, 1, "0x82 0xb1");
    QTest::newRow("a sequence cut off by the end") << QByteArray("one\ntwo\n\xe3\x81") << plain(3, 1, "0xe3 0x81");
    // The place is counted in bytes, not characters: "#back " is six bytes and the whole kanji
    // three, so the cut one starts at byte 10.
    QTest::newRow("a kanji cut off by the end") << QByteArray("#back \xe8\x83\x8c\xe6\x99") << plain(1, 10, "0xe6 0x99");
}

void tst_scenario_file::names_the_encoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, report);

    // utf8_fault gives the report without a file name, and nothing at all for valid text, which
    // the last check of this test covers.
    const auto fault = scenario::utf8_fault(bytes);
    QVERIFY(fault.has_value());
    QCOMPARE(*fault, report);
    // The report is the loader's, for the player and the checker alike.
    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), bytes);
    QString error;
    QVERIFY(!scenario::load(&error));
    QCOMPARE(error, QStringLiteral("scenario.txt:") + report);
    QVERIFY(scenario::utf8_fault(QByteArray("#back bg.png\n\xe3\x81\x93\n")) == std::nullopt);
}

void tst_scenario_file::missing_file_fails()
{
    fixtures::play_folder folder;
    // A near name, other in case and ending, lies in the folder, so the loader has something it
    // could wrongly pick up.
    folder.write(QStringLiteral("Scenario.txt.bak"), "a\n");
    QString error;
    QVERIFY(!scenario::load(&error));
    QVERIFY2(error.startsWith(QLatin1String("scenario.txt: no such file")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
}

void tst_scenario_file::directory_fails()
{
    fixtures::play_folder folder;
    // The name exists but is a directory, which must be told apart from a missing file in the
    // report.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("scenario.txt")));
    QString error;
    QVERIFY(!scenario::load(&error));
    QVERIFY2(error.startsWith(QLatin1String("scenario.txt: is a directory")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
}

void tst_scenario_file::unreadable_file_fails()
{
    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), "a\n");
    const QString path = folder.file(QStringLiteral("scenario.txt"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    // Permissions do not bind every user: root can open the file all the same, and the refusal
    // cannot be tested then.
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("the file stays readable to this user (running as root?)");

    QString error;
    // Only the outcome is kept here and the permissions are put back before anything is checked,
    // because a failing QVERIFY returns at once and would leave the file unreadable.
    const bool loaded = scenario::load(&error).has_value();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(!loaded);
    QVERIFY2(error.startsWith(QLatin1String("scenario.txt: cannot be read")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
}

void tst_scenario_file::reads_only_regular_files_data()
{
    QTest::addColumn<QString>("target"); // what scenario.txt links to; "fifo": it is a named pipe
    QTest::addColumn<bool>("loads");

#ifdef Q_OS_UNIX
    QTest::newRow("a link to a saved file") << QStringLiteral("saved.txt") << true;
    // Reading this one to its end would never finish, and opening a pipe without a writer waits
    // for one. The loader has to look at the kind of file first; a loader that does not would hang
    // the test instead of failing it.
    QTest::newRow("a link to /dev/zero, which never ends") << QStringLiteral("/dev/zero") << false;
    QTest::newRow("a link to /dev/null") << QStringLiteral("/dev/null") << false;
    QTest::newRow("a named pipe that no one writes to") << QStringLiteral("fifo") << false;
#endif
}

void tst_scenario_file::reads_only_regular_files()
{
#ifndef Q_OS_UNIX
    // Comes before the fetches because the data function adds no rows on such a system.
    QSKIP("devices are reached by other names on this system");
#endif
    QFETCH(QString, target);
    QFETCH(bool, loads);

    fixtures::play_folder folder;
    folder.write(QStringLiteral("saved.txt"), "text\n#end\n");
    const QString path = folder.file(QStringLiteral("scenario.txt"));
#ifdef Q_OS_UNIX
    // Makes the pipe under the very name scenario.txt; the other targets are reached through a
    // link. "saved.txt" is a relative target, which the system resolves from the folder the link
    // is in. The else reaches across the #endif to the link below.
    if (target == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
#endif
        QVERIFY(QFile::link(target, path));
    QString error;
    const auto list = scenario::load(&error);
    QCOMPARE(list.has_value(), loads);
    // A link by itself is no ground for refusal: what counts is the file it leads to.
    if (loads) {
        QCOMPARE(entries_of(*list), (QStringList{"text\n", "#end\n", ""}));
        return;
    }
    QVERIFY2(error.startsWith(QLatin1String("scenario.txt: is not a regular file")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
}

void tst_scenario_file::size_bound_data()
{
    QTest::addColumn<QString>("file"); // empty: a file of `bytes` bytes in the working directory
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QString>("refusal"); // what the report says after the file's name; empty: it loads

    const QString over_100 = QStringLiteral("is larger than 100 bytes, the most Velmora reads as a scenario");
    // The bound itself is still allowed: 100 bytes load and 101 do not. The numbers are cast to
    // qint64 because the type streamed has to be that of the column, and a bare 100 is an int.
    QTest::newRow("exactly the bound") << QString() << qint64(100) << qint64(100) << QString();
    QTest::newRow("one byte past the bound") << QString() << qint64(101) << qint64(100) << over_100;
    // A bound of whole gigabytes is told in them; the file is refused by the
    // size it claims, before it is read.
    constexpr qint64 gigabyte = qint64(1) << 30;
    // The plus binds tighter than the stream operator, so this passes two values: a size of
    // 1073741825 bytes and a bound of 1073741824.
    QTest::newRow("past a bound of 1 GB") << QString() << gigabyte + 1 << gigabyte
                                          << QStringLiteral("is larger than 1 GB, the most Velmora reads as a scenario");
#ifdef Q_OS_LINUX
    // Claims to be empty and is made up as it is read: the bound holds while reading.
    QTest::newRow("a file longer than it claims") << QStringLiteral("/proc/self/maps") << qint64(0) << qint64(100)
                                                  << over_100;
#endif
}

void tst_scenario_file::size_bound()
{
    QFETCH(QString, file);
    QFETCH(qint64, bytes);
    QFETCH(qint64, bound);
    QFETCH(QString, refusal);

    fixtures::play_folder folder;
    if (file.isEmpty()) {
        // At most 1000 bytes are really written: for a size of 100 that is 99 letters and a break.
        // For the row past 1 GB the file starts with 1000 bytes and is then stretched by resize.
        folder.write(QStringLiteral("scenario.txt"), QByteArray(qMin<qint64>(bytes, 1000) - 1, 'a') + '\n');
        file = folder.file(QStringLiteral("scenario.txt"));
        if (bytes > 1000) { // the rest a hole that takes no room on the disk
            QFile grown(file);
            QVERIFY(grown.resize(bytes));
        }
    }
    QString error;
    const auto list = scenario::load_file(file, &error, bound);
    // A row with no refusal text is one that must load. load_file reports under the path it was
    // given, so the expected text starts with the full path and not with a bare scenario.txt.
    QCOMPARE(list.has_value(), refusal.isEmpty());
    if (!refusal.isEmpty())
        QCOMPARE(error, file + QLatin1String(": ") + refusal);
}

void tst_scenario_file::holds_what_memory_allows()
{
#ifndef Q_OS_LINUX
    QSKIP("memory fresh from the system is known to read as zeros only here");
#else
    // More than 2 GiB of NULs (memory this large comes from the system zeroed,
    // and pages only read take no room), then "#end".
    constexpr qsizetype size = (qsizetype(1) << 31) + 4096;
    const QByteArray end("\n#end\n");
    QByteArray bytes(size, Qt::Uninitialized);
    // An allocator may fill the start of a block (AddressSanitizer's does).
    std::fill_n(bytes.begin(), 64 * 1024, '\0');
    std::copy(end.begin(), end.end(), bytes.end() - end.size());
    QString error;
    const auto list = scenario::from_bytes(std::move(bytes), &error);
    QVERIFY2(list, qPrintable(error));
    QCOMPARE(list->size(), 3);
    // line() leaves the break out where entry() includes it. The six bytes of "\n#end\n" overwrite
    // the end of the block, so the first line is all that stands before them.
    QCOMPARE(qsizetype(list->line(0).size()), size - end.size());
    QVERIFY(list->line(1) == "#end");
    QVERIFY(list->line(2).empty());

    // A file larger than memory is refused in one line, without being read.
    fixtures::play_folder folder;
    if (!fixtures::make_file_beyond_memory(folder.file(QStringLiteral("scenario.txt"))))
        QSKIP("this system promises any amount of memory");
    QVERIFY(!scenario::load(&error));
    QCOMPARE(error, QStringLiteral("scenario.txt: is %1 bytes, more than this computer's memory can hold")
                        .arg(fixtures::beyond_memory_size));
#endif
}

void tst_scenario_file::keeps_its_own_copy()
{
    // An author saves the file, shorter, in place while the player runs.
    fixtures::play_folder folder;
    folder.write(QStringLiteral("scenario.txt"), "一\n## 二\n");
    QString error;
    const auto list = scenario::load(&error);
    QVERIFY2(list, qPrintable(error));
    // The list must go on giving the old text. A list that only pointed into the file would now
    // find "x", or nothing at all past the new end.
    folder.write(QStringLiteral("scenario.txt"), "x");
    QCOMPARE(entries_of(*list), (QStringList{"一\n", "## 二\n", ""}));
    QCOMPARE(list->find_label("二"), std::optional<qsizetype>(1));
}

void tst_scenario_file::sequences_at_every_place_data()
{
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<bool>("valid");

    QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << true;
    QTest::newRow("three bytes") << QByteArray("\xE3\x81\x82") << true;
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << true;
    QTest::newRow("largest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    // What a CR means depends on the byte after it, so the two may be parted by the edge of a
    // block. This row and the next try both answers, one break for the pair and one for the CR
    // alone.
    QTest::newRow("CR LF") << QByteArray("\r\n") << true;
    QTest::newRow("CR then a character") << QByteArray("\r\xE3\x81\x82") << true;
    QTest::newRow("two bytes, cut") << QByteArray("\xC3(") << false;
    QTest::newRow("three bytes, cut after two") << QByteArray("\xE3\x81(") << false;
    QTest::newRow("three bytes, cut after one") << QByteArray("\xE3((") << false;
    QTest::newRow("four bytes, cut after three") << QByteArray("\xF0\x9F\x98(") << false;
    // The break is not swallowed as part of the sequence, and the report still belongs to the line
    // of the lead byte.
    QTest::newRow("four bytes, cut before a break") << QByteArray("\xF0\x9F\n") << false;
    QTest::newRow("stray continuation") << QByteArray("\x80") << false;
    QTest::newRow("a fifth byte") << QByteArray("\xF0\x9F\x98\x80\x80") << false;
    QTest::newRow("overlong two bytes") << QByteArray("\xC1\xBF") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x9F\xBF") << false;
    QTest::newRow("overlong four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << false;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("F5") << QByteArray("\xF5\x80\x80\x80") << false;
    QTest::newRow("FF") << QByteArray("\xFF") << false;
}

void tst_scenario_file::sequences_at_every_place()
{
    // The load checks long files in blocks; a sequence at any place in a block
    // or across two blocks, or cut off by the end of the file, is judged alike.
    QFETCH(QByteArray, sequence);
    QFETCH(bool, valid);

    for (int at = 0; at < 100; ++at) {
        for (const bool at_end : {false, true}) {
            const QByteArray before = QByteArray("a\n").repeated(at / 2) + QByteArray(at % 2, 'b');
            const QByteArray bytes = before + sequence + (at_end ? QByteArray() : QByteArray(70, 'c'));
            const QByteArray where = "at byte " + QByteArray::number(at) + (at_end ? " at the end" : "");
            QString error;
            const auto list = scenario::from_bytes(bytes, &error);
            QVERIFY2(list.has_value() == valid, where.constData());
            if (!valid) {
                QVERIFY2(error.startsWith(QString::number(at / 2 + 1) + QLatin1Char(':')),
                         qPrintable(where + ": " + error.toUtf8()));
                continue;
            }
            // Works out the expected entries by a simple second way: turn the breaks into LF,
            // split, and give each piece but the last its break back. "a\n" splits into "a" and an
            // empty piece, which is dropped because it is no line; the empty end entry is then
            // added for every text.
            QString text = QString::fromUtf8(bytes);
            text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
            QStringList expected = text.split(QLatin1Char('\n'));
            for (qsizetype i = 0; i + 1 < expected.size(); ++i)
                expected[i] += QLatin1Char('\n');
            if (expected.last().isEmpty())
                expected.removeLast();
            expected.append(QString());
            QVERIFY2(entries_of(*list) == expected, where.constData());
        }
    }
}

void tst_scenario_file::find_label_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("index"); // -1: none

    const QByteArray above_and_below = "## top\ntext\n#jump top\n#jump bottom\n## bottom\n";
    QTest::newRow("label above") << above_and_below << QByteArray("top") << 0;
    QTest::newRow("label below") << above_and_below << QByteArray("bottom") << 4;
    QTest::newRow("first of two equal labels") << QByteArray("a\n## x\nb\n## x\n") << QByteArray("x") << 1;
    QTest::newRow("first written with trailing spaces") << QByteArray("## x  \n## x\n") << QByteArray("x") << 0;
    QTest::newRow("non-matching form before a match") << QByteArray("##x\n##  x\n## x\n") << QByteArray("x") << 2;
    QTest::newRow("no such label") << QByteArray("## x\n") << QByteArray("y") << -1;
    QTest::newRow("no labels") << QByteArray("a\nb\n") << QByteArray("a") << -1;
    QTest::newRow("empty file") << QByteArray() << QByteArray("x") << -1;
    QTest::newRow("empty name") << QByteArray("##\n## \n##  \n") << QByteArray() << -1;
    QTest::newRow("other case") << QByteArray("## X\n") << QByteArray("x") << -1;
    QTest::newRow("trailing tab") << QByteArray("a\n## x\t\n") << QByteArray("x") << 1;
    QTest::newRow("CR LF") << QByteArray("a\r\n## x\r\n") << QByteArray("x") << 1;
    QTest::newRow("lone CR") << QByteArray("a\r## x\r") << QByteArray("x") << 1;
    QTest::newRow("last line without break") << QByteArray("a\n## x") << QByteArray("x") << 1;
    // The mark is part of the first line, which therefore does not begin with "##" and is no
    // label. The next row shows that the line after it is found as usual.
    QTest::newRow("byte order mark before first label")
        << QByteArray("\xEF\xBB\xBF## x\n## y\n") << QByteArray("x") << -1;
    QTest::newRow("label after a byte order mark line")
        << QByteArray("\xEF\xBB\xBF## x\n## y\n") << QByteArray("y") << 1;
    // U+0085 neither ends the line nor is cut from the name.
    QTest::newRow("next line inside a name") << text(u"## a\u0085b\n").toUtf8() << text(u"a\u0085b").toUtf8() << 0;
}

void tst_scenario_file::find_label()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, name);
    QFETCH(int, index);

    QString error;
    const auto list = scenario::from_bytes(bytes, &error);
    QVERIFY2(list, qPrintable(error));
    // The name is passed with its length, and -1 below stands for no result, as no index is
    // negative.
    const auto found = list->find_label(std::string_view(name.constData(), size_t(name.size())));
    QCOMPARE(found.has_value() ? int(*found) : -1, index);
}

void tst_scenario_file::mended_as_loaded_after_replace_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Byte offsets into the text before the change, `to` being the first byte kept. With from
    // equal to to nothing is taken away and the bytes are only inserted.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QByteArray>("inserted");

    const QByteArray script = "## top\ntext\n#jump top\n#jump bottom\n## bottom\n#end\n";
    QTest::newRow("one line's text") << script << 7 << 11 << QByteArray("本文");
    QTest::newRow("a line break added") << script << 9 << 9 << QByteArray("\n");
    QTest::newRow("a line break replaced") << QByteArray("a\nb\n") << 1 << 2 << QByteArray("x");
    // Runs from inside "## top" to inside "#jump bottom": "## t" and "ttom" join into the label
    // line "## tttom", so labels and lines in between disappear together.
    QTest::newRow("line breaks taken away") << script << 4 << 30 << QByteArray();
    QTest::newRow("a label made") << script << 7 << 11 << QByteArray("## bottom");
    QTest::newRow("a label unmade") << script << 0 << 2 << QByteArray("#");
    QTest::newRow("at the start") << script << 0 << 0 << QByteArray("a\r\nb\r");
    // The sizes are cast because the columns are int, while size() gives a qsizetype.
    QTest::newRow("at the end") << script << int(script.size()) << int(script.size()) << QByteArray("x");
    QTest::newRow("the last break taken away") << script << int(script.size()) - 1 << int(script.size()) << QByteArray();
    QTest::newRow("the whole text") << script << 0 << int(script.size()) << QByteArray("a\nb");
    QTest::newRow("into an empty text") << QByteArray() << 0 << 0 << QByteArray("a\n## b\n");
    // The inserted LF joins the CR before it into one break, so the line count stays at three
    // although a break character was added. A mend that looks only at the inserted bytes would
    // count a blank line.
    QTest::newRow("LF after a lone CR") << QByteArray("a\rb\rc") << 2 << 2 << QByteArray("\n");
    QTest::newRow("CR before a lone LF") << QByteArray("a\nb\nc") << 3 << 3 << QByteArray("\r");
    // The x parts CR from LF, and each is now a break by itself: "a", "x", "b", "c". The line
    // before the place of the change matters as much as the one after it.
    QTest::newRow("CR LF split") << QByteArray("a\r\nb\r\nc") << 2 << 2 << QByteArray("x");
    QTest::newRow("LF of a CR LF taken away") << QByteArray("a\r\nb\r\nc") << 5 << 6 << QByteArray();
    QTest::newRow("CR of a CR LF taken away") << QByteArray("a\r\nb\r\nc") << 1 << 2 << QByteArray();
    QTest::newRow("a CR that ends the text") << QByteArray("a\nb") << 3 << 4 << QByteArray("\r");
    QTest::newRow("a character for another") << QByteArray("a\n\xE3\x81\x82\n") << 2 << 5 << QByteArray("\xF0\x9F\x98\x80");
    // Takes the last byte of a three-byte character, leaving 0xE3 0x81 before the x. The bad
    // sequence starts before the changed range, so checking only the new bytes would miss it.
    QTest::newRow("a sequence cut") << QByteArray("a\n\xE3\x81\x82\nb\n") << 4 << 5 << QByteArray("x");
    QTest::newRow("a continuation byte after a line break") << QByteArray("a\nb\n") << 2 << 2 << QByteArray("\x80");
}

// Mending the line list gives what loading the changed text gives: its lines,
// its labels and its runs of lines passed over, or the same report; and the
// entries it says it did not read again are the lines they were.
void tst_scenario_file::mended_as_loaded_after_replace()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QByteArray, inserted);

    QByteArray expected_bytes = bytes;
    expected_bytes.replace(from, to - from, inserted);
    QString expected_error;
    const auto expected = scenario::from_bytes(expected_bytes, &expected_error);

    QString error;
    QByteArray text = bytes;
    auto before = scenario::from_bytes(text, &error);
    QVERIFY(before);
    // Taken now because the list is moved into after_replace below and may not be read afterwards.
    const auto lines_before = entries_of(*before);
    scenario::entries_changed changed;
    const auto mended = scenario::after_replace(std::move(*before), text, from, to, inserted, &error, &changed);
    // after_replace edits the text itself, and must do so even where the result is no valid list;
    // hence this stands before the return for refused texts.
    QCOMPARE(text, expected_bytes);
    QCOMPARE(mended.has_value(), expected.has_value());
    if (!expected) {
        QCOMPARE(error, expected_error);
        return;
    }
    QCOMPARE(entries_of(*mended), entries_of(*expected));
    const auto lines_after = entries_of(*mended);
    QCOMPARE(lines_after.size() - changed.added, lines_before.size() - changed.removed);
    for (qsizetype i = 0; i < lines_after.size(); ++i) {
        // Entries before the changed run keep their index; those behind it are shifted. With first
        // 1, removed 1 and added 2, new entry 3 is old entry 2. Entries inside the run are not
        // compared here, so a mend that reads more again than it needs to still passes.
        if (i < changed.first)
            QCOMPARE(lines_after[i], lines_before[i]);
        else if (i >= changed.first + changed.added)
            QCOMPARE(lines_after[i], lines_before[i - changed.added + changed.removed]);
    }
    QCOMPARE(mended->label_lines(), expected->label_lines());
    for (qsizetype i = 0; i < expected->size(); ++i)
        QCOMPARE(mended->passed_over_until(i), expected->passed_over_until(i));
}

// The guiless main sets up a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_scenario_file)
#include "tst_scenario_file.moc"
