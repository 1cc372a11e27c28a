// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a user meets it: start-up, the date strip, the error box, the preview,
// the photo list and the output folder.

#include "app/application.h"
#include "app/commandline.h"
#include "settings/settings.h"
#include "app/mainwindow.h"
#include "app/widgets.h"
#include "dialogs/folderpicker.h"
#include "dialogs/guarded.h"
#include "guitest.h"
#include "program.h"
#include "../dialogs/modalhelper.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QPixmap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace stampora;
using namespace stampora::testing;

namespace {

// Throws from a slot, as a failing handler does.
class Thrower : public QObject {
    Q_OBJECT
public:
    // Must be set before fail() runs. The queued call reads it only when the event loop gets to
    // it.
    QString message;
public slots:
    // A slot, so that invokeMethod can find it by the name "fail". The throw happens inside
    // guarded(), because an exception must not travel up into Qt's event loop.
    void fail() {
        guarded([this] { throw std::runtime_error(message.toStdString()); });
    }
};

// Returns the file's whole contents in one string, zero bytes included, so it serves for JPEG
// output as well as for the settings file. A file that cannot be opened gives an empty string, not
// an exception.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// QTest runs the private slots in the order declared here. A slot ending in _data fills the table
// for the test of the same name, which then runs once per row and reads its columns with QFETCH.
// Tests that need a window build their own Program, so settings, list and temporary files do not
// carry over from one test to the next.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void startsWithDefaultsWithoutSettingsFile();
    void dateStripFollowsTheShownParts_data();
    void dateStripFollowsTheShownParts();
    void controlsStandWhereTheyBelong();
    void exitWritesTheSettings();
    void dateFallbackMenuShowsChoosesAndSaves();
    void stampEdgeMenuShowsChoosesSavesAndTheStripShowsIt();
    void keepExifItemShowsTogglesAndSaves();
    void losslessItemKeepsThePhotosOwnQuality();
    void refusedSettingsWriteIsReported();
    void errorBoxAddsFullStopByLastCharacter_data();
    void errorBoxAddsFullStopByLastCharacter();
    void previewRectangle_data();
    void previewRectangle();
    void previewShowsPhotoSizeAndDate_data();
    void previewShowsPhotoSizeAndDate();
    void previewErrorKeepsPreviousPhoto();
    void addPhotosAppendsSelectsFirstAndCounts();
    void cancelledAddStillRefreshesCount();
    void addFolderTakesEveryJpgEntryOfThatFolderOnly();
    void addEmptyFolderToEmptyListPreviewsNothing();
    void commandLinePhotosAndFoldersFillTheList();
    void commandLineOptions_data();
    void commandLineOptions();
    void removeAndClear();
    void browseSetsOutputFolderWithSeparator();
    void folderPickerOpensAtHomeAndLeavesTheWindowUsable_data();
    void folderPickerOpensAtHomeAndLeavesTheWindowUsable();
    void folderChosenDuringARunWaitsForItsEnd();
    void clientAreaUnderTheMenuBar_data();
    void clientAreaUnderTheMenuBar();
    void openPhotosDialogPreviewsTheCurrentPhoto_data();
    void openPhotosDialogPreviewsTheCurrentPhoto();
    void toolkitDialogsSpeakRussian();
    void timeShiftDialogShowsTheFirstPhotoBeforeAndAfter();
    void dateStripShowsTheShiftedDateAndItsMarker_data();
    void dateStripShowsTheShiftedDateAndItsMarker();
};

