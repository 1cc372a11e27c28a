#pragma once
// The application object: catches whatever leaves an event handler and shows it in the
// error box, then goes on.

#include <QApplication>

#include <functional>
#include <vector>

namespace stampora {

class StamporaApplication : public QApplication {
    Q_OBJECT
public:
    StamporaApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows `message` in the error box (caption "Stampora", error icon, one OK button).
    static void showError(const QString& message);

    // Runs `action` once the error box being shown now has been closed.
    void afterErrorBox(std::function<void()> action);

    static StamporaApplication* Instance();

private:
    // Installs Qt's own Russian translation; false when it is not installed.
    bool loadToolkitTranslation();

    std::vector<std::function<void()>> afterErrorBox_;
};

// The screen's vertical logical pixels per inch; 96 when there is no screen.
int screenPixelsPerInch();

}  // namespace stampora
