#pragma once
// The program's five windows, created in their start-up order, with date.ini in a temporary folder.

#include "app/unit1.h"
#include "dialogs/unit2.h"
#include "dialogs/unit3.h"
#include "dialogs/unit4.h"
#include "dialogs/unit5.h"
#include "photofixtures.h"

#include <QString>

#include <fstream>
#include <memory>
#include <string>

namespace stampora::testing {

struct Program {
    std::string folder;
    std::string iniPath;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TAboutBox> aboutBox;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TForm5> form5;

    // `ini`: the content of date.ini before start-up; nullptr for no file.
    explicit Program(const char* ini = nullptr, int pixelsPerInch = 96) {
        folder = MakeTempFolder("stampora-app");
        iniPath = folder + "/date.ini";
        if (ini)
            std::ofstream(iniPath) << ini;
        form1 = std::make_unique<TForm1>(QString::fromStdString(iniPath), pixelsPerInch);
        aboutBox = std::make_unique<TAboutBox>();
        form3 = std::make_unique<TForm3>();
        form4 = std::make_unique<TForm4>(form1->Settings(), form1->DateContext());
        form5 = std::make_unique<TForm5>(form1->Settings());
        form1->SetWindows(aboutBox.get(), form3.get(), form4.get(), form5.get());
    }
    ~Program() {
        form5.reset();
        form4.reset();
        form3.reset();
        aboutBox.reset();
        form1.reset();
        RemoveTree(folder);
    }
    // A photo written into the test's folder (or a sub-folder); returns its path.
    std::string Photo(const std::string& name, const PhotoSpec& spec = {}) const {
        const std::string path = folder + "/" + name;
        WriteFile(path, MakePhoto(spec));
        return path;
    }
};

}  // namespace stampora::testing
