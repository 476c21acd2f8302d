// The language the programs speak: read from the environment in gettext's
// order, and the catalog it loads.

#include "script/language.h"

#include <QHash>
#include <QTest>

// Checks how a language is picked from environment variables, how a language tag is judged
// Japanese or not, and what text comes back once a language is in use. The first two are
// table-driven: Qt Test runs each _data slot first, then the slot of the same name once per row,
// which fetches the columns by name. The last test works on the language that use_language sets
// for the calls after it, so its steps depend on their order.
class tst_language : public QObject {
    Q_OBJECT

private slots:
    void from_environment_data();
    void from_environment();
    void japanese_or_not_data();
    void japanese_or_not();
    void catalog_in_use();
};

void tst_language::from_environment_data()
{
    // Each row: the variables set, as NAME=VALUE, and the language they name.
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("language");

    QTest::newRow("nothing set") << QStringList{} << QString();
    // The value comes back whole, encoding included; reducing a tag to Japanese or not is tested
    // separately through is_japanese.
    QTest::newRow("LANG") << QStringList{"LANG=ja_JP.UTF-8"} << "ja_JP.UTF-8";
    QTest::newRow("LC_MESSAGES before LANG") << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}
                                             << "ja_JP.UTF-8";
    QTest::newRow("LC_ALL before LC_MESSAGES")
        << QStringList{"LANG=ja_JP.UTF-8", "LC_MESSAGES=ja_JP.UTF-8", "LC_ALL=en_GB.UTF-8"} << "en_GB.UTF-8";
    QTest::newRow("empty LC_ALL is not set") << QStringList{"LC_ALL=", "LANG=ja_JP.UTF-8"} << "ja_JP.UTF-8";
    QTest::newRow("LANGUAGE before the locale") << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=ja:en"} << "ja";
    QTest::newRow("LANGUAGE before LC_ALL") << QStringList{"LC_ALL=en_US.UTF-8", "LANGUAGE=ja"} << "ja";
    QTest::newRow("LANGUAGE's empty items passed over")
        << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=::ja_JP:en"} << "ja_JP";
    QTest::newRow("LANGUAGE empty") << QStringList{"LANG=ja_JP.UTF-8", "LANGUAGE="} << "ja_JP.UTF-8";
    // Under the C locale gettext translates nothing, whatever LANGUAGE says.
    QTest::newRow("LANGUAGE ignored under LC_ALL=C") << QStringList{"LC_ALL=C", "LANGUAGE=ja"} << QString();
    // The encoding suffix does not make this a real locale, so comparing the value with plain "C"
    // would not be enough.
    QTest::newRow("LANGUAGE ignored under LANG=C.UTF-8") << QStringList{"LANG=C.UTF-8", "LANGUAGE=ja"} << QString();
    QTest::newRow("LANGUAGE ignored under POSIX") << QStringList{"LANG=POSIX", "LANGUAGE=ja"} << QString();
    QTest::newRow("LANGUAGE ignored with no locale") << QStringList{"LANGUAGE=ja"} << QString();
    // The first variable set decides alone: LC_ALL=C gives no language, and the search does not go
    // on to LANG.
    QTest::newRow("LC_ALL=C hides a Japanese LANG") << QStringList{"LC_ALL=C", "LANG=ja_JP.UTF-8"} << QString();
    QTest::newRow("modifier") << QStringList{"LANG=ja_JP.UTF-8@cjknarrow"} << "ja_JP.UTF-8@cjknarrow";
}

void tst_language::from_environment()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, language);
    QHash<QString, QString> set;
    // Splits at the first equals sign: "LANGUAGE=ja:en" stores "ja:en" under LANGUAGE, and
    // "LC_ALL=" stores an empty value.
    for (const QString& v : variables)
        set.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
    // The lookup reads the row's table instead of the process environment, so the machine's own
    // locale cannot sway the result. A name not in the table gives a null QString, which compares
    // equal to an empty one.
    QCOMPARE(velmora::language_from_environment([&](const char* name) { return set.value(QLatin1String(name)); }),
             language);
}

void tst_language::japanese_or_not_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("japanese");
    // As the environment, Windows and the editors spell them.
    for (const char* tag : {"ja", "ja_JP", "ja_JP.UTF-8", "ja-JP", "ja.UTF-8", "ja_JP.eucJP"})
        QTest::newRow(tag) << QString::fromLatin1(tag) << true;
    // "jam" and "jv" catch a check that looks only at the first letters.
    for (const char* tag : {"", "en", "en-US", "C", "jam", "jv", "zh-CN", "ko_KR.UTF-8"})
        QTest::newRow(*tag ? tag : "empty") << QString::fromLatin1(tag) << false;
}

void tst_language::japanese_or_not()
{
    QFETCH(QString, language);
    QFETCH(bool, japanese);
    QCOMPARE(velmora::is_japanese(language), japanese);
}

// The catalogs are built in: no file beside the program is read.
void tst_language::catalog_in_use()
{
    const char* source = "the script ends here without \"#end\"";
    velmora::use_language(QStringLiteral("ja-JP"));
    QVERIFY(velmora::speaks_japanese());
    QCOMPARE(velmora::translate("script", source), QStringLiteral("「#end」がないままシナリオがここで終わる"));
    QCOMPARE(velmora::translate("checker", "%n warning(s)", nullptr, 3), QStringLiteral("警告3件"));
    velmora::use_language(QStringLiteral("en"));
    QVERIFY(!velmora::speaks_japanese());
    QCOMPARE(velmora::translate("script", source), QString::fromUtf8(source));
    // English needs its plural forms too: the count 1 picks "warning" and 2 picks "warnings",
    // where the source text itself reads "warning(s)".
    QCOMPARE(velmora::translate("checker", "%n warning(s)", nullptr, 1), QStringLiteral("1 warning"));
    QCOMPARE(velmora::translate("checker", "%n warning(s)", nullptr, 2), QStringLiteral("2 warnings"));
}

QTEST_APPLESS_MAIN(tst_language)
#include "tst_language.moc"