// Compares the window before and after show(). Until it is shown, the title lacks the version and
// the strip holds its placeholder word. Showing the window fills in both.
void TestMainWindow::startsWithDefaultsWithoutSettingsFile() {
    Program p;
    MainWindow& f = *p.window;
    QCOMPARE(f.windowTitle(), QString("Stampora"));
    QCOMPARE(p.ui.dateStrip->text(), QString("Дата"));
    QCOMPARE(p.ui.outputFolderEdit->text().toStdString(), StampSettings::DefaultOutDir());
    QCOMPARE(p.ui.photoCount->text(), QString("0"));

    f.show();
    QCOMPARE(f.windowTitle(), QString("Stampora v3.2"));
    // The strip shows the current clock, so only the shape of the text can be checked: two-digit
    // day and month, four-digit year, then hours and minutes.
    QVERIFY2(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")
                 .match(p.ui.dateStrip->text())
                 .hasMatch(),
             qPrintable(p.ui.dateStrip->text()));
    // The face the stamp is drawn in: fontconfig's stand-in for "MS Sans Serif".
    QCOMPARE(p.ui.dateStrip->font().family(), QString("DejaVu Sans"));
    QCOMPARE(p.ui.dateStrip->font().bold(), false);
    QCOMPARE(p.ui.dateStrip->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

// Each row pairs a settings text with a pattern for the strip, since the digits depend on when the
// test runs.
void TestMainWindow::dateStripFollowsTheShownParts_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("date and time") << "[options]\nShowDate=1\nShowTime=1\n"
                                   << "^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$";
    // The blank that joins date and time belongs to the date part and stays when the time is
    // switched off, so the pattern ends with a blank before the anchor.
    QTest::newRow("date only keeps a trailing blank") << "[options]\nShowDate=1\nShowTime=0\n"
                                                      << "^\\d\\d\\.\\d\\d\\.\\d{4} $";
    // In TimeFormat "nn" stands for minutes, so 14:22 would be shown as "14-22". The row also
    // proves that the separator comes from the format.
    QTest::newRow("time only") << "[options]\nShowDate=0\nShowTime=1\nTimeFormat=hh-nn\n"
                               << "^\\d\\d-\\d\\d$";
    QTest::newRow("neither") << "[options]\nShowDate=0\nShowTime=0\n"
                             << "^$";
}

// The strip gets its text when the window is shown, so the settings must be in place before the
// Program is built and show() must come before the check.
void TestMainWindow::dateStripFollowsTheShownParts() {
    QFETCH(QString, ini);
    QFETCH(QString, pattern);
    Program p(ini.toUtf8().constData());
    p.window->show();
    QVERIFY2(QRegularExpression(pattern).match(p.ui.dateStrip->text()).hasMatch(),
             qPrintable(p.ui.dateStrip->text()));
}

// Pins the layout to the pixel. Positions are relative to the parent widget: the browse button's x
// of 424 counts from the left edge of the output folder box, which itself stands at 344.
void TestMainWindow::controlsStandWhereTheyBelong() {
    Program p;
    MainWindow& f = *p.window;
    QCOMPARE(f.centralWidget()->size(), QSize(881, 487));
    QCOMPARE(p.ui.previewFrame->geometry(), QRect(8, 40, 417, 317));
    // The picture area is 400x300 inside its frame. The expected rectangles in
    // previewRectangle_data() are worked out for this size.
    QCOMPARE(p.ui.previewPicture->geometry(), QRect(8, 8, 400, 300));
    QCOMPARE(p.ui.photoList->geometry(), QRect(432, 40, 441, 317));
    QCOMPARE(p.ui.dateStrip->geometry(), QRect(8, 400, 233, 33));
    QCOMPARE(p.ui.outputFolderBox->geometry(), QRect(344, 384, 529, 49));
    QCOMPARE(p.ui.outputFolderEdit->geometry(), QRect(8, 20, 409, 21));
    QCOMPARE(p.ui.browseButton->geometry(), QRect(424, 20, 97, 21));
    QCOMPARE(p.ui.progressBar->geometry(), QRect(8, 16, 681, 17));
    QCOMPARE(p.ui.goStopButton->geometry(), QRect(704, 16, 145, 17));
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
    QCOMPARE(p.ui.addPhotosButton->toolTip(), QString("Добавить фото в список"));
    QCOMPARE(p.ui.clearListButton->toolTip(), QString("Очистить список фотографий"));
    QCOMPARE(p.ui.addFolderButton->toolTip(), QString("Добавить каталог"));
    QCOMPARE(p.ui.outputFolderBox->title(), QString("Каталог для сохранения:"));
    QCOMPARE(p.ui.photoCountCaption->text(), QString("Количество фото:"));
    QCOMPARE(p.ui.photoCountCaption->pos(), QPoint(752, 24));
    // Equal minimum and maximum sizes mean the user cannot resize the window, which also explains
    // the missing maximise button checked next.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));

    const QStringList menus = {"Файл", "Настройки", "Справка"};
    QStringList shown;
    for (QAction* a : f.menuBar()->actions()) shown << a->text();
    QCOMPARE(shown, menus);
    // The three menus are flattened into one list in menu order. A submenu appears once, under its
    // title, and a separator appears as an empty text, hence the "" after "Компрессия...".
    QStringList items;
    for (QMenu* m : {p.ui.fileMenu, p.ui.settingsMenu, p.ui.helpMenu})
        for (QAction* a : m->actions()) items << a->text();
    QCOMPARE(items,
             (QStringList{"Добавить фото...", "Добавить каталог...", "Выход", "Дата...", "Компрессия...", "",
                          "Если в фото нет даты съёмки", "Край даты", "Сохранять EXIF", "Без потери качества",
                          "Язык / Language", "Пропускать фото с ошибками", "Сдвиг времени...",
                          "Перейти на сайт программы...", "Написать автору...", "О программе..."}));
    QStringList fallbacks;
    for (QAction* a : p.ui.dateFallbackMenu->actions()) fallbacks << a->text();
    QCOMPARE(fallbacks,
             (QStringList{"Без даты", "Из EXIF и имени файла", "Из EXIF, имени и времени изменения файла"}));
    // Index 2 is the place right after "Дата..." and "Компрессия...". The empty text in the list
    // above could also come from an unnamed action, so the separator is checked on its own.
    QVERIFY(p.ui.settingsMenu->actions()[2]->isSeparator());
    QCOMPARE(p.ui.removeAction->text(), QString("Удалить"));
    QCOMPARE(p.ui.addPhotosDialog->windowTitle(), QString("Добавить фото..."));
    // ExistingFiles lets the user pick several photos in one go, which addPhotos() depends on.
    QCOMPARE(p.ui.addPhotosDialog->fileMode(), QFileDialog::ExistingFiles);
}

// A round trip through the settings file: a changed folder, a value that was loaded, an extra key
// and a default must all be in the saved text, and a second window must read the folder back.
void TestMainWindow::exitWritesTheSettings() {
    Program p("[options]\nCompression=77\nExtra=kept\n");
    MainWindow& f = *p.window;
    f.show();
    p.ui.outputFolderEdit->setText("/srv/stamped/");
    f.quit();  // "Выход"
    QVERIFY(!f.isVisible());
    // Saving is called directly, so the checks on the file do not rest on quit() having written
    // it.
    f.saveSettings();
    const std::string ini = ReadText(p.iniPath);
    QVERIFY2(ini.find("OutDir=/srv/stamped/") != std::string::npos, ini.c_str());
    QVERIFY(ini.find("Compression=77") != std::string::npos);
    QVERIFY(ini.find("Extra=kept") != std::string::npos);
    // DatePos was not in the starting text, so finding it shows that defaults are written out too.
    QVERIFY(ini.find("DatePos=rightbottom") != std::string::npos);

    // The second Program brings its own window, which is replaced by one that reads the first
    // Program's file. The controls must be collected again, because the old ones belonged to the
    // window that reset() has just destroyed. p stays alive meanwhile and its file with it.
    Program again;
    again.window.reset(new MainWindow(QString::fromStdString(p.iniPath), 96));
    again.ui = MainWindowControls(*again.window);
    QCOMPARE(again.ui.outputFolderEdit->text(), QString("/srv/stamped/"));
}

// Follows the fallback choice from the loaded setting through the menu and the preview to the
// saved file. After a trigger the preview is asked for again explicitly, so the info line is read
// under the new choice.
void TestMainWindow::dateFallbackMenuShowsChoosesAndSaves() {
    Program p("[options]\nDateFallback=name\n");
    MainWindow& f = *p.window;
    f.show();
    QVERIFY(p.ui.fallbackNameAction->isChecked());
    QVERIFY(!p.ui.fallbackNoneAction->isChecked() && !p.ui.fallbackMtimeAction->isChecked());
    // The photo has no EXIF block, so the name is where its shown date must come from:
    // 20230105_142233 becomes 05.01.2023 14:22.
    const std::string path = p.Photo("IMG_20230105_142233.jpg", PhotoSpec{.exif = false});
    p.ui.photoList->addItem(QString::fromStdString(path));
    p.ui.photoList->setCurrentRow(0);

    p.ui.fallbackMtimeAction->trigger();
    // The actions exclude one another: choosing one clears the one that was checked before.
    QVERIFY(p.ui.fallbackMtimeAction->isChecked() && !p.ui.fallbackNameAction->isChecked());
    QCOMPARE(f.settings().DateFallback, std::string("mtime"));
    p.ui.fallbackNoneAction->trigger();
    QCOMPARE(f.settings().DateFallback, std::string("none"));
    f.previewSelectedPhoto();
    // QTRY_COMPARE keeps the event loop turning until the text matches or time runs out, so the
    // preview need not be finished when previewSelectedPhoto() returns. With the fallback off,
    // nothing follows "Дата: ".
    QTRY_COMPARE(p.ui.infoLine->text(), QString("Высота: 48px Ширина: 64px Дата: "));
    p.ui.fallbackNameAction->trigger();
    f.previewSelectedPhoto();
    QTRY_COMPARE(p.ui.infoLine->text(),
                 QString("Высота: 48px Ширина: 64px Дата: 05.01.2023 14:22 (имя файла)"));
    // The window also keeps where the previewed date came from, in step with the "(имя файла)"
    // note on the line.
    QCOMPARE(f.dateSource(), DateSource::FileName);

    f.quit();
    f.saveSettings();
    const std::string ini = ReadText(p.iniPath);
    // "name" was triggered last, after mtime and none, so it is the value that must reach the
    // file.
    QVERIFY2(ini.find("DateFallback=name") != std::string::npos, ini.c_str());

    // A value the menu does not know shows as none and is kept as it is until a choice.
    Program unknown("[options]\nDateFallback=often\n");
    QVERIFY(unknown.ui.fallbackNoneAction->isChecked());
    QCOMPARE(unknown.window->settings().DateFallback, std::string("often"));
}

// Pure black pixels inside the date strip's frame: a yellow date's edge.
int BlackInStrip(ClickablePanel& strip) {
    // Grabbing renders the widget into an image without reading the screen. The contents rectangle
    // leaves out the frame, whose own dark pixels would otherwise be counted.
    const QImage shown = strip.grab().toImage();
    const QRect inside = strip.contentsRect();
    int black = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, so the loops
    // include them. The mask drops the alpha byte, and each comparison adds 1 for a black pixel
    // and 0 for another.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) black += (shown.pixel(x, y) & 0xFFFFFF) == 0;
    return black;
}

// Checks the edge choice in three places: the menu's check marks, the stored number (0 none, 1
// outline, 2 shadow) and the pixels the strip really draws.
void TestMainWindow::stampEdgeMenuShowsChoosesSavesAndTheStripShowsIt() {
    // 65535 is 0x00FFFF, read with red in the lowest byte: full red, full green, no blue, so
    // yellow. Yellow text brings no pure black of its own, which lets BlackInStrip() tell an edge
    // from the letters.
    Program p("[options]\nStampEdge=2\nColorDate=65535\nfont=DejaVu Sans\n");
    MainWindow& f = *p.window;
    f.show();
    f.refreshTitleAndDateStrip();

    // After the fallback submenu of "Настройки": "Край даты" with its three choices.
    const QList<QAction*> settingsItems = p.ui.settingsMenu->actions();
    // The place is found through the submenu's own action, so the test holds when items are added
    // further up. indexOf() gives -1 for a missing action, and the check below must pass before
    // the list is indexed.
    const qsizetype fallbackAt = settingsItems.indexOf(p.ui.dateFallbackMenu->menuAction());
    QVERIFY(fallbackAt >= 0 && fallbackAt + 1 < settingsItems.size());
    QCOMPARE(settingsItems[fallbackAt + 1], p.ui.stampEdgeMenu->menuAction());
    QCOMPARE(p.ui.stampEdgeMenu->title(), QString("Край даты"));
    QCOMPARE(p.ui.edgeNoneAction->text(), QString("Нет"));
    QCOMPARE(p.ui.edgeOutlineAction->text(), QString("Контур"));
    QCOMPARE(p.ui.edgeShadowAction->text(), QString("Тень"));

    QVERIFY(p.ui.edgeShadowAction->isChecked());
    QVERIFY(!p.ui.edgeNoneAction->isChecked() && !p.ui.edgeOutlineAction->isChecked());
    QCOMPARE(p.ui.dateStrip->edge(), StampEdge::Shadow);
    QVERIFY(BlackInStrip(*p.ui.dateStrip) > 0);

    p.ui.edgeNoneAction->trigger();
    // The setting and the strip change with the trigger itself; neither needs a save or a new
    // window.
    QCOMPARE(f.settings().StampEdge, 0);
    QVERIFY(p.ui.edgeNoneAction->isChecked() && !p.ui.edgeShadowAction->isChecked());
    QCOMPARE(BlackInStrip(*p.ui.dateStrip), 0);  // the yellow text alone
    p.ui.edgeOutlineAction->trigger();
    QCOMPARE(f.settings().StampEdge, 1);
    QCOMPARE(p.ui.dateStrip->edge(), StampEdge::Outline);
    QVERIFY(BlackInStrip(*p.ui.dateStrip) > 0);

    f.quit();
    f.saveSettings();
    const std::string ini = ReadText(p.iniPath);
    // The line break in the search text ties the match to the end of the value, so "StampEdge=10"
    // would not pass for 1.
    QVERIFY2(ini.find("StampEdge=1\n") != std::string::npos, ini.c_str());

    // A number the menu does not know shows as none and is kept until a choice.
    Program unknown("[options]\nStampEdge=5\n");
    QVERIFY(unknown.ui.edgeNoneAction->isChecked());
    QCOMPARE(unknown.ui.dateStrip->edge(), StampEdge::None);
    QCOMPARE(unknown.window->settings().StampEdge, 5);
}

// Runs the stamping twice, with the item on and then off, and looks for the EXIF header in the
// photos written.
void TestMainWindow::keepExifItemShowsTogglesAndSaves() {
    Program p("[options]\nKeepExif=1\n");
    MainWindow& f = *p.window;
    f.show();

    // After the "Край даты" submenu of "Настройки".
    const QList<QAction*> settingsItems = p.ui.settingsMenu->actions();
    const qsizetype edgeAt = settingsItems.indexOf(p.ui.stampEdgeMenu->menuAction());
    QVERIFY(edgeAt >= 0 && edgeAt + 1 < settingsItems.size());
    QCOMPARE(settingsItems[edgeAt + 1], p.ui.keepExifAction);
    QVERIFY(p.ui.keepExifAction->isCheckable() && p.ui.keepExifAction->isChecked());

    // Looks for the six bytes that open an EXIF block. The length is given explicitly because a
    // string built from the bare literal would stop at the first zero byte and search for "Exif"
    // alone.
    const auto exifBlockOf = [&p](const std::string& name) {
        const std::string bytes = ReadText(p.folder + "/out/" + name);
        return bytes.find(std::string("Exif\0\0", 6)) != std::string::npos;
    };
    // The folder is entered without a closing separator, yet the photos are expected inside it, at
    // out/kept.jpg.
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    p.ui.photoList->addItem(
        QString::fromStdString(p.Photo("kept.jpg", PhotoSpec{.dateTimeOriginal = "2021:03:04 05:06:07"})));
    QVERIFY(RunToEnd(f));
    QVERIFY(exifBlockOf("kept.jpg"));

    p.ui.keepExifAction->trigger();
    QVERIFY(!p.ui.keepExifAction->isChecked());
    QCOMPARE(f.settings().KeepExif, false);
    // A new file name keeps the second check from reading the photo written by the first run,
    // which still has its EXIF block.
    p.ui.photoList->addItem(
        QString::fromStdString(p.Photo("left.jpg", PhotoSpec{.dateTimeOriginal = "2021:03:04 05:06:07"})));
    QVERIFY(RunToEnd(f));
    QVERIFY(!exifBlockOf("left.jpg"));

    f.quit();
    f.saveSettings();
    const std::string ini = ReadText(p.iniPath);
    QVERIFY2(ini.find("KeepExif=0") != std::string::npos, ini.c_str());
}

// Compares quantisation tables instead of file sizes or pixels. The table fixes how coarsely a
// JPEG was encoded, so an equal table shows the photo's quality was kept, and a different one that
// it was encoded anew.
void TestMainWindow::losslessItemKeepsThePhotosOwnQuality() {
    Program p("[options]\nLossless=1\nCompression=30\n");
    MainWindow& f = *p.window;
    f.show();

    // After "Сохранять EXIF"; while it is on, the quality is the photo's own.
    const QList<QAction*> settingsItems = p.ui.settingsMenu->actions();
    const qsizetype keepAt = settingsItems.indexOf(p.ui.keepExifAction);
    QVERIFY(keepAt >= 0 && keepAt + 1 < settingsItems.size());
    QCOMPARE(settingsItems[keepAt + 1], p.ui.losslessAction);
    QCOMPARE(p.ui.losslessAction->text(), QStringLiteral("Без потери качества"));
    QVERIFY(p.ui.losslessAction->isCheckable() && p.ui.losslessAction->isChecked());
    // The quality setting has no effect while the photo's own quality is kept, so its menu item is
    // disabled. It comes back once the lossless item is switched off.
    QVERIFY(!p.ui.qualityAction->isEnabled());

    // The first quantisation table (DQT segment) of a file.
    const auto quantisation = [](const std::string& bytes) {
        // FF DB is the marker of a table segment. The 69 bytes are 2 for the marker, 2 for the
        // length, 1 for precision and table number, and 64 values of one byte. Without a marker
        // the result is empty.
        const std::size_t at = bytes.find("\xFF\xDB");
        return at == std::string::npos ? std::string() : bytes.substr(at, 69);
    };
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    // Orientation 6 marks a photo stored on its side, so the tables are compared for a photo that
    // is not stored upright.
    const std::string photo = p.Photo("own.jpg", PhotoSpec{.width = 200, .height = 150, .orientation = 6});
    p.ui.photoList->addItem(QString::fromStdString(photo));
    QVERIFY(RunToEnd(f));
    const std::string kept = ReadText(p.folder + "/out/own.jpg");
    // Must come before the comparison: a missing or unreadable file gives an empty table, and two
    // empty tables would compare equal.
    QVERIFY(!quantisation(kept).empty());
    QCOMPARE(quantisation(kept), quantisation(ReadText(photo)));

    p.ui.losslessAction->trigger();
    QVERIFY(!p.ui.losslessAction->isChecked());
    QVERIFY(p.ui.qualityAction->isEnabled());
    QCOMPARE(f.settings().Lossless, false);
    p.ui.photoList->addItem(
        QString::fromStdString(p.Photo("anew.jpg", PhotoSpec{.width = 200, .height = 150})));
    QVERIFY(RunToEnd(f));
    // With lossless off, the saved Compression of 30 applies again, so the table must no longer
    // match the one in the source photo.
    QVERIFY(quantisation(ReadText(p.folder + "/out/anew.jpg")) != quantisation(ReadText(photo)));

    f.quit();
    f.saveSettings();
    const std::string ini = ReadText(p.iniPath);
    QVERIFY2(ini.find("Lossless=0") != std::string::npos, ini.c_str());
}

// Forces a failed write and checks that saveSettings() throws with the full path in the message,
// so that the user can see which file was refused.
void TestMainWindow::refusedSettingsWriteIsReported() {
    Program p;
    std::filesystem::create_directory(p.iniPath);  // date.ini is a folder: no write can succeed
    try {
        p.window->saveSettings();
        // Reached only when nothing was thrown. Without it, a save that failed silently would let
        // the test pass.
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), QString::fromStdString("Unable to write to " + p.iniPath));
    }
}

