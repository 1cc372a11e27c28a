// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include "stampora/version.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

namespace stampora {

namespace {

const QString kTranslatorName = QStringLiteral("stamporaTranslator");

// Loads `file` from `folder` into a translator owned by `app` and installs it; false (and no
// translator) when it cannot be loaded.
bool install(QCoreApplication& app, const QLocale& locale, const QString& file, const QString& folder) {
    auto* translator = new QTranslator(&app);
    translator->setObjectName(kTranslatorName);
    if (!translator->load(locale, file, QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace

StamporaApplication::StamporaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Stampora"));
    setApplicationVersion(QStringLiteral(STAMPORA_VERSION));
    // Wayland finds the desktop entry, and with it the icon, by this name.
    setDesktopFileName(QStringLiteral(STAMPORA_APP_ID));
    useLanguage(UiLanguage::Russian);
}

bool StamporaApplication::useLanguage(UiLanguage language) {
    for (QTranslator* old : findChildren<QTranslator*>(kTranslatorName, Qt::FindDirectChildrenOnly)) {
        removeTranslator(old);
        delete old;
    }
    SetWindowLanguage(language);
    // Qt's own dialogs and menus (file and folder pickers, the font dialog, an edit field's
    // context menu) speak the window's language, whatever the system's locale.
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (language == UiLanguage::Russian) {
        // The window's own Russian texts are their source; its file adds their plural forms.
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        const bool pluralForms =
            install(*this, russian, QStringLiteral("stampora"), QStringLiteral(":/i18n"));
        return install(*this, russian, QStringLiteral("qtbase"), qtFolder) && pluralForms;
    }
    // English is Qt's own language; its file only adds plural forms and may be missing.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    install(*this, english, QStringLiteral("qtbase"), qtFolder);
    return install(*this, english, QStringLiteral("stampora"), QStringLiteral(":/i18n"));
}

int screenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    const int dpi = qRound(screen->logicalDotsPerInchY());
    return dpi > 0 ? dpi : 96;
}

}  // namespace stampora
