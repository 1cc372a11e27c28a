#include "app/application.h"

#include "dialogs/windowstyle.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

#include <exception>

namespace stampora {

StamporaApplication::StamporaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Stampora"));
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

StamporaApplication* StamporaApplication::Instance() {
    return qobject_cast<StamporaApplication*>(QCoreApplication::instance());
}

void StamporaApplication::showError(const QString& message) { showErrorBox(message.toStdString()); }

void StamporaApplication::afterErrorBox(std::function<void()> action) {
    afterErrorBox_.push_back(std::move(action));
}

bool StamporaApplication::notify(QObject* receiver, QEvent* event) {
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        message = QString::fromStdString(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    showError(message);
    auto pending = std::move(afterErrorBox_);
    afterErrorBox_.clear();
    for (auto& action : pending) action();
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
