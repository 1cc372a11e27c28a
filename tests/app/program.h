// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's five windows, created in their start-up order, with date.ini in a temporary folder.

#include "app/mainwindow.h"
#include "app/widgets.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/waitwindow.h"
#include "dialogs/datesettingsdialog.h"
#include "dialogs/folderpicker.h"
#include "dialogs/qualitydialog.h"
#include "photofixtures.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>

namespace stampora::testing {

// The main window's controls, found by their object names.
struct MainWindowControls {
    // Leaves every pointer null, so that Program can hold `ui` as a plain member before its window
    // exists; nothing may be used through it until the filled object is assigned.
    MainWindowControls() = default;
    // Either each lookup succeeds or the process ends in Find, so an object built this way holds
    // no null pointer. A control added here needs both a field below and the same object name in
    // the window.
    explicit MainWindowControls(QWidget& window) {
        infoLine = Find<QLabel>(window, "infoLine");
        photoCount = Find<QLabel>(window, "photoCount");
        photoCountCaption = Find<QLabel>(window, "photoCountCaption");
        previewFrame = Find<QFrame>(window, "previewFrame");
        previewPicture = Find<PictureBox>(window, "previewPicture");
        dateStrip = Find<ClickablePanel>(window, "dateStrip");
        goStopButton = Find<QPushButton>(window, "goStopButton");
        addPhotosButton = Find<QPushButton>(window, "addPhotosButton");
        clearListButton = Find<QPushButton>(window, "clearListButton");
        addFolderButton = Find<QPushButton>(window, "addFolderButton");
        browseButton = Find<QPushButton>(window, "browseButton");
        photoList = Find<PhotoListBox>(window, "photoList");
        outputFolderBox = Find<QGroupBox>(window, "outputFolderBox");
        outputFolderEdit = Find<QLineEdit>(window, "outputFolderEdit");
        progressBar = Find<QProgressBar>(window, "progressBar");
        fileMenu = Find<QMenu>(window, "fileMenu");
        settingsMenu = Find<QMenu>(window, "settingsMenu");
        helpMenu = Find<QMenu>(window, "helpMenu");
        dateFallbackMenu = Find<QMenu>(window, "dateFallbackMenu");
        fallbackNoneAction = Find<QAction>(window, "fallbackNoneAction");
        fallbackNameAction = Find<QAction>(window, "fallbackNameAction");
        fallbackMtimeAction = Find<QAction>(window, "fallbackMtimeAction");
        stampEdgeMenu = Find<QMenu>(window, "stampEdgeMenu");
        edgeNoneAction = Find<QAction>(window, "edgeNoneAction");
        edgeOutlineAction = Find<QAction>(window, "edgeOutlineAction");
        edgeShadowAction = Find<QAction>(window, "edgeShadowAction");
        keepExifAction = Find<QAction>(window, "keepExifAction");
        losslessAction = Find<QAction>(window, "losslessAction");
        qualityAction = Find<QAction>(window, "qualityAction");
        removeAction = Find<QAction>(window, "removeAction");
        addPhotosDialog = Find<QFileDialog>(window, "addPhotosDialog");
        folderPicker = Find<FolderPicker>(window, "folderPicker");
    }