// The rows fit one rule on the last character's code: a full stop is added when it lies above that
// of "." (0x2E). Digits, letters, ":" (0x3A) and "?" (0x3F) get one. Blank (0x20), "!" (0x21), the
// quote (0x22), ")" (0x29) and "." itself do not.
void TestMainWindow::errorBoxAddsFullStopByLastCharacter_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "JPEG error #53"
                            << "JPEG error #53.";
    QTest::newRow("digit") << "error 9"
                           << "error 9.";
    // Looks odd but is the expected text: a question mark has a higher code than the full stop, so
    // one is added after it.
    QTest::newRow("question mark") << "why?"
                                   << "why?.";
    QTest::newRow("colon") << "reason:"
                           << "reason:.";
    QTest::newRow("full stop") << "done."
                               << "done.";
    QTest::newRow("exclamation") << "stop!"
                                 << "stop!";
    QTest::newRow("parenthesis") << "(x)"
                                 << "(x)";
    QTest::newRow("blank") << "trailing "
                           << "trailing ";
    QTest::newRow("quote") << "Cannot open file \"a\""
                           << "Cannot open file \"a\"";
}

// Sends the message the whole way: thrown in a slot, caught by guarded(), shown in the error box,
// and read back by the catcher.
void TestMainWindow::errorBoxAddsFullStopByLastCharacter() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    Thrower thrower;
    thrower.message = message;
    // The catcher has to exist before the box can open, so it is created ahead of the queued call.
    ErrorBoxCatcher box;
    // Queued, so that fail() runs from the event loop while QTRY_VERIFY is already waiting. A
    // direct call would run the handler here, before anything watched for the box.
    QMetaObject::invokeMethod(&thrower, "fail", Qt::QueuedConnection);
    QTRY_VERIFY(box.Shown());
    QCOMPARE(box.Text(), shown);
    QCOMPARE(box.Title(), QString("Stampora"));
    QCOMPARE(box.Icon(), QMessageBox::Critical);
}

