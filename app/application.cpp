#include "app/application.h"

#include "dialogs/formstyle.h"

#include <QScreen>

#include <exception>

namespace stampora {

StamporaApplication::StamporaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Stampora"));
}

StamporaApplication* StamporaApplication::Instance() {
    return qobject_cast<StamporaApplication*>(QCoreApplication::instance());
}

void StamporaApplication::ShowError(const QString& message) { ShowErrorBox(message.toStdString()); }

void StamporaApplication::AfterErrorBox(std::function<void()> action) { afterErrorBox_.push_back(std::move(action)); }

bool StamporaApplication::notify(QObject* receiver, QEvent* event) {
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        message = QString::fromStdString(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    ShowError(message);
    auto pending = std::move(afterErrorBox_);
    afterErrorBox_.clear();
    for (auto& action : pending) action();
    return true;
}

int ScreenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 96;
    const int dpi = qRound(screen->logicalDotsPerInchY());
    return dpi > 0 ? dpi : 96;
}

}  // namespace stampora