    // Borrowed pointers: the controls belong to the window's object tree and are deleted with it,
    // so they dangle once the window is gone.
    QLabel* infoLine = nullptr;
    QLabel* photoCount = nullptr;
    QLabel* photoCountCaption = nullptr;
    QFrame* previewFrame = nullptr;
    PictureBox* previewPicture = nullptr;
    ClickablePanel* dateStrip = nullptr;
    QPushButton* goStopButton = nullptr;
    QPushButton* addPhotosButton = nullptr;
    QPushButton* clearListButton = nullptr;
    QPushButton* addFolderButton = nullptr;
    QPushButton* browseButton = nullptr;
    PhotoListBox* photoList = nullptr;
    QGroupBox* outputFolderBox = nullptr;
    QLineEdit* outputFolderEdit = nullptr;
    QProgressBar* progressBar = nullptr;
    QMenu* fileMenu = nullptr;
    QMenu* settingsMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QMenu* dateFallbackMenu = nullptr;
    QAction* fallbackNoneAction = nullptr;
    QAction* fallbackNameAction = nullptr;
    QAction* fallbackMtimeAction = nullptr;
    QMenu* stampEdgeMenu = nullptr;
    QAction* edgeNoneAction = nullptr;
    QAction* edgeOutlineAction = nullptr;
    QAction* edgeShadowAction = nullptr;
    QAction* keepExifAction = nullptr;
    QAction* losslessAction = nullptr;
    QAction* qualityAction = nullptr;
    QAction* removeAction = nullptr;
    QFileDialog* addPhotosDialog = nullptr;
    FolderPicker* folderPicker = nullptr;

private:
    // The search goes through the whole tree below the window and matches class and name together:
    // a QLabel named "goStopButton" would count as missing when a QPushButton is asked for.
    template <class T>
    static T* Find(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        // Aborting here names the missing control; a null pointer would crash later, in whichever
        // test used it first.
        if (!found)
            qFatal("the main window has no %s", name);
        return found;
    }
};

// Tests build one Program each as a local, so settings, photos and outputs of one test do not
// reach the next. It owns all five windows; the window itself and `ui` hold only plain pointers.
struct Program {
    std::string folder;
    std::string iniPath;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AboutDialog> aboutDialog;
    std::unique_ptr<WaitWindow> waitWindow;
    std::unique_ptr<DateSettingsDialog> dateSettingsDialog;
    std::unique_ptr<QualityDialog> qualityDialog;
    MainWindowControls ui;

    // `ini`: the content of date.ini before start-up; nullptr for no file.
    explicit Program(const char* ini = nullptr, int pixelsPerInch = 96) {
        folder = MakeTempFolder("stampora-app");
        iniPath = folder + "/date.ini";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the window gets the path. An empty string still creates an empty file, unlike
        // nullptr.
        if (ini)
            std::ofstream(iniPath) << ini;
        window = std::make_unique<MainWindow>(QString::fromStdString(iniPath), pixelsPerInch);
        aboutDialog = std::make_unique<AboutDialog>();
        waitWindow = std::make_unique<WaitWindow>();
        // Takes its settings and date context from the main window, which therefore has to be
        // built first.
        dateSettingsDialog = std::make_unique<DateSettingsDialog>(window->settings(), window->dateContext());
        qualityDialog = std::make_unique<QualityDialog>(window->settings());
        // Passes plain pointers while ownership stays here, so all four dialogs must exist by now
        // and must not be replaced later.
        window->setWindows(aboutDialog.get(), waitWindow.get(), dateSettingsDialog.get(),
                           qualityDialog.get());
        // Replaces the null pointers with the controls of the finished window.
        ui = MainWindowControls(*window);
    }
    ~Program() {
        // Explicit resets are needed because members are otherwise destroyed after this body, that
        // is, after the folder has been removed. The order is the reverse of creation, so the main
        // window outlives the dialogs made from its settings.
        qualityDialog.reset();
        dateSettingsDialog.reset();
        waitWindow.reset();
        aboutDialog.reset();
        window.reset();
        RemoveTree(folder);
    }
    // A photo written into the test's folder (or a sub-folder); returns its path.
    std::string Photo(const std::string& name, const PhotoSpec& spec = {}) const {
        // The name is joined byte for byte, so names that are not UTF-8 survive. "trip/a.jpg"
        // gives folder + "/trip/a.jpg"; the tests create such a sub-folder beforehand.
        const std::string path = folder + "/" + name;
        WriteFile(path, MakePhoto(spec));
        return path;
    }
};

// The window's run object.
inline BatchRun& RunOf(MainWindow& window) {
    // Looked up by class and object name like the controls; the returned reference is valid only
    // as long as the window.
    auto* run = window.findChild<BatchRun*>("batchRun");
    if (!run)
        qFatal("the main window has no batchRun");
    return *run;
}

// Presses "GO!" and lets the event loop run until the run is over (idle again); false when it is
// not over within two minutes (a halted run never is).
inline bool RunToEnd(MainWindow& window) {
    // The same call starts and stops: on a halted run it acts as "STOP!", and the wait below then
    // finds the window idle.
    window.startOrStopRun();
    // Events are handled between the checks, so timers, clicks and dialogs work during the wait.
    // Idle does not mean that the workers have finished: a test that checks for files not written
    // also waits for RunOf(window).quiet().
    return QTest::qWaitFor([&] { return window.runState() == RunState::Idle; }, 120000);
}

}  // namespace stampora::testing
