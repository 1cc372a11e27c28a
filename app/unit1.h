#pragma once
// TForm1: the main window. Its handlers read the controls, call the core with explicit inputs
// and show the result.

#include "settings/settings.h"
#include "datetext/datetext.h"
#include "datetext/photodate.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QFrame;

namespace stampora {

class ClickablePanel;
struct DateChoice;
class PhotoJob;
class PhotoListBox;
class PictureBox;
class TAboutBox;
class TDirDialog;
class TForm3;
class TForm4;
class TForm5;

inline constexpr const char* kMainTitle = "Stampora v3.2";

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Creating the window loads the settings from `iniPath` (FormCreate). The screen's pixels
    // per inch size the stamp.
    TForm1(QString iniPath, int pixelsPerInch, QWidget* parent = nullptr);
    ~TForm1() override;

    // The secondary windows, created after this one.
    void SetWindows(TAboutBox* about, TForm3* wait, TForm4* dateSettings, TForm5* quality);

    // Controls, named as in the window's design.
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QFrame* Panel1;
    PictureBox* Image1;
    ClickablePanel* Panel2;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* BitBtn1;
    PhotoListBox* ListBox1;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    QLineEdit* Edit1;
    QProgressBar* ProgressBar1;
    QMenu* N1;
    QMenu* N8;
    QMenu* N3;
    QAction* N2;
    QAction* N4;
    QAction* N5;
    QAction* N7;
    QAction* N9;
    QAction* N10;
    QAction* N11;
    QAction* N12;
    // "Настройки" → the date of a photo without a shooting date: none, name, mtime.
    QMenu* N13;
    QAction* N14;
    QAction* N15;
    QAction* N16;
    // "Настройки" → the date's edge: none, outline, shadow.
    QMenu* N17;
    QAction* N18;
    QAction* N19;
    QAction* N20;
    QMenu* PopupMenu1;
    QAction* N6;
    QFileDialog* OpenPictureDialog1;
    TDirDialog* DirDialog1;

    // Named state of the window.
    StampSettings& Settings() { return settings_; }
    DateTextContext& DateContext() { return dateContext_; }
    const std::string& DateTimeFormat() const { return dateTimeFormat_; }
    const std::string& DateText() const { return dateText_; }
    DateSource DateTextSource() const { return dateSource_; }
    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return imageHeight_; }
    int StampMargin() const { return stampMargin_; }
    bool StopRequested() const { return stopRequested_; }
    int RunCount() const { return runCount_; }
    bool RunActive() const { return runActive_; }
    int PixelsPerInch() const { return pixelsPerInch_; }
    const QString& IniPath() const { return iniPath_; }

public slots:
    void Button1Click();   // "GO!" / "STOP!"
    void Button2Click();   // add photos
    void Button3Click();   // choose the output folder
    void N4Click();        // show the About window
    void N2Click();        // "Выход"
    void N6Click();        // remove the selected photo
    void Button4Click();   // clear the list
    void BitBtn1Click();   // add a folder
    void ListBox1Click();  // preview the selected photo
    void Panel2Click();    // the date settings dialog
    void N10Click();       // the web site
    void N11Click();       // mail to the author
    void N12Click();       // the quality dialog
    void FormActivate();   // title, combined format, date preview strip

public:
    void LoadINI();
    void SaveToINI();
    void CreateDateTimeFormat();
    void FormCreate();
    void FormDestroy();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void SetTabOrder();
    void LetMessagesThrough();
    void ShowCount();
    void ShowInfoLine();
    void FinishAdding();
    void AppendEntries(const QStringList& paths);
    void AddFolder(const QString& folder);
    void RunPhoto(int ordinal);
    void EndOfRun();
    void SetRunControlsEnabled(bool enabled);
    void QuitWhenRunIsOver();
    void ShowDateFallback();
    void ShowStampEdge();
    DateChoice CurrentDateChoice(bool useOtherDate) const;

    QString iniPath_;
    int pixelsPerInch_;
    StampSettings settings_;
    DateTextContext dateContext_;
    std::string dateTimeFormat_;
    std::string dateText_;
    DateSource dateSource_ = DateSource::None;
    int imageWidth_ = 0, imageHeight_ = 0, stampMargin_ = 0;
    bool stopRequested_ = false;
    int runCount_ = 0;
    bool runActive_ = false;
    bool quitRequested_ = false;
    bool activatedOnce_ = false;
    std::optional<QString> chosenOutDir_;  // chosen with "Обзор..." during a run
    std::unique_ptr<PhotoJob> workingPicture_;

    TAboutBox* aboutBox_ = nullptr;
    TForm3* form3_ = nullptr;
    TForm4* form4_ = nullptr;
    TForm5* form5_ = nullptr;
};

}  // namespace stampora
