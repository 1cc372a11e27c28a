// Stampora: prints each photo's shooting date onto JPEG photographs.

#include "app/application.h"
#include "settings/settings.h"
#include "app/unit1.h"
#include "dialogs/unit2.h"
#include "dialogs/unit3.h"
#include "dialogs/unit4.h"
#include "dialogs/unit5.h"

#include <exception>

int main(int argc, char** argv) {
    using namespace stampora;
    StamporaApplication app(argc, argv);
    TForm4::errorReporter = [](const std::exception& error) { StamporaApplication::ShowError(error.what()); };

    // The windows in their order: the main window first, whose creation loads the settings
    // that the quality dialog's creation reads.
    TForm1 form1(QString::fromStdString(SettingsFilePath()), ScreenPixelsPerInch());
    TAboutBox aboutBox;
    TForm3 form3;
    TForm4 form4(form1.Settings(), form1.DateContext());
    TForm5 form5(form1.Settings());
    form1.SetWindows(&aboutBox, &form3, &form4, &form5);

    form1.show();
    const int result = app.exec();

    try {
        form1.FormDestroy();
    } catch (const std::exception& error) {
        StamporaApplication::ShowError(QString::fromStdString(error.what()));
    }
    return result;
}