// Expected places of a picture in the 400x300 area. A larger picture is shrunk in proportion until
// it fits, a smaller one keeps its size, and the result is centred. Sizes and offsets are whole
// numbers with the fraction dropped.
void TestMainWindow::previewRectangle_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("shown");
    QTest::newRow("4000x3000 fills") << QSize(4000, 3000) << QRect(0, 0, 400, 300);
    // Height 300 gives a width of 3000 * 300 / 4000 = 225. The left margin is (400 - 225) / 2 =
    // 87.5, cut to 87.
    QTest::newRow("3000x4000") << QSize(3000, 4000) << QRect(87, 0, 225, 300);
    QTest::newRow("4000x1000") << QSize(4000, 1000) << QRect(0, 100, 400, 100);
    QTest::newRow("1000x1000") << QSize(1000, 1000) << QRect(50, 0, 300, 300);
    // Fits as it is, so it is only centred: (400 - 200) / 2 = 100 and (300 - 100) / 2 = 100.
    QTest::newRow("200x100 unscaled") << QSize(200, 100) << QRect(100, 100, 200, 100);
    // One pixel too wide is enough to scale: 300 * 400 / 401 = 299.25 gives 299 rows, and the
    // spare row's half is cut to a top margin of 0.
    QTest::newRow("401x300") << QSize(401, 300) << QRect(0, 0, 400, 299);
    // 301 * 400 / 500 = 240.8 is cut to 240, not rounded to 241, and the top margin is (300 - 240)
    // / 2 = 30.
    QTest::newRow("500x301 wide, height decides") << QSize(500, 301) << QRect(0, 30, 400, 240);
    // The width alone would fit, but the height must shrink to 300: 390 * 300 / 1200 = 97.5, cut
    // to 97, with a left margin of 151.5 cut to 151.
    QTest::newRow("390x1200 tall") << QSize(390, 1200) << QRect(151, 0, 97, 300);
}

// previewRect() is static and depends only on the two numbers, so no window is needed.
void TestMainWindow::previewRectangle() {
    QFETCH(QSize, picture);
    QFETCH(QRect, shown);
    QCOMPARE(PictureBox::previewRect(picture.width(), picture.height()), shown);
}

// Here date is the EXIF shooting date as stored, shown the picture size after turning it upright,
// and name the file name, which matters only where the fallback may read a date from it. An empty
// ini or name selects the default in the test below.
void TestMainWindow::previewShowsPhotoSizeAndDate_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("exif");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QString>("name");
    QTest::newRow("dated") << "1990:06:17 17:17:05" << 0 << true << ""
                           << "Высота: 48px Ширина: 64px Дата: 17.06.1990 17:17" << QSize(64, 48)
                           << QString();
    QTest::newRow("no EXIF block") << "" << 0 << false << ""
                                   << "Высота: 48px Ширина: 64px Дата: " << QSize(64, 48) << QString();
    QTest::newRow("EXIF without date") << "" << 0 << true << ""
                                       << "Высота: 48px Ширина: 64px Дата: " << QSize(64, 48) << QString();
    // The fixed date set in the options is left out of the preview: the line still gives the
    // photo's own 1990 date, not 01.01.2000.
    QTest::newRow("fixed date does not change the preview")
        << "1990:06:17 17:17:05" << 0 << true << "[options]\nuseOtherDate=1\nOtherDate=01.01.2000\n"
        << "Высота: 48px Ширина: 64px Дата: 17.06.1990 17:17" << QSize(64, 48) << QString();
    // The line obeys ShowDate and ShowTime as the date strip does, so a dated photo can still have
    // an empty date here.
    QTest::newRow("no date, no time")
        << "1990:06:17 17:17:05" << 0 << true << "[options]\nShowDate=0\nShowTime=0\n"
        << "Высота: 48px Ширина: 64px Дата: " << QSize(64, 48) << QString();
    // Orientation 6 is a quarter turn, so the stored 64x48 is reported and drawn as 48 wide and 64
    // high.
    QTest::newRow("turned right is shown upright")
        << "2001:02:03 04:05:06" << 6 << true << ""
        << "Высота: 64px Ширина: 48px Дата: 03.02.2001 04:05" << QSize(48, 64) << QString();
    // Orientation 3 is a half turn, which leaves width and height as they were.
    QTest::newRow("upside down keeps its size")
        << "2001:02:03 04:05:06" << 3 << true << ""
        << "Высота: 48px Ширина: 64px Дата: 03.02.2001 04:05" << QSize(64, 48) << QString();
    // Some cameras write zeros when their clock was not set. The line treats such a date as
    // missing.
    QTest::newRow("unset clock") << "0000:00:00 00:00:00" << 0 << true << ""
                                 << "Высота: 48px Ширина: 64px Дата: " << QSize(64, 48) << QString();
    QTest::newRow("unset clock, date from the name")
        << "0000:00:00 00:00:00" << 0 << true << "[options]\nDateFallback=name\n"
        << "Высота: 48px Ширина: 64px Дата: 05.01.2023 14:22 (имя файла)" << QSize(64, 48)
        << "IMG_20230105_142233.jpg";
    // The name holds a day but no time, so the time is left off instead of being shown as 00:00.
    // With "mtime" chosen the name is still tried first: the file on disk has a modification time,
    // yet the note says "имя файла".
    QTest::newRow("day alone from the name") << "" << 0 << false << "[options]\nDateFallback=mtime\n"
                                             << "Высота: 48px Ширина: 64px Дата: 05.01.2023 (имя файла)"
                                             << QSize(64, 48) << "IMG-20230105-WA0001.jpg";
    // A usable shooting date wins over the name, and no source note follows it.
    QTest::newRow("the shooting date before the name")
        << "1990:06:17 17:17:05" << 0 << true << "[options]\nDateFallback=name\n"
        << "Высота: 48px Ширина: 64px Дата: 17.06.1990 17:17" << QSize(64, 48) << "IMG_20230105_142233.jpg";
    // Two settings that could replace a missing date are on together. The preview takes the
    // fallback and ignores the fixed date.
    QTest::newRow("fallback in the preview, fixed date not")
        << "" << 0 << true << "[options]\nuseOtherDate=1\nOtherDate=01.01.2000\nDateFallback=name\n"
        << "Высота: 48px Ширина: 64px Дата: 05.01.2023 14:22 (имя файла)" << QSize(64, 48)
        << "IMG_20230105_142233.jpg";
}

void TestMainWindow::previewShowsPhotoSizeAndDate() {
    QFETCH(QString, date);
    QFETCH(int, orientation);
    QFETCH(bool, exif);
    QFETCH(QString, ini);
    QFETCH(QString, line);
    QFETCH(QSize, shown);
    QFETCH(QString, name);
    // A null pointer stands for no settings text at all. The temporary byte array lives until the
    // end of this statement, long enough for the constructor to read it.
    Program p(ini.isEmpty() ? nullptr : ini.toUtf8().constData());
    p.window->show();
    PhotoSpec spec;
    spec.dateTimeOriginal = date.toStdString();
    spec.orientation = orientation;
    spec.exif = exif;
    const std::string path = p.Photo(name.isEmpty() ? "a.jpg" : name.toStdString(), spec);
    p.ui.photoList->addItem(QString::fromStdString(path));
    // Adding an item does not select it, and previewSelectedPhoto() does nothing without a
    // selected entry.
    p.ui.photoList->setCurrentRow(0);
    p.window->previewSelectedPhoto();
    QTRY_COMPARE(p.ui.infoLine->text(), line);
    QCOMPARE(p.ui.previewPicture->picture().size(), shown);
    QCOMPARE(p.window->windowTitle(), QString("Stampora v3.2"));
}

