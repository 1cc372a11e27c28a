// Stampora: prints each photo's shooting date onto JPEG photographs.

#include "app/application.h"
#include "settings/settings.h"
#include "app/mainwindow.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/waitwindow.h"
#include "dialogs/datesettingsdialog.h"
#include "dialogs/qualitydialog.h"

#include <exception>

int main(int argc, char** argv) {
    using namespace stampora;
    StamporaApplication app(argc, argv);
    DateSettingsDialog::errorReporter = [](const std::exception& error) {
        StamporaApplication::showError(error.what());
    };

    // The windows in their order: the main window first, whose creation loads the settings
    // that the quality dialog's creation reads.
    MainWindow window(QString::fromStdString(SettingsFilePath()), screenPixelsPerInch());
    AboutDialog aboutDialog;
    WaitWindow waitWindow;
    DateSettingsDialog dateSettingsDialog(window.settings(), window.dateContext());
    QualityDialog qualityDialog(window.settings());
    window.setWindows(&aboutDialog, &waitWindow, &dateSettingsDialog, &qualityDialog);

    window.show();
    const int result = app.exec();

    try {
        window.saveSettings();
    } catch (const std::exception& error) {
        StamporaApplication::showError(QString::fromStdString(error.what()));
    }
    return result;
}
