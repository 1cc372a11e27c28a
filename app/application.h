#pragma once
// The application object: the program's name and Qt's own Russian texts.

#include <QApplication>

namespace stampora {

class StamporaApplication : public QApplication {
    Q_OBJECT
public:
    StamporaApplication(int& argc, char** argv);

private:
    // Installs Qt's own Russian translation; false when it is not installed.
    bool loadToolkitTranslation();
};

// The screen's vertical logical pixels per inch; 96 when there is no screen.
int screenPixelsPerInch();

}  // namespace stampora