// A photo that fails to decode must leave the earlier preview in place, so the picture and the
// info line still belong together after the error.
void TestMainWindow::previewErrorKeepsPreviousPhoto() {
    Program p;
    p.window->show();
    const std::string good =
        p.Photo("good.jpg", PhotoSpec{.width = 40, .height = 30, .dateTimeOriginal = "2010:10:10 10:10:10"});
    const std::string bad = p.folder + "/bad.jpg";
    // The bytes of a PNG signature under a .jpg name. The name gets it into the list, and the
    // decoder then refuses the contents.
    WriteFile(bad, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0});
    p.ui.photoList->addItem(QString::fromStdString(good));
    p.ui.photoList->addItem(QString::fromStdString(bad));
    p.ui.photoList->setCurrentRow(0);
    p.window->previewSelectedPhoto();
    QTRY_COMPARE(p.ui.previewPicture->picture().size(), QSize(40, 30));
    // Kept to compare with after the failure and again after the call with no selection.
    const QString before = p.ui.infoLine->text();

    p.ui.photoList->setCurrentRow(1);
    ErrorBoxCatcher box;
    // Called through the event loop, so the exception is turned into an error box there instead of
    // leaving this test function.
    QMetaObject::invokeMethod(p.window.get(), "previewSelectedPhoto", Qt::QueuedConnection);
    QTRY_VERIFY(box.Shown());
    // The decoder's message ends in a digit, so the error box has added the full stop, as the
    // table for the error box shows.
    QCOMPARE(box.Text(), QString("JPEG error #53."));
    QCOMPARE(p.ui.infoLine->text(), before);
    QCOMPARE(p.ui.previewPicture->picture().size(), QSize(40, 30));

    // Nothing selected: nothing happens.
    p.ui.photoList->clearSelection();
    p.ui.photoList->setCurrentRow(-1);
    p.window->previewSelectedPhoto();
    QCOMPARE(p.ui.infoLine->text(), before);
}

// Checks what an add does around the list itself: entry order, selection, count, preview, the
// progress window and the scroll width.
void TestMainWindow::addPhotosAppendsSelectsFirstAndCounts() {
    Program p;
    p.window->show();
    const QString first = QString::fromStdString(p.Photo("first.jpg", PhotoSpec{.width = 30, .height = 20}));
    const QString second = QString::fromStdString(p.Photo("second-with-a-longer-name.jpg"));
    p.ui.photoList->addItem(first);  // already in the list

    // Must be set up before addPhotos(), which does not return until its modal dialog is closed.
    ModalAnswerer answer([&](QWidget* w) { AnswerOpenDialog(w, {first, second}); });
    p.window->addPhotos();
    QVERIFY(answer.Answered());
    QCOMPARE(p.ui.photoList->count(), 3);
    QCOMPARE(p.ui.photoList->item(1)->text(), first);  // the same file twice gives two entries
    QCOMPARE(p.ui.photoList->item(2)->text(), second);
    QCOMPARE(p.ui.photoList->currentRow(), 0);  // the list's first entry, not the first new one
    QCOMPARE(p.ui.photoCount->text(), QString("3"));
    QTRY_COMPARE(p.ui.previewPicture->picture().size(), QSize(30, 20));
    QVERIFY(!p.waitWindow->isVisible());
    // The progress window keeps its last title after it is hidden. It counts the files of this
    // add, so it ends at 2/2 although the list holds three entries.
    QCOMPARE(p.waitWindow->windowTitle(), QString("Подождите... 2/2"));
    QCOMPARE(p.waitWindow->findChild<QProgressBar*>("progressBar")->value(), 2);
    // The scroll width is that of the widest entry in the list's font plus 2 pixels. The second
    // path is the longer one by far, so it sets the width.
    const int widest = QFontMetrics(p.ui.photoList->font()).horizontalAdvance(second);
    QCOMPARE(p.ui.photoList->horizontalExtent(), widest + 2);
}

// Both kinds of add are cancelled. The entries were put in behind the window's back, so the count
// can only become right if a cancelled add refreshes it too.
void TestMainWindow::cancelledAddStillRefreshesCount() {
    Program p;
    p.window->show();
    p.ui.photoList->addItem("/x/one.jpg");
    p.ui.photoList->addItem("/x/two.jpg");
    {
        // An empty choice cancels the dialog. The inner block ends the answerer's life before the
        // folder picker opens.
        ModalAnswerer cancel([](QWidget* w) { AnswerOpenDialog(w, {}); });
        p.window->addPhotos();
    }
    QCOMPARE(p.ui.photoCount->text(), QString("2"));
    // Overwrites the label, so that a "2" afterwards can come only from the cancelled folder
    // choice and not from the step before.
    p.ui.photoCount->setText("?");
    p.window->addFolder();
    // A null path cancels. The picker does not block: addFolder() has returned by now and the
    // picker is answered afterwards.
    AnswerFolderPicker(*p.ui.folderPicker, QString());
    QCOMPARE(p.ui.photoList->count(), 2);
    QCOMPARE(p.ui.photoCount->text(), QString("2"));
    QCOMPARE(p.ui.folderPicker->title(), QString("Добавить каталог"));
}

void TestMainWindow::addFolderTakesEveryJpgEntryOfThatFolderOnly() {
    Program p;
    p.window->show();
    const std::string dir = p.folder + "/photos";
    std::filesystem::create_directories(dir + "/nested");
    std::filesystem::create_directories(dir + "/album.jpg");  // a matching sub-folder is taken too
    // Only .jpg in either letter case counts, so c.jpeg and d.png stay out. The hidden file is
    // taken, and nested/e.jpg is not, because sub-folders are not entered.
    for (const char* name : {"a.jpg", "B.JPG", ".hidden.jpg", "c.jpeg", "d.png", "nested/e.jpg"})
        WriteFile(dir + "/" + name, MakePhoto({}));

    // The first entry is the sub-folder or a photo, depending on the file system's order;
    // a folder entry fails in the preview, which the error box reports.
    ErrorBoxCatcher maybeError;
    p.window->addFolder();
    AnswerFolderPicker(*p.ui.folderPicker, QString::fromStdString(dir));
    QStringList entries;
    for (int i = 0; i < p.ui.photoList->count(); ++i) entries << p.ui.photoList->item(i)->text();
    // A folder is read in whatever order the file system gives, so the entries are sorted before
    // comparing. The sort goes by character code, which puts "." before capitals and capitals
    // before small letters.
    entries.sort();
    const QString d = QString::fromStdString(dir);
    QCOMPARE(entries, (QStringList{d + "/.hidden.jpg", d + "/B.JPG", d + "/a.jpg", d + "/album.jpg"}));
    QCOMPARE(p.waitWindow->windowTitle(), QString("Подождите... 4/4"));
    QCOMPARE(p.ui.photoList->currentRow(), 0);
}

// With nothing to select, the current row stays at -1 and no preview is tried, so no error box
// appears.
void TestMainWindow::addEmptyFolderToEmptyListPreviewsNothing() {
    Program p;
    p.window->show();
    const std::string dir = p.folder + "/empty";
    std::filesystem::create_directories(dir);
    p.window->addFolder();
    AnswerFolderPicker(*p.ui.folderPicker, QString::fromStdString(dir));
    QCOMPARE(p.ui.photoList->count(), 0);
    QCOMPARE(p.ui.photoList->currentRow(), -1);
    // The same sum as for a filled list: a widest entry of 0 plus 2 pixels.
    QCOMPARE(p.ui.photoList->horizontalExtent(), 2);
    QCOMPARE(p.ui.photoCount->text(), QString("0"));
    QVERIFY(p.ui.previewPicture->isEmpty());
}

