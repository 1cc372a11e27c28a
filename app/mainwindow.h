// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window. Its handlers read the controls, call the core with explicit inputs
// and show the result.

#include "app/batchrun.h"
#include "settings/settings.h"
#include "datetext/datetext.h"
#include "datetext/photodate.h"
#include "stampora/version.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QFrame;
class QImage;

namespace stampora {

class ClickablePanel;
struct DateChoice;
class PreviewCopier;
struct PhotoPreview;
class PhotoDropTarget;
class PhotoListBox;
class PictureBox;
class AboutDialog;
class FolderPicker;
class WaitWindow;
class DateSettingsDialog;
class QualityDialog;
class TimeShiftDialog;
class PhotoJob;

inline constexpr const char* kMainTitle = "Stampora v" STAMPORA_VERSION;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Creating the window loads the settings from `iniPath`. The screen's pixels per inch size
    // the stamp.
    MainWindow(QString iniPath, int pixelsPerInch, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The secondary windows, created after this one.
    void setWindows(AboutDialog* about, WaitWindow* wait, DateSettingsDialog* dateSettings,
                    QualityDialog* quality);

    // Reads the settings from the INI file and shows them (the date fallback item, the date
    // strip's face).
    void loadSettings();
    // Writes the settings, with the output folder as the field shows it, to the INI file.
    void saveSettings();

    StampSettings& settings() { return settings_; }
    DateTextContext& dateContext() { return dateContext_; }
    const std::string& dateTimeFormat() const { return dateTimeFormat_; }
    // The date text of the photo shown last, and where its date came from.
    const std::string& dateText() const { return dateText_; }
    DateSource dateSource() const { return dateSource_; }
    int imageWidth() const { return imageWidth_; }
    int imageHeight() const { return imageHeight_; }
    int stampMargin() const { return stampMargin_; }
    bool stopRequested() const { return run_->stopRequested(); }
    int runCount() const { return run_->count(); }
    RunState runState() const { return run_->state(); }
    int pixelsPerInch() const { return pixelsPerInch_; }
    const QString& iniPath() const { return iniPath_; }

    // How many worker threads prepare the run's photos ahead (at least one; by default one per
    // core). Takes effect from the next run.
    void setRunWorkers(int workers) { run_->setWorkers(workers); }
    int runWorkers() const { return run_->workers(); }

    // Adds photos given by full path as the add commands do: a file as "Добавить фото" adds
    // it, a folder's photos as "Добавить каталог" adds them.
    void addPaths(const QStringList& paths);

    // The skip summary's texts, in the window's language with its plural forms: its first line for
    // `skipped` photos passed over of `handled`, and a line for `count` photos that failed with `error`.
    static QString skippedSummary(int skipped, int handled);
    static QString skippedGroup(int count, const QString& error);

    // Each slot and event handler shows an exception that its work raises in the error box
    // (guarded) and goes no further.
public slots:
    void startOrStopRun();        // "GO!" starts the run (it goes on from the event loop), "STOP!" stops it
    void addPhotos();             // the open-photos dialog
    void addFolder();             // every *.jpg of a folder
    void removeSelectedPhoto();   // "Удалить" of the list's pop-up menu
    void clearList();             // "Очистить список"
    void chooseOutputFolder();    // "Обзор..."
    void previewSelectedPhoto();  // the list's selected photo in the preview and the info line
    void openDateSettings();      // the date strip and "Дата..."
    void openQualityDialog();     // "Компрессия..."
    void openTimeShiftDialog();   // "Сдвиг времени..."
    void showAbout();             // "О программе..."
    void openWebSite();           // "Перейти на сайт программы..."
    void mailAuthor();            // "Написать автору..."
    void quit();                  // "Выход"
    void refreshTitleAndDateStrip();  // on activation: the title, the date format, the date strip
    // SIGTERM or SIGHUP: writes the settings at once, then ends the program as "Выход" does; a run
    // finishes the photo in flight and stops first, as "STOP!" stops it.
    void endNow();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createMenus();
    void orderTabs();
    void makeDateTimeFormat();
    void letMessagesThrough();
    void showCount();
    void showInfoLine();
    void finishAdding();
    void showSelectedPhoto();
    void showTitleAndDateStrip();
    void appendEntries(const QStringList& paths);
    void addFolderPhotos(const QString& folder);
    QStringList folderPhotos(const QString& folder);
    void createRun();
    PhotoRunSettings currentRunSettings() const;
    int runRow() const;
    void showPhotoStarted(int ordinal);
    void showPreparedPhoto(const PreparedPhoto& photo);
    void takeWrittenPhoto(int ordinal);
    void showFailedPhoto(int ordinal, std::exception_ptr error, bool passedOver);
    void showPreview(int ticket, const PhotoPreview& preview, std::exception_ptr error);
    void endRun();
    void setRunControlsEnabled(bool enabled);
    void quitIfAskedDuringRun();
    QString runTitle(int ordinal) const;
    QString closingNote() const;
    void markFailedPhoto(int ordinal, const std::string& message);
    void reportSkippedPhotos();
    void showDateFallback();
    void showStampEdge();
    DateChoice currentDateChoice(bool useOtherDate) const;

    QLabel* previewCaption_;
    QFrame* previewFrame_;
    PictureBox* previewPicture_;
    QLabel* infoLine_;  // size and date of the photo shown
    QPushButton* addPhotosButton_;
    QPushButton* clearListButton_;
    QPushButton* addFolderButton_;
    QLabel* photoCountCaption_;
    QLabel* photoCount_;
    PhotoListBox* photoList_;
    QLabel* dateStripCaption_;
    ClickablePanel* dateStrip_;  // today's date as the stamp will show it
    QGroupBox* outputFolderBox_;
    QLineEdit* outputFolderEdit_;
    QPushButton* browseButton_;
    QGroupBox* runBox_;
    QProgressBar* progressBar_;
    QPushButton* goStopButton_;
    QMenu* fileMenu_;
    QAction* addPhotosAction_;
    QAction* addFolderAction_;
    QAction* quitAction_;
    QMenu* settingsMenu_;
    QAction* dateSettingsAction_;
    QAction* qualityAction_;
    // The date of a photo without a shooting date: none, name, mtime.
    QMenu* dateFallbackMenu_;
    QAction* fallbackNoneAction_;
    QAction* fallbackNameAction_;
    QAction* fallbackMtimeAction_;
    // The date's edge: none, outline, shadow.
    QMenu* stampEdgeMenu_;
    QAction* edgeNoneAction_;
    QAction* edgeOutlineAction_;
    QAction* edgeShadowAction_;
    // Keep the photo's EXIF, XMP and IPTC data (check item).
    QAction* keepExifAction_;
    // Stamp by changing only the blocks under the date (check item; disables the quality dialog).
    QAction* losslessAction_;
    // The window's language ("Язык / Language"), applied at the next start.
    QMenu* languageMenu_;
    QAction* timeShiftAction_;
    QAction* skipFailedAction_;  // a failing photo is marked and passed over
    QMenu* helpMenu_;
    QAction* webSiteAction_;
    QAction* mailAuthorAction_;
    QAction* aboutAction_;
    QMenu* photoListMenu_;
    QAction* removeAction_;
    QFileDialog* addPhotosDialog_;
    FolderPicker* folderPicker_;
    PhotoDropTarget* photoDrop_;

    QString iniPath_;
    int pixelsPerInch_;
    StampSettings settings_;
    DateTextContext dateContext_;
    std::string dateTimeFormat_;
    std::string dateText_;
    DateSource dateSource_ = DateSource::None;
    int imageWidth_ = 0, imageHeight_ = 0, stampMargin_ = 0;
    // The batch run ("batchRun"): its photos, where it is, what it passed over.
    BatchRun* run_ = nullptr;
    bool quitRequested_ = false;
    // The session or a signal ends the program: no box may wait for an answer.
    bool endingNow_ = false;
    bool activatedOnce_ = false;
    std::optional<QString> chosenOutDir_;  // chosen with "Обзор..." during a run
    // The photo list's preview is read and made on another thread; a ticket tells whether it is
    // still wanted (anything else shown since bumps it).
    std::unique_ptr<PreviewCopier> previewCopier_;
    int previewTicket_ = 0;

    AboutDialog* aboutDialog_ = nullptr;
    WaitWindow* waitWindow_ = nullptr;
    DateSettingsDialog* dateSettingsDialog_ = nullptr;
    QualityDialog* qualityDialog_ = nullptr;
    TimeShiftDialog* timeShiftDialog_ = nullptr;  // made at its first opening
    // The photo whose date the time shift dialog shows, while it is open.
    std::shared_ptr<std::unique_ptr<PhotoJob>> timeShiftExample_;
};

}  // namespace stampora
