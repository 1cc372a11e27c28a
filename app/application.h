// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: the program's name and the window's language, with Qt's own texts in it.

#include "app/language.h"

#include <QApplication>

namespace stampora {

class StamporaApplication : public QApplication {
    Q_OBJECT
public:
    // Starts in Russian.
    StamporaApplication(int& argc, char** argv);

    // Puts the windows made from now on, and Qt's own dialogs and menus, in `language`,
    // replacing the language used so far. False when a translation is not installed, or not
    // built into the program; the texts of that translation then stay in Russian or English.
    bool useLanguage(UiLanguage language);
};

// The screen's vertical logical pixels per inch; 96 when there is no screen.
int screenPixelsPerInch();

}  // namespace stampora