// `stampora PHOTO|FOLDER...` from a working folder: relative paths become full paths, a photo
// is added as "Добавить фото" adds it and a folder's photos as "Добавить каталог" adds them.
void TestMainWindow::commandLinePhotosAndFoldersFillTheList() {
    Program p;
    p.window->show();
    std::filesystem::create_directories(p.folder + "/photos");
    for (const char* name : {"photos/a.jpg", "photos/B.JPG", "photos/c.png", "first.jpg", "-last.jpg"})
        p.Photo(name);
    // The working folder belongs to the whole process. It is put back right after parsing and
    // before the checks, since a failed check returns early and would leave later tests in the
    // wrong folder.
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::current_path(p.folder + "/photos");
    // "--" ends the options, so "-last.jpg" counts as a path in spite of its dash. The two paths
    // before it do exist as seen from photos/, so the error can only concern the last one.
    const WindowCommandLine line = ParseWindowCommandLine({"../first.jpg", "../photos/", "--", "-last.jpg"});
    std::filesystem::current_path(working);
    QCOMPARE(line.action, WindowCommandLine::Action::UsageError);  // -last.jpg is not in photos/
    QCOMPARE(QString::fromStdString(line.error), QString("no photo or folder '-last.jpg'"));

    std::filesystem::current_path(p.folder);
    const WindowCommandLine good = ParseWindowCommandLine({"first.jpg", "./photos/", "--", "-last.jpg"});
    std::filesystem::current_path(working);
    QCOMPARE(good.action, WindowCommandLine::Action::Open);
    QStringList paths;
    for (const std::string& path : good.paths) paths << QString::fromStdString(path);
    // The working folder has been put back by now, so this works only because the parser returned
    // full paths.
    p.window->addPaths(paths);

    QStringList entries;
    for (int i = 0; i < p.ui.photoList->count(); ++i) entries << p.ui.photoList->item(i)->text();
    const QString d = QString::fromStdString(p.folder);
    QCOMPARE(entries.size(), 4);
    // The order of the arguments is kept: the single photo, the folder's photos, the last photo.
    // Only the two middle entries are sorted, because their order comes from the file system.
    QCOMPARE(entries.first(), d + "/first.jpg");
    QCOMPARE(entries.last(), d + "/-last.jpg");
    QStringList fromFolder = entries.mid(1, 2);
    fromFolder.sort();
    QCOMPARE(fromFolder, (QStringList{d + "/photos/B.JPG", d + "/photos/a.jpg"}));
    QCOMPARE(p.ui.photoCount->text(), QString("4"));
    QCOMPARE(p.ui.photoList->currentRow(), 0);
    QTRY_VERIFY2(p.ui.infoLine->text().startsWith("Высота: "), qPrintable(p.ui.infoLine->text()));
}

void TestMainWindow::commandLineOptions_data() {
    QTest::addColumn<QStringList>("args");
    // The enum travels as an int, which QTest can store, compare and print without extra
    // declarations.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("settings");  // relative to the working folder
    QTest::addColumn<bool>("quit");
    using A = WindowCommandLine::Action;
    // Fills in the columns that most rows leave empty, so a row states just what differs from a
    // plain start.
    const auto row = [](const char* name, QStringList args, A action, QString error = {},
                        QString settings = {}, bool quit = false) {
        QTest::newRow(name) << args << static_cast<int>(action) << error << settings << quit;
    };
    row("nothing", {}, A::Open);
    row("help", {"--help"}, A::Help);
    // Help is found even after a path that would be an error by itself, so a wrong command line
    // can still show the usage.
    row("help wins over a missing photo", {"missing.jpg", "-h"}, A::Help);
    // The unknown option after --version is not reported.
    row("version", {"--version", "--bogus"}, A::Version);
    row("unknown option", {"--bogus"}, A::UsageError, "unknown option '--bogus'");
    row("Qt's own option", {"-platform", "xcb"}, A::UsageError, "unknown option '-platform'");
    row("settings without a file", {"--settings"}, A::UsageError, "option '--settings' needs a file name");
    // An attached but empty value is treated like a missing one, with the same message.
    row("settings empty", {"--settings="}, A::UsageError, "option '--settings' needs a file name");
    row("missing photo", {"missing.jpg"}, A::UsageError, "no photo or folder 'missing.jpg'");
    // No such file is created here: the parser makes the name a full path without asking that the
    // file exist. A photo path, by contrast, has to exist.
    row("settings", {"--settings", "my.ini"}, A::Open, {}, "my.ini");
    row("settings attached", {"--settings=conf/my.ini"}, A::Open, {}, "conf/my.ini");
    row("quit after start", {"--quit-after-start"}, A::Open, {}, {}, true);
}

// Parses the arguments alone, with no window and no files, and compares each field of the result.
void TestMainWindow::commandLineOptions() {
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QString, error);
    QFETCH(QString, settings);
    QFETCH(bool, quit);
    std::vector<std::string> arguments;
    for (const QString& arg : args) arguments.push_back(arg.toStdString());
    const WindowCommandLine line = ParseWindowCommandLine(arguments);
    QCOMPARE(static_cast<int>(line.action), action);
    QCOMPARE(QString::fromStdString(line.error), error);
    QCOMPARE(line.quitAfterStart, quit);
    // An unset settingsFile is how the parser says that no file was named. It is checked before
    // the value is read below.
    if (settings.isEmpty()) {
        QVERIFY(!line.settingsFile);
    } else {
        QVERIFY(line.settingsFile);
        QCOMPARE(QString::fromStdString(*line.settingsFile),
                 QString::fromStdString((std::filesystem::current_path() / settings.toStdString()).string()));
    }
}

// The paths do not exist on disk. Removing and clearing work on the list's text alone, so no files
// are needed.
void TestMainWindow::removeAndClear() {
    Program p;
    p.window->show();
    for (const char* e : {"/p/one.jpg", "/p/two-is-the-widest-entry.jpg", "/p/three.jpg"})
        p.ui.photoList->addItem(e);
    // A width that no computation would give by chance, so the later checks can tell "left alone"
    // (300) from "worked out again" and from "reset" (0).
    p.ui.photoList->setHorizontalExtent(300);

    p.window->removeSelectedPhoto();  // nothing selected: nothing happens
    QCOMPARE(p.ui.photoList->count(), 3);

    p.ui.photoList->setCurrentRow(1);
    p.window->removeSelectedPhoto();
    QCOMPARE(p.ui.photoList->count(), 2);
    // The middle entry is gone and the third has moved up to row 1.
    QCOMPARE(p.ui.photoList->item(1)->text(), QString("/p/three.jpg"));
    QCOMPARE(p.ui.photoCount->text(), QString("2"));
    QCOMPARE(p.ui.photoList->horizontalExtent(), 300);  // the extent stays
    p.window->removeSelectedPhoto();                    // no entry is selected after a removal
    QCOMPARE(p.ui.photoList->count(), 2);

    p.window->clearList();
    QCOMPARE(p.ui.photoList->count(), 0);
    QCOMPARE(p.ui.photoList->horizontalExtent(), 0);
    QCOMPARE(p.ui.photoCount->text(), QString("0"));
}

// The chosen folder gets exactly one closing separator, and a cancelled choice leaves the field as
// it was.
void TestMainWindow::browseSetsOutputFolderWithSeparator() {
    Program p;
    p.window->show();
    const std::string dir = p.folder + "/out";
    std::filesystem::create_directories(dir);
    p.window->chooseOutputFolder();
    AnswerFolderPicker(*p.ui.folderPicker, QString::fromStdString(dir));
    QCOMPARE(p.ui.outputFolderEdit->text(), QString::fromStdString(dir + "/"));
    QCOMPARE(p.ui.folderPicker->title(), QString("Каталог для сохранения"));

    p.ui.outputFolderEdit->setText("typed by hand");
    p.window->chooseOutputFolder();
    // Cancelling must not touch text typed by hand, even though it names no existing folder.
    AnswerFolderPicker(*p.ui.folderPicker, QString());
    QCOMPARE(p.ui.outputFolderEdit->text(), QString("typed by hand"));

    p.window->chooseOutputFolder();
    // The root already ends in a separator, so it must not become "//".
    AnswerFolderPicker(*p.ui.folderPicker, "/");
    QCOMPARE(p.ui.outputFolderEdit->text(), QString("/"));
}

// The commands are given by name because both rows run the same test, which calls the slot through
// invokeMethod.
void TestMainWindow::folderPickerOpensAtHomeAndLeavesTheWindowUsable_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("browse for the output folder") << "chooseOutputFolder";
    QTest::newRow("add a folder") << "addFolder";
}

