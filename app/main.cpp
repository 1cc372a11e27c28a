// Stampora: prints each photo's shooting date onto JPEG photographs.

#include "app/application.h"
#include "app/commandline.h"
#include "settings/settings.h"
#include "app/unit1.h"
#include "dialogs/unit2.h"
#include "dialogs/unit3.h"
#include "dialogs/unit4.h"
#include "dialogs/unit5.h"
#include "stampora/version.h"

#include <QIcon>
#include <QStringList>
#include <QTimer>

#include <exception>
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
    TForm4::errorReporter = [](const std::exception& error) { StamporaApplication::ShowError(error.what()); };

    // The windows in their order: the main window first, whose creation loads the settings
    // that the quality dialog's creation reads.
    const std::string iniPath = commandLine.settingsFile.value_or(SettingsFilePath());
    TForm1 form1(QString::fromStdString(iniPath), ScreenPixelsPerInch());
    TAboutBox aboutBox;
    TForm3 form3;
    TForm4 form4(form1.Settings(), form1.DateContext());
    TForm5 form5(form1.Settings());
    form1.SetWindows(&aboutBox, &form3, &form4, &form5);

    form1.show();
    // The photos of the command line are added from the message loop, as the add commands
    // add theirs: a photo that cannot be previewed shows in the error box.
    QStringList paths;
    for (const std::string& path : commandLine.paths) paths << QString::fromStdString(path);
    QTimer::singleShot(0, &form1, [&form1, paths, quit = commandLine.quitAfterStart] {
        if (!paths.isEmpty())
            form1.AddPaths(paths);
        if (quit)
            form1.N2Click();
    });
    const int result = app.exec();

    try {
        form1.FormDestroy();
    } catch (const std::exception& error) {
        StamporaApplication::ShowError(QString::fromStdString(error.what()));
    }
    return result;
}
