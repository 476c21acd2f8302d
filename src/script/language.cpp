/*
 * Chooses the language of the messages and looks them up in one catalog shared by the whole
 * process. use_language() settles the language and loads its catalog, which translate() then
 * reads; a flag set beside it answers speaks_japanese(). Neither has a lock, so loading must
 * finish before other threads look up messages.
 */
#include "script/language.h"

#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <cstdlib>

namespace velmora {

namespace {

QTranslator& catalog()
{
    static QTranslator held;
    return held;
}

bool japanese_in_use = false;

// "C", "POSIX" and their ".UTF-8" forms name no language.
bool names_no_language(const QString& locale)
{
    // Cuts off the encoding, then the modifier: "C.UTF-8" is tested as "C".
    const QString base = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    return base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX");
}

} // namespace

QString language_from_environment(const std::function<QString(const char*)>& environment)
{
    QString locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment(name);
        if (!locale.isEmpty())
            break;
    }
    if (names_no_language(locale))
        return QString();
    // With LANG "en_US.UTF-8", a LANGUAGE of "C:ja:en" gives "ja"; the locale itself is the
    // fallback.
    for (const QString& language : environment("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!names_no_language(language))
            return language;
    }
    return locale;
}

QString system_language()
{
#ifdef _WIN32
    // The toolkit asks GetUserDefaultUILanguage on Windows.
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QString() : languages.first();
#else
    // The toolkit's own answer here (Qt 6.4) takes LANGUAGE even under
    // LC_ALL=C, where gettext and the programs around it speak English.
    return language_from_environment([](const char* name) { return QString::fromLocal8Bit(std::getenv(name)); });
#endif
}

bool is_japanese(const QString& language)
{
    // Each prefix includes its separator, so that "jav" does not match.
    return language == QLatin1String("ja") || language.startsWith(QLatin1String("ja_"))
        || language.startsWith(QLatin1String("ja-")) || language.startsWith(QLatin1String("ja."));
}

void use_language(const QString& language)
{
    const QString chosen = language.isEmpty() ? system_language() : language;
    japanese_in_use = is_japanese(chosen);
    // A failed load leaves the translator empty and translate() giving the sources, so the flag
    // must not stay true.
    if (!catalog().load(japanese_in_use ? QStringLiteral(":/i18n/velmora_ja.qm") : QStringLiteral(":/i18n/velmora_en.qm")))
        japanese_in_use = false;
}

bool speaks_japanese() { return japanese_in_use; }

QString translate(const char* context, const char* source, const char* disambiguation, int n)
{
    QString text = catalog().isEmpty() ? QString() : catalog().translate(context, source, disambiguation, n);
    if (text.isNull())
        text = QString::fromUtf8(source);
    // QTranslator picks the plural form for n but leaves "%n" in the text, as does the fallback to
    // the source.
    if (n >= 0)
        text.replace(QLatin1String("%n"), QString::number(n));
    return text;
}

} // namespace velmora