// The folder picker is a window beside the main one, not a modal dialog. The test shows this by
// using the main window while the picker is open.
void TestMainWindow::folderPickerOpensAtHomeAndLeavesTheWindowUsable() {
    QFETCH(QString, command);
    Program p;
    MainWindow& f = *p.window;
    f.show();
    // The click below goes to a real button, so the window must be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    p.ui.photoList->addItem("/p/one.jpg");
    p.ui.outputFolderEdit->setText(
        QString::fromStdString(p.folder));  // the picker ignores what the field holds
    QVERIFY(QMetaObject::invokeMethod(&f, command.toLatin1().constData()));

    QFileDialog* picker = OpenFolderPicker(*p.ui.folderPicker);
    QVERIFY(picker);
    // Home, although the output folder field names another existing folder.
    QCOMPARE(QDir(picker->directory()).absolutePath(), QDir::homePath());
    // Depending on the dialog, the starting folder may itself count as selected. Anything else
    // would mean a folder was preselected.
    QVERIFY(picker->selectedFiles().isEmpty() || picker->selectedFiles().first() == QDir::homePath());
    QCOMPARE(picker->windowModality(), Qt::NonModal);
    // One modal widget anywhere in the application would be enough to keep the click below from
    // reaching the main window.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // The main window takes input while the picker is open: a click clears the list.
    QTest::mouseClick(p.ui.clearListButton, Qt::LeftButton);
    QCOMPARE(p.ui.photoList->count(), 0);
    QCOMPARE(p.ui.photoCount->text(), QString("0"));
    QVERIFY(picker->isVisible());

    picker->reject();
    // A closed picker leaves the list of open ones at once, without another turn of the event
    // loop.
    QVERIFY(p.ui.folderPicker->openPickers().isEmpty());
}

// The output folder is fixed when a run starts. A new choice made meanwhile is held back and
// reaches the field once the run is over.
void TestMainWindow::folderChosenDuringARunWaitsForItsEnd() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    for (const char* name : {"r1.jpg", "r2.jpg"})
        p.ui.photoList->addItem(QString::fromStdString(p.Photo(name)));
    // Only the second folder is created here. The first does not exist yet, so the run has to make
    // it.
    const std::string first = p.folder + "/first";
    const std::string later = p.folder + "/later";
    std::filesystem::create_directories(later);
    p.ui.outputFolderEdit->setText(QString::fromStdString(first + "/"));
    f.chooseOutputFolder();
    // Chosen while the run goes on: both photos are still written where the run began.
    QTimer::singleShot(0, &f, [&] { AnswerFolderPicker(*p.ui.folderPicker, QString::fromStdString(later)); });
    // The timer set above fires on the first turn of the event loop, which happens inside this
    // call, so the folder is chosen while the run is under way.
    QVERIFY(RunToEnd(f));
    QVERIFY(std::filesystem::exists(first + "/r1.jpg"));
    QVERIFY(std::filesystem::exists(first + "/r2.jpg"));
    QCOMPARE(p.ui.outputFolderEdit->text(), QString::fromStdString(later + "/"));
    QVERIFY(p.ui.outputFolderBox->isEnabled());
}

void TestMainWindow::clientAreaUnderTheMenuBar_data() {
    QTest::addColumn<int>("menuPointSize");
    QTest::newRow("the window's own font") << 0;
    QTest::newRow("a taller menu bar") << 20;
}

// The client area must stay 881x487 whatever the height of the menu bar, so the window grows by
// the bar's height. With a bar of 24 pixels the window would be 881x511.
void TestMainWindow::clientAreaUnderTheMenuBar() {
    QFETCH(int, menuPointSize);
    Program p;
    MainWindow& f = *p.window;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    if (menuPointSize > 0) {
        QFont font = f.menuBar()->font();
        font.setPointSize(menuPointSize);
        f.menuBar()->setFont(font);
        // A new font reaches the layout through posted events that may post further ones, so a few
        // rounds are given for the sizes to settle.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    const int bar = f.menuBar()->height();
    QVERIFY(bar > 0);
    QCOMPARE(f.menuBar()->geometry(), QRect(0, 0, 881, bar));
    QCOMPARE(f.centralWidget()->geometry(), QRect(0, bar, 881, 487));
    QCOMPARE(f.size(), QSize(881, bar + 487));
    // After the bar has grown, the fixed size must have moved with it; otherwise the window would
    // be resizable or cut off.
    QCOMPARE(f.minimumSize(), f.maximumSize());
}

// The pane holds at most 160x120. Larger photos are shrunk in proportion, smaller ones are not
// enlarged, and orientation is applied first. An invalid size in the first column asks for a
// broken file.
void TestMainWindow::openPhotosDialogPreviewsTheCurrentPhoto_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("large landscape fills the pane") << QSize(640, 480) << 0 << QSize(160, 120);
    QTest::newRow("wide panorama") << QSize(800, 200) << 0 << QSize(160, 40);
    // Upright, the photo is 480x640. Height 120 then gives a width of 480 * 120 / 640 = 90.
    QTest::newRow("large, turned right, shown upright") << QSize(640, 480) << 6 << QSize(90, 120);
    QTest::newRow("small keeps its size") << QSize(64, 48) << 0 << QSize(64, 48);
    QTest::newRow("small, turned left, shown upright") << QSize(64, 48) << 8 << QSize(48, 64);
    QTest::newRow("not a picture: the pane is empty") << QSize() << 0 << QSize();
}

// Drives the preview pane inside the open-photos dialog by sending the signal the dialog gives
// when the user moves to another file.
void TestMainWindow::openPhotosDialogPreviewsTheCurrentPhoto() {
    QFETCH(QSize, stored);
    QFETCH(int, orientation);
    QFETCH(QSize, shown);
    Program p;
    MainWindow& f = *p.window;
    f.show();
    QString path = QString::fromStdString(p.folder + "/broken.jpg");
    if (stored.isValid()) {
        path = QString::fromStdString(p.Photo("photo.jpg", PhotoSpec{.width = stored.width(),
                                                                     .height = stored.height(),
                                                                     .dateTimeOriginal = "",
                                                                     .orientation = orientation}));
    } else {
        // Begins with the JPEG start marker but has no picture behind it, so the loader gets past
        // the first bytes and must still fail cleanly to an empty pane.
        WriteFile(path.toStdString(), {0xFF, 0xD8, 'n', 'o', 't'});
    }

    bool answered = false;
    ModalAnswerer answer([&](QWidget* w) {
        answered = true;
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // A failed QVERIFY returns from this lambda only. Without the guard the dialog would stay
        // open and addPhotos() would not return. It works on w, so it also covers a failed cast.
        const auto close = qScopeGuard([w] { static_cast<QDialog*>(w)->reject(); });
        QVERIFY(dialog);
        auto* pane = dialog->findChild<QLabel*>("PhotoPreview");
        QVERIFY(pane);
        QVERIFY(pane->isVisible());
        // Beside the folders and the file list, on their right.
        auto* files = dialog->findChild<QWidget*>("splitter");
        QVERIFY(files);
        // Both corners are converted to the dialog's coordinates, as the two widgets may have
        // different parents. The pane's left edge must not lie left of the list's right edge.
        QVERIFY(pane->mapTo(dialog, QPoint(0, 0)).x() >= files->mapTo(dialog, QPoint(files->width(), 0)).x());

        pane->setPixmap(QPixmap(8, 8));  // what an earlier photo left there
        emit dialog->currentChanged(path);
        // A null pixmap reports 0x0, while a default QSize is -1x-1. The null case is mapped to
        // QSize() so it can equal the table's empty row.
        QCOMPARE(pane->pixmap().isNull() ? QSize() : pane->pixmap().size(), shown);
    });
    f.addPhotos();
    // Shows only that the dialog came up. Failures inside the lambda have already been recorded by
    // QTest.
    QVERIFY(answered);
}

// These texts come from Qt itself, not from the program's own strings, so they are Russian only
// when Qt's translation is loaded.
void TestMainWindow::toolkitDialogsSpeakRussian() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    // The open-photos dialog's own buttons and labels.
    ModalAnswerer answer([](QWidget* w) {
        const auto close = qScopeGuard([w] { static_cast<QDialog*>(w)->reject(); });
        QStringList texts;
        for (QPushButton* b : w->findChildren<QPushButton*>()) texts << b->text();
        for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
        // The texts found are joined for the failure message, which then shows what language or
        // wording came up instead.
        QVERIFY2(texts.contains("Отмена"), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains("Перейти к:"), qPrintable(texts.join('|')));
    });
    f.addPhotos();
    QVERIFY(answer.Answered());

    // The folder picker's accept button.
    f.chooseOutputFolder();
    QFileDialog* picker = OpenFolderPicker(*p.ui.folderPicker);
    QVERIFY(picker);
    QStringList buttons;
    for (QPushButton* b : picker->findChildren<QPushButton*>()) buttons << b->text();
    // The ampersand marks the shortcut letter and is part of what text() returns.
    QVERIFY2(buttons.contains("&Выбрать"), qPrintable(buttons.join('|')));
    AnswerFolderPicker(*p.ui.folderPicker, QString());

    // The output folder field's context menu.
    std::unique_ptr<QMenu> menu(p.ui.outputFolderEdit->createStandardContextMenu());
    QStringList items;
    // A menu text may carry its shortcut after a tab. Only the part before the tab is compared.
    for (QAction* a : menu->actions()) items << a->text().section('\t', 0, 0);
    QVERIFY2(items.contains("Выделить всё"), qPrintable(items.join('|')));
}

