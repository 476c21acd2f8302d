#pragma once

#include <QString>

#include <functional>

namespace velmora {

// The language the programs speak: Japanese where the user's language is
// Japanese, English otherwise. The messages are in the catalogs compiled into
// the program (i18n/velmora_*.ts); a message is looked up with translate().

// The user's language, as a tag such as "ja_JP" or "en": on Windows the display
// language; elsewhere the one the environment names, read as gettext reads it
// (see language_from_environment).
QString system_language();

// The language the variables of `environment` name, in gettext's order: the
// locale is the first set of LC_ALL, LC_MESSAGES and LANG; unless that locale
// is "C" or "POSIX" (or none is set), LANGUAGE, a list split at ':', comes
// before it. Empty when none names a language.
QString language_from_environment(const std::function<QString(const char*)>& environment);

// True for "ja", "ja_JP", "ja-JP.UTF-8" and the like.
bool is_japanese(const QString& language);

// Loads the catalog for `language` (empty: system_language()). Called once at
// the start, or by the language server when the editor names its language,
// before any message is looked up on another thread.
void use_language(const QString& language = QString());

// True while the Japanese catalog is the one in use.
bool speaks_japanese();

// `source` in the language in use, from the catalog's `context`; with n >= 0
// the form for the count n, "%n" replaced by it. The source when the catalog
// has no entry.
QString translate(const char* context, const char* source, const char* disambiguation = nullptr, int n = -1);

} // namespace velmora
