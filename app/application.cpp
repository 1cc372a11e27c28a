#include "app/application.h"

#include "stampora/version.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

namespace stampora {

StamporaApplication::StamporaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Stampora"));
    setApplicationVersion(QStringLiteral(STAMPORA_VERSION));
    // Wayland finds the desktop entry, and with it the icon, by this name.
    setDesktopFileName(QStringLiteral(STAMPORA_APP_ID));
    loadToolkitTranslation();
}

bool StamporaApplication::loadToolkitTranslation() {
    // Qt's own dialogs and menus (file and folder pickers, the font dialog, an edit field's
    // context menu) speak the program's language, Russian, whatever the system's locale.
    auto* translator = new QTranslator(this);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    installTranslator(translator);
    return true;
}

int screenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    const int dpi = qRound(screen->logicalDotsPerInchY());
    return dpi > 0 ? dpi : 96;
}

}  // namespace stampora