// Opens the dialog twice, first with an empty list and then with two photos, and follows the saved
// shift into the settings, the file and the preview.
void TestMainWindow::timeShiftDialogShowsTheFirstPhotoBeforeAndAfter() {
    // The time format includes seconds, so the labels show the whole result of a shift.
    Program p("[options]\nTimeFormat=hh:nn:ss\nTimeShift=+1:30\n");
    MainWindow& f = *p.window;
    f.show();
    auto* item = f.findChild<QAction*>("timeShiftAction");
    QVERIFY(item);
    QCOMPARE(item->text(), QString("Сдвиг времени..."));

    // No photo listed: no example, the field shows the setting.
    bool answered = false;
    // Set up before the trigger, which does not return until the dialog has closed. The handler
    // runs while trigger() is waiting.
    test::WhenModal<QDialog>([&](QDialog* dialog) {
        const auto closeAnyway = qScopeGuard([&] { dialog->reject(); });
        QCOMPARE(dialog->objectName(), QString("timeShiftDialog"));
        QCOMPARE(dialog->windowTitle(), QString("Сдвиг времени"));
        QCOMPARE(dialog->findChild<QLineEdit*>("shiftEdit")->text(), QString("+1:30"));
        QCOMPARE(dialog->findChild<QLabel*>("beforeLabel")->text(), QString("Нет фото в списке для примера"));
        answered = true;
    });
    item->trigger();
    QVERIFY(answered);

    // The first listed photo's date before and after, live as the shift is typed.
    PhotoSpec first;
    // Half an hour before the new year, so that a small shift forward changes day, month and year
    // together.
    first.dateTimeOriginal = "2022:12:31 23:30:00";
    PhotoSpec second;
    // Far from the first photo's date, so a label based on the wrong photo would be plain to see.
    second.dateTimeOriginal = "2000:01:01 00:00:00";
    p.ui.photoList->addItem(QString::fromStdString(p.Photo("first.jpg", first)));
    p.ui.photoList->addItem(QString::fromStdString(p.Photo("second.jpg", second)));
    answered = false;
    test::WhenModal<QDialog>([&](QDialog* dialog) {
        // A failed comparison returns early: the dialog still closes, unsaved.
        const auto closeAnyway = qScopeGuard([&] {
            if (!answered)
                dialog->reject();
        });
        auto* edit = dialog->findChild<QLineEdit*>("shiftEdit");
        auto* before = dialog->findChild<QLabel*>("beforeLabel");
        auto* after = dialog->findChild<QLabel*>("afterLabel");
        auto* save = dialog->findChild<QPushButton*>("saveButton");
        QCOMPARE(before->text(), QString("Дата фото: 31.12.2022 23:30:00"));
        // The saved +1:30 is applied as the dialog opens: 23:30 plus an hour and a half is 01:00
        // on the next day, in the next year.
        QCOMPARE(after->text(), QString("Со сдвигом: 01.01.2023 01:00:00"));
        // The sign covers the whole shift: "-1d 3:00" takes off a day and three hours, from 31.12
        // 23:30 to 30.12 20:30. An empty field is a valid shift of nothing. A month back from 31
        // December has no 31 November to land on, so it ends on the 30th, and the half hour then
        // gives 23:00.
        const struct {
            const char* shift;
            const char* after;
            bool valid;
        } cases[] = {
            {"-1d 3:00", "Со сдвигом: 30.12.2022 20:30:00", true},
            {"+2d", "Со сдвигом: 02.01.2023 23:30:00", true},
            {"", "Со сдвигом: 31.12.2022 23:30:00", true},
            {"1:30pm", "Сдвиг записан неверно", false},
            {"-0:0:1 0:30", "Со сдвигом: 30.12.2022 23:00:00", true},  // Y:M:D: a day
            {"-0:1:0 0:30", "Со сдвигом: 30.11.2022 23:00:00", true},  // a month: 30 November
        };
        // The order of the cases matters: the last text stays in the field and is what gets saved,
        // so the last case must be a valid one.
        for (const auto& c : cases) {
            // Clearing already updates the label, which is what the empty case depends on, since
            // typing nothing sends no keys.
            edit->clear();
            QTest::keyClicks(edit, c.shift);
            QCOMPARE(after->text(), QString(c.after));
            // A malformed shift cannot be saved: the button is disabled as long as the text does
            // not parse.
            QCOMPARE(save->isEnabled(), c.valid);
            QCOMPARE(before->text(), QString("Дата фото: 31.12.2022 23:30:00"));
        }
        // Set before the click, because the click closes the dialog and the guard must then not
        // reject it as well.
        answered = true;
        save->click();
    });
    item->trigger();
    QVERIFY(answered);
    // Stored just as typed, not rewritten into days or minutes.
    QCOMPARE(f.settings().TimeShift, std::string("-0:1:0 0:30"));
    f.quit();
    f.saveSettings();
    const std::string ini = ReadText(p.iniPath);
    QVERIFY2(ini.find("TimeShift=-0:1:0 0:30\n") != std::string::npos, ini.c_str());

    // The preview of the photo shows the same shifted date as the stamp.
    p.ui.photoList->setCurrentRow(0);
    f.previewSelectedPhoto();
    QTRY_VERIFY2(p.ui.infoLine->text().endsWith("Дата: 30.11.2022 23:00:00"),
                 qPrintable(p.ui.infoLine->text()));
}

// Patterns with five groups capture day, month, year, hour and minute, and shiftMinutes then says
// how far that date must lie from the clock. A pattern without groups checks the text only.
void TestMainWindow::dateStripShowsTheShiftedDateAndItsMarker_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("shiftMinutes");
    QTest::newRow("hours and minutes")
        << "[options]\nTimeShift=+1:30\n"
        << "^(\\d\\d)\\.(\\d\\d)\\.(\\d{4}) (\\d\\d):(\\d\\d) \\(\\+1:30\\)$" << 90;
    // Two days back are -2 * 24 * 60 = -2880 minutes.
    QTest::newRow("days back") << "[options]\nTimeShift=-2d\n"
                               << "^(\\d\\d)\\.(\\d\\d)\\.(\\d{4}) (\\d\\d):(\\d\\d) \\(-2d\\)$"
                               << -2 * 24 * 60;
    // A long format leaves no room for the marker: the shifted date alone.
    QTest::newRow("no room")
        << "[options]\nDateFormat=dd mmmm yyyy, dddd\nTimeFormat=hh:nn:ss\nTimeShift=-1d 3:00\n"
        << "^[^()]+$" << 0;
    // A shift that is no shift shows the date of today, unmarked.
    QTest::newRow("malformed") << "[options]\nTimeShift=later\n"
                               << "^(\\d\\d)\\.(\\d\\d)\\.(\\d{4}) (\\d\\d):(\\d\\d)$" << 0;
}

// The pattern checks the layout and the marker, and the captured numbers are then compared with
// the clock, since the exact text depends on when the test runs.
void TestMainWindow::dateStripShowsTheShiftedDateAndItsMarker() {
    QFETCH(QString, ini);
    QFETCH(QString, pattern);
    QFETCH(int, shiftMinutes);
    Program p(ini.toUtf8().constData());
    p.window->show();
    const QString text = p.ui.dateStrip->text();
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    // The row without room for the marker has no groups, so its last index is 0 and there is no
    // date to work out.
    if (match.lastCapturedIndex() < 5)
        return;
    // The strip's date is the clock moved by the shift (a minute's tolerance for the clock's tick).
    const QDateTime shown(
        QDate(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt()),
        QTime(match.captured(4).toInt(), match.captured(5).toInt()));
    // Read after the strip was filled, so it may already be in the next minute.
    const QDateTime expected = QDateTime::currentDateTime().addSecs(shiftMinutes * 60);
    // The strip drops the seconds, which alone accounts for up to 59 of difference. The limit of
    // 120 leaves room for that and for the time the window takes to show.
    QVERIFY2(std::abs(shown.secsTo(expected)) <= 120, qPrintable(text));
}

// The application object comes first, because widgets cannot exist without one, and it is
// destroyed last. qExec() returns the number of failed tests, so the exit code is 0 only when none
// failed.
int main(int argc, char** argv) {
    StamporaApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
