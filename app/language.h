// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's language: Russian, the language its texts are written in, or English, from the
// translation built into the program. The choice is read once at start-up.

#include <QStringList>

#include <string>

class QMenu;

namespace stampora {

enum class UiLanguage { Russian, English };

// The language of the setting Language: "ru" and "en" name one; anything else (empty by default)
// follows the system. The system's first UI language decides: Russian for Russian and for a
// locale that names no language (C, POSIX, C.UTF-8), English for every other.
// `systemUiLanguages` as QLocale::uiLanguages gives them ("en-US", "ru", "C"), first to last.
UiLanguage ChooseUiLanguage(const std::string& setting, const QStringList& systemUiLanguages);

// The language the windows were last put in (StamporaApplication::useLanguage); Russian until then.
UiLanguage WindowLanguage();
void SetWindowLanguage(UiLanguage language);

// The system's UI languages as Qt reads them from the environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG).
QStringList SystemUiLanguages();

// The setting Language of the settings file at `iniPath` (empty when there is none).
std::string LanguageSetting(const std::string& iniPath);

// The submenu "Язык / Language" added at the end of `menu`: a radio item for each value of
// `setting` (the system's language, Russian, English) and a greyed note that a change applies
// at the next start. Choosing an item writes `setting`, which must outlive the menu.
QMenu* AddLanguageMenu(QMenu* menu, std::string& setting);

// Checks the item of `setting` in a submenu made by AddLanguageMenu.
void ShowLanguageSetting(QMenu* languageMenu, const std::string& setting);

}  // namespace stampora
