// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/language.h"

#include "settings/settings.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>

#include <array>
#include <utility>

namespace stampora {

namespace {

// The values of the setting, in the order of the submenu's items.
constexpr std::array<const char*, 3> kSettingValues{"", "ru", "en"};

UiLanguage windowLanguage = UiLanguage::Russian;

}  // namespace

UiLanguage ChooseUiLanguage(const std::string& setting, const QStringList& systemUiLanguages) {
    if (setting == "ru")
        return UiLanguage::Russian;
    if (setting == "en")
        return UiLanguage::English;
    // "ru-RU", "en_US.UTF-8", "C.UTF-8": the language is the part before the first separator.
    const QString first = systemUiLanguages.value(0);
    const QString language =
        first.left(first.indexOf(QRegularExpression(QStringLiteral("[-_.@]")))).toLower();
    if (language.isEmpty() || language == QLatin1String("c") || language == QLatin1String("posix") ||
        language == QLatin1String("ru"))
        return UiLanguage::Russian;
    return UiLanguage::English;
}

UiLanguage WindowLanguage() { return windowLanguage; }

void SetWindowLanguage(UiLanguage language) { windowLanguage = language; }

QStringList SystemUiLanguages() { return QLocale::system().uiLanguages(); }

std::string LanguageSetting(const std::string& iniPath) {
    StampSettings settings;
    LoadINI(iniPath, settings);
    return settings.Language;
}

QMenu* AddLanguageMenu(QMenu* menu, std::string& setting) {
    // The title and the languages' own names read the same in either language, so that a
    // user who cannot read the window's language still finds their own.
    QMenu* languages = menu->addMenu(QStringLiteral("Язык / Language"));
    languages->setObjectName("languageMenu");
    auto* group = new QActionGroup(languages);
    const std::array<std::pair<const char*, QString>, 3> items{{
        {"languageSystemAction", QCoreApplication::translate("stampora::LanguageMenu", "Как в системе")},
        {"languageRussianAction", QStringLiteral("Русский")},
        {"languageEnglishAction", QStringLiteral("English")},
    }};
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* action = languages->addAction(items[i].second);
        action->setObjectName(items[i].first);
        action->setCheckable(true);
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, languages,
                         [&setting, value = kSettingValues[i]] { setting = value; });
    }
    languages->addSeparator();
    QAction* note = languages->addAction(
        QCoreApplication::translate("stampora::LanguageMenu", "Язык сменится при следующем запуске"));
    note->setObjectName("languageNoteAction");
    note->setEnabled(false);
    QObject::connect(languages, &QMenu::aboutToShow, languages,
                     [languages, &setting] { ShowLanguageSetting(languages, setting); });
    return languages;
}

void ShowLanguageSetting(QMenu* languageMenu, const std::string& setting) {
    // A value the menu does not know follows the system, and shows so.
    const char* name = setting == "ru"   ? "languageRussianAction"
                       : setting == "en" ? "languageEnglishAction"
                                         : "languageSystemAction";
    if (auto* action = languageMenu->findChild<QAction*>(QString::fromLatin1(name)))
        action->setChecked(true);
}

}  // namespace stampora
