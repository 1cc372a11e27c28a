// SPDX-License-Identifier: GPL-3.0-or-later
// Stampora: prints each photo's shooting date onto JPEG photographs.

#include "app/application.h"
#include "app/filenametext.h"
#include "app/commandline.h"
#include "settings/settings.h"
#include "app/mainwindow.h"
#include "app/sessionend.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/waitwindow.h"
#include "dialogs/datesettingsdialog.h"
#include "dialogs/guarded.h"
#include "dialogs/qualitydialog.h"
#include "stampora/version.h"

#include <QIcon>
#include <QStringList>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv) {
    using namespace stampora;
    // --help, --version and usage errors are answered before any window or display is needed.
    const WindowCommandLine commandLine =
        ParseWindowCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.action) {
    case WindowCommandLine::Action::Help:
        std::cout << WindowUsage();
        return 0;
    case WindowCommandLine::Action::Version:
        std::cout << "stampora " STAMPORA_VERSION "\n";
        return 0;
    case WindowCommandLine::Action::UsageError:
        std::cerr << "stampora: " << commandLine.error << "\nRun 'stampora --help' for the options.\n";
        return 2;
    case WindowCommandLine::Action::Open:
        break;
    }

    StamporaApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/stampora.png")));

    // The windows in their order: the main window first, whose creation loads the settings
    // that the quality dialog's creation reads.
    const std::string iniPath = commandLine.settingsFile.value_or(SettingsFilePath());
    // The language is chosen before any window is made; a change of the setting applies at the
    // next start.
    app.useLanguage(ChooseUiLanguage(LanguageSetting(iniPath), SystemUiLanguages()));
    MainWindow window(TextOfFileName(iniPath), screenPixelsPerInch());
    AboutDialog aboutDialog;
    WaitWindow waitWindow;
    DateSettingsDialog dateSettingsDialog(window.settings(), window.dateContext());
    QualityDialog qualityDialog(window.settings());
    window.setWindows(&aboutDialog, &waitWindow, &dateSettingsDialog, &qualityDialog);
    // The session's end and SIGTERM or SIGHUP save the settings as "Выход" does.
    SessionEnd sessionEnd(window);

    window.show();
    // The photos of the command line are added from the message loop, as the add commands
    // add theirs: a photo that cannot be previewed shows in the error box.
    QStringList paths;
    for (const std::string& path : commandLine.paths) paths << TextOfFileName(path);
    QTimer::singleShot(0, &window, [&window, paths, quit = commandLine.quitAfterStart] {
        if (!paths.isEmpty())
            window.addPaths(paths);
        if (quit)
            window.quit();
    });
    const int result = app.exec();

    // Settings that cannot be written are reported before the program ends.
    guarded([&] { window.saveSettings(); });
    return result;
}
