// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mainwindow.h"

#include "app/filenametext.h"
#include "app/language.h"
#include "app/photodrop.h"
#include "app/widgets.h"
#include "dialogs/folderpicker.h"
#include "dialogs/guarded.h"
#include "dialogs/windowstyle.h"
#include "dialogs/photopreview.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/waitwindow.h"
#include "dialogs/datesettingsdialog.h"
#include "dialogs/qualitydialog.h"
#include "dialogs/timeshiftdialog.h"
#include "app/drawqt.h"
#include "jpeg/jpegreason.h"
#include "app/framecopy.h"
#include "app/photorun.h"
#include "pipeline/pipeline.h"
#include "app/previewcopy.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace stampora {

namespace {

// Builds the main window and drives the program from it: photo list, settings, preview and batch
// run. The constructor makes the controls, menus and run before it loads the settings, because
// loading writes into those widgets; setWindows must follow before photos are added. Photos enter
// through appendEntries and finishAdding. A preview is made on a copier thread and comes back as a
// queued call, while BatchRun's signals move the list and the picture. Both share previewTicket_,
// which the run's pictures raise too, so that a late preview is dropped. Closing during a run
// waits until it halts or ends.
const QString kGo = QStringLiteral("GO!");
const QString kStop = QStringLiteral("STOP!");

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// The pictures of the three bitmap buttons; Qt greys them out for the disabled state.
QIcon buttonIcon(char kind) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A kind other than '+' and 'x' gives the folder picture; createControls passes 'd' for it.
    switch (kind) {
    case '+':  // add photos: a photo with a plus
        p.setPen(QPen(QColor(40, 90, 40), 1));
        p.setBrush(QColor(170, 210, 240));
        p.drawRect(1, 3, 11, 9);
        p.setPen(QPen(QColor(0, 120, 0), 2));
        p.drawLine(12, 8, 12, 15);
        p.drawLine(9, 12, 15, 12);
        break;
    case 'x':  // clear the list
        p.setPen(QPen(QColor(180, 20, 20), 2));
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 3, 3, 13);
        break;
    default:  // add a folder
        p.setPen(QPen(QColor(120, 90, 20), 1));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(1, 5, 14, 9);
        p.drawRect(1, 3, 6, 2);
        break;
    }
    return QIcon(pixmap);
}

// No width is given: the label takes the size of its text, so a longer translation grows to the
// right from the same x.
QLabel* makeLabel(QWidget* parent, const char* name, int x, int y, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QRect& place, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    return button;
}

// A failed photo's message as its tooltip and the skip summary show it: a JPEG error's number with
// a short reason in the window's language.
// A photo's failure while the program ends with nobody to answer a box.
void LogUnattended(std::exception_ptr error) {
    // An error for which ErrorBoxMessage gives no text leaves no line in the log.
    if (const std::optional<std::string> message = ErrorBoxMessage(error))
        std::fprintf(stderr, "stampora: %s\n", message->c_str());
}

// The tooltip of a failed photo and the groups of the skip summary both take their text from here,
// so the two read alike, and failures with equal text count as one group.
QString failureText(const std::string& message) {
    const ReasonLanguage language =
        WindowLanguage() == UiLanguage::Russian ? ReasonLanguage::Russian : ReasonLanguage::English;
    return QString::fromStdString(errorBoxText(WithJpegReason(message, language)));
}

// Sets a label's text and lets it size itself to it.
void setCaption(QLabel* label, const QString& text) {
    // The labels stand in no layout, so nothing else would resize them: without adjustSize a
    // longer text would be cut off at the old width.
    label->setText(text);
    label->adjustSize();
}

}  // namespace

MainWindow::MainWindow(QString iniPath, int pixelsPerInch, QWidget* parent)
    : QMainWindow(parent), iniPath_(std::move(iniPath)), pixelsPerInch_(pixelsPerInch) {
    setObjectName("mainWindow");
    setWindowTitle(QStringLiteral("Stampora"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The order matters: orderTabs and the list's context menu need the widgets made here, and
    // closeEvent and runRow read run_, so createRun comes before the window can be shown or
    // closed.
    createControls();
    createMenus();
    orderTabs();
    createRun();
    applyWindowStyle(this, 881, 487);
    // The client area under the menu bar is fixed; the window is as tall as the menu bar
    // turns out to be in the window's font and style, plus that area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Activating the layout now applies the fixed size at once, so the window has its final size
    // before it is centred.
    layout()->activate();
    centerOnScreen(this);
    loadSettings();
    // From here on the edit field holds the working value of the folder: saveSettings and
    // currentRunSettings read the field, not settings_.OutDir.
    outputFolderEdit_->setText(TextOfFileName(settings_.OutDir));
}

// The run goes before the controls its signals would reach.
MainWindow::~MainWindow() { delete run_; }

// The window only borrows these dialogs and does not delete them; main owns them. The about, date
// and quality dialogs may be null, and their menu commands then do nothing. The wait window is
// needed by every adding of photos, so it must be given before the first one.
void MainWindow::setWindows(AboutDialog* about, WaitWindow* wait, DateSettingsDialog* dateSettings,
                            QualityDialog* quality) {
    aboutDialog_ = about;
    waitWindow_ = wait;
    dateSettingsDialog_ = dateSettings;
    qualityDialog_ = quality;
    // Without this the date strip would keep the old format and colour after a save until the
    // window is next activated.
    if (dateSettingsDialog_)
        dateSettingsDialog_->setAfterSave([this] { refreshTitleAndDateStrip(); });
}

void MainWindow::createControls() {
    auto* client = new QWidget(this);
    client->setObjectName("clientArea");
    // The children are placed by fixed coordinates inside this area, and the constructor hands the
    // same 881 x 487 to applyWindowStyle; a change of size has to be made in both places.
    client->setFixedSize(881, 487);
    setCentralWidget(client);

    previewCaption_ = makeLabel(client, "previewCaption", 8, 24, tr("Окно предпросмотра:"));
    previewFrame_ = new QFrame(client);
    previewFrame_->setObjectName("previewFrame");
    previewFrame_->setGeometry(8, 40, 417, 317);
    previewFrame_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    previewFrame_->setLineWidth(2);
    previewPicture_ = new PictureBox(previewFrame_);
    previewPicture_->setObjectName("previewPicture");
    // 400 x 300 is the frame size of framecopy.h, for which FrameCopy makes its pictures. The
    // sunken frame around it is 417 x 317, which leaves 8 pixels at the left and top and 9 at the
    // right and bottom.
    previewPicture_->setGeometry(8, 8, 400, 300);
    infoLine_ = makeLabel(client, "infoLine", 8, 361, QString());

    addPhotosButton_ = makeButton(client, "addPhotosButton", QRect(432, 11, 113, 22), tr("Добавить фото"));
    addPhotosButton_->setToolTip(tr("Добавить фото в список"));
    addPhotosButton_->setIcon(buttonIcon('+'));
    clearListButton_ = makeButton(client, "clearListButton", QRect(552, 11, 113, 22), tr("Очистить список"));
    clearListButton_->setToolTip(tr("Очистить список фотографий"));
    clearListButton_->setIcon(buttonIcon('x'));
    addFolderButton_ = makeButton(client, "addFolderButton", QRect(672, 11, 33, 22), QString());
    addFolderButton_->setToolTip(tr("Добавить каталог"));
    addFolderButton_->setIcon(buttonIcon('d'));
    photoCountCaption_ = makeLabel(client, "photoCountCaption", 752, 24, tr("Количество фото:"));
    photoCount_ = makeLabel(client, "photoCount", 848, 24, QStringLiteral("0"));

    photoList_ = new PhotoListBox(client);
    photoList_->setObjectName("photoList");
    photoList_->setGeometry(432, 40, 441, 317);
    photoList_->setContextMenuPolicy(Qt::CustomContextMenu);

    dateStripCaption_ = makeLabel(client, "dateStripCaption", 8, 384, tr("Превью даты:"));
    dateStrip_ = new ClickablePanel(client);
    dateStrip_->setObjectName("dateStrip");
    dateStrip_->setGeometry(8, 400, 233, 33);
    dateStrip_->setText(tr("Дата"));

    outputFolderBox_ = new QGroupBox(tr("Каталог для сохранения:"), client);
    outputFolderBox_->setObjectName("outputFolderBox");
    outputFolderBox_->setGeometry(344, 384, 529, 49);
    // This text only fills the field until the constructor replaces it with the stored folder.
    outputFolderEdit_ = new QLineEdit(tr("Каталог для сохранения"), outputFolderBox_);
    outputFolderEdit_->setObjectName("outputFolderEdit");
    outputFolderEdit_->setGeometry(8, 20, 409, 21);
    browseButton_ = makeButton(outputFolderBox_, "browseButton", QRect(424, 20, 97, 21), tr("Обзор..."));

    runBox_ = new QGroupBox(client);
    runBox_->setObjectName("runBox");
    runBox_->setGeometry(8, 440, 865, 41);
    progressBar_ = new QProgressBar(runBox_);
    progressBar_->setObjectName("progressBar");
    progressBar_->setGeometry(8, 16, 681, 17);
    // The range holds until the first run, when startOrStopRun sets the maximum to the number of
    // photos, so that one step is one photo.
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    goStopButton_ = makeButton(runBox_, "goStopButton", QRect(704, 16, 145, 17), kGo);

    // The dialog is made once and opened again for each adding, so it keeps its folder and filter
    // between openings.
    addPhotosDialog_ = new QFileDialog(this, tr("Добавить фото..."));
    addPhotosDialog_->setObjectName("addPhotosDialog");
    addPhotosDialog_->setFileMode(QFileDialog::ExistingFiles);
    addPhotosDialog_->setNameFilters({QStringLiteral("Photos (*.jpg *.jpeg *.heic *.heif *.avif)"),
                                      QStringLiteral("JPEG Image File (*.jpg *.jpeg)"),
                                      QStringLiteral("HEIF Image File (*.heic *.heif *.avif)")});
    // A native dialog has no Qt widgets to which the preview could be added, so Qt's own dialog is
    // asked for before addPhotoPreview gets it.
    addPhotosDialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    addPhotosDialog_->setSizeGripEnabled(true);
    addPhotoPreview(addPhotosDialog_);
    folderPicker_ = new FolderPicker(this);
    folderPicker_->setObjectName("folderPicker");
    // Entries normally have no icon; this is the size of the error icon that markFailedPhoto gives
    // to a failed one.
    photoList_->setIconSize(QSize(11, 11));
    // Dropped files and folders take the same way in as the paths of the command line.
    photoDrop_ = new PhotoDropTarget(this, [this](const QStringList& paths) { addPaths(paths); });

    connect(goStopButton_, &QPushButton::clicked, this, &MainWindow::startOrStopRun);
    connect(addPhotosButton_, &QPushButton::clicked, this, &MainWindow::addPhotos);
    connect(browseButton_, &QPushButton::clicked, this, &MainWindow::chooseOutputFolder);
    connect(clearListButton_, &QPushButton::clicked, this, &MainWindow::clearList);
    connect(addFolderButton_, &QPushButton::clicked, this, &MainWindow::addFolder);
    connect(photoList_, &PhotoListBox::userSelected, this, &MainWindow::previewSelectedPhoto);
    connect(dateStrip_, &ClickablePanel::clicked, this, &MainWindow::openDateSettings);
}

void MainWindow::createMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("mainMenu");
    fileMenu_ = bar->addMenu(tr("Файл"));
    addPhotosAction_ = fileMenu_->addAction(tr("Добавить фото..."), this, &MainWindow::addPhotos);
    addFolderAction_ = fileMenu_->addAction(tr("Добавить каталог..."), this, &MainWindow::addFolder);
    quitAction_ = fileMenu_->addAction(tr("Выход"), this, &MainWindow::quit);
    settingsMenu_ = bar->addMenu(tr("Настройки"));
    dateSettingsAction_ = settingsMenu_->addAction(tr("Дата..."), this, &MainWindow::openDateSettings);
    qualityAction_ = settingsMenu_->addAction(tr("Компрессия..."), this, &MainWindow::openQualityDialog);
    settingsMenu_->addSeparator();
    dateFallbackMenu_ = settingsMenu_->addMenu(tr("Если в фото нет даты съёмки"));
    // An action group is exclusive by default: checking one item unchecks the others, so showing a
    // stored value takes a single setChecked.
    auto* fallbacks = new QActionGroup(dateFallbackMenu_);
    const std::pair<QAction**, std::pair<const char*, QString>> fallbackItems[] = {
        {&fallbackNoneAction_, {"none", tr("Без даты")}},
        {&fallbackNameAction_, {"name", tr("Из EXIF и имени файла")}},
        {&fallbackMtimeAction_, {"mtime", tr("Из EXIF, имени и времени изменения файла")}},
    };
    for (const auto& [action, item] : fallbackItems) {
        *action = dateFallbackMenu_->addAction(item.second);
        (*action)->setCheckable(true);
        fallbacks->addAction(*action);
        // The handler listens to triggered, not toggled: it runs when the user picks an item, but
        // not when showDateFallback checks one. An unknown value read from the settings file is
        // thus shown as none without being overwritten.
        connect(*action, &QAction::triggered, this,
                [this, value = item.first] { settings_.DateFallback = value; });
    }
    // The checked item is set afresh each time the submenu opens, so it follows settings_ whatever
    // has changed it meanwhile.
    connect(dateFallbackMenu_, &QMenu::aboutToShow, this, &MainWindow::showDateFallback);
    stampEdgeMenu_ = settingsMenu_->addMenu(tr("Край даты"));
    auto* edges = new QActionGroup(stampEdgeMenu_);
    const std::pair<QAction**, std::pair<StampEdge, QString>> edgeItems[] = {
        {&edgeNoneAction_, {StampEdge::None, tr("Нет")}},
        {&edgeOutlineAction_, {StampEdge::Outline, tr("Контур")}},
        {&edgeShadowAction_, {StampEdge::Shadow, tr("Тень")}},
    };
    for (const auto& [action, item] : edgeItems) {
        *action = stampEdgeMenu_->addAction(item.second);
        (*action)->setCheckable(true);
        edges->addAction(*action);
        // As with the date fallback, only the user's own choice is stored. The strip is redrawn
        // with the new edge at once, without waiting for the next activation.
        connect(*action, &QAction::triggered, this, [this, edge = item.first] {
            settings_.StampEdge = static_cast<std::int32_t>(edge);
            dateStrip_->setEdge(edge);
        });
    }
    connect(stampEdgeMenu_, &QMenu::aboutToShow, this, &MainWindow::showStampEdge);
    keepExifAction_ = settingsMenu_->addAction(tr("Сохранять EXIF"));
    keepExifAction_->setCheckable(true);
    connect(keepExifAction_, &QAction::toggled, this, [this](bool on) { settings_.KeepExif = on; });
    losslessAction_ = settingsMenu_->addAction(tr("Без потери качества"));
    losslessAction_->setCheckable(true);
    // Here toggled is needed: loadSettings calls setChecked, and a stored true must also grey out
    // the quality item. The item starts unchecked, so a stored false sends no signal and the
    // quality item stays enabled.
    connect(losslessAction_, &QAction::toggled, this, [this](bool on) {
        settings_.Lossless = on;
        qualityAction_->setEnabled(!on);  // the photo keeps its own quality
    });
    // The submenu holds a reference to this field and writes the choice straight into it; the
    // choice reaches the file with the next saveSettings.
    languageMenu_ = AddLanguageMenu(settingsMenu_, settings_.Language);
    skipFailedAction_ = settingsMenu_->addAction(tr("Пропускать фото с ошибками"));
    skipFailedAction_->setCheckable(true);
    connect(skipFailedAction_, &QAction::toggled, this, [this](bool on) { settings_.SkipFailedPhotos = on; });
    timeShiftAction_ =
        settingsMenu_->addAction(tr("Сдвиг времени..."), this, &MainWindow::openTimeShiftDialog);
    helpMenu_ = bar->addMenu(tr("Справка"));
    webSiteAction_ = helpMenu_->addAction(tr("Перейти на сайт программы..."), this, &MainWindow::openWebSite);
    mailAuthorAction_ = helpMenu_->addAction(tr("Написать автору..."), this, &MainWindow::mailAuthor);
    aboutAction_ = helpMenu_->addAction(tr("О программе..."), this, &MainWindow::showAbout);
    // The table copies the pointers as they are now, so it has to stand after the code that makes
    // its items.
    const std::pair<QObject*, const char*> names[] = {{fileMenu_, "fileMenu"},
                                                      {addPhotosAction_, "addPhotosAction"},
                                                      {addFolderAction_, "addFolderAction"},
                                                      {quitAction_, "quitAction"},
                                                      {settingsMenu_, "settingsMenu"},
                                                      {dateSettingsAction_, "dateSettingsAction"},
                                                      {qualityAction_, "qualityAction"},
                                                      {helpMenu_, "helpMenu"},
                                                      {webSiteAction_, "webSiteAction"},
                                                      {mailAuthorAction_, "mailAuthorAction"},
                                                      {aboutAction_, "aboutAction"},
                                                      {dateFallbackMenu_, "dateFallbackMenu"},
                                                      {fallbackNoneAction_, "fallbackNoneAction"},
                                                      {fallbackNameAction_, "fallbackNameAction"},
                                                      {fallbackMtimeAction_, "fallbackMtimeAction"},
                                                      {stampEdgeMenu_, "stampEdgeMenu"},
                                                      {edgeNoneAction_, "edgeNoneAction"},
                                                      {edgeOutlineAction_, "edgeOutlineAction"},
                                                      {edgeShadowAction_, "edgeShadowAction"},
                                                      {keepExifAction_, "keepExifAction"},
                                                      {losslessAction_, "losslessAction"},
                                                      {skipFailedAction_, "skipFailedAction"},
                                                      {timeShiftAction_, "timeShiftAction"}};
    for (const auto& [object, name] : names) object->setObjectName(name);

    photoListMenu_ = new QMenu(this);
    photoListMenu_->setObjectName("photoListMenu");
    removeAction_ = photoListMenu_->addAction(tr("Удалить"), this, &MainWindow::removeSelectedPhoto);
    removeAction_->setObjectName("removeAction");
    // For a scrolling widget such as the list, Qt gives the position relative to the viewport, not
    // to the outer frame, so it is the viewport that maps it to the screen.
    connect(photoList_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { photoListMenu_->popup(photoList_->viewport()->mapToGlobal(at)); });
}

void MainWindow::orderTabs() {
    QWidget* order[] = {outputFolderEdit_, browseButton_, goStopButton_,    photoList_,
                        addFolderButton_,  dateStrip_,    addPhotosButton_, clearListButton_};
    // Eight widgets make seven pairs. Each call puts the second widget right after the first, so
    // the pairs have to be set from the front to the back for the chain to hold.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

// ---- start-up, activation, exit -------------------------------------------------------------

void MainWindow::loadSettings() {
    // iniPath_ is kept as text, so it is turned back into the file name's bytes before the file is
    // opened; saveSettings does the same. The calls below then make the menus and the strip show
    // what was read.
    LoadINI(FileNameOfText(iniPath_), settings_);
    showDateFallback();
    showStampEdge();
    keepExifAction_->setChecked(settings_.KeepExif);
    losslessAction_->setChecked(settings_.Lossless);
    ShowLanguageSetting(languageMenu_, settings_.Language);
    skipFailedAction_->setChecked(settings_.SkipFailedPhotos);
    dateStrip_->setEdge(StampEdgeFromSetting(settings_.StampEdge));
    QFont face = dateStrip_->font();
    face.setFamily(stampFamily(settings_.font));
    dateStrip_->setFont(face);
}

void MainWindow::saveSettings() {
    // The folder lives in the edit field, so it is put into a copy on its way to the file and
    // settings_ stays as it is. A failure to write is left to the caller: main reports it through
    // guarded, endNow logs it.
    StampSettings toSave = settings_;
    toSave.OutDir = FileNameOfText(outputFolderEdit_->text());
    SaveToINI(FileNameOfText(iniPath_), toSave);
}

void MainWindow::makeDateTimeFormat() {
    // The preview, the shift example and the run all use this stored format through
    // currentDateChoice, so it has to be made again after a change of the date or time settings.
    // The refresh on activation and after a save does that.
    dateTimeFormat_ = CreateDateTimeFormat(settings_.ShowDate, settings_.DateFormat, settings_.ShowTime,
                                           settings_.TimeFormat);
}

void MainWindow::refreshTitleAndDateStrip() {
    // Event handlers and dialog callbacks call this form, so that an exception ends in guarded and
    // does not pass through Qt's event loop.
    guarded([this] { showTitleAndDateStrip(); });
}

void MainWindow::showTitleAndDateStrip() {
    setWindowTitle(QString::fromLatin1(kMainTitle));
    makeDateTimeFormat();
    // Today's date as a photo taken now would be stamped: moved by the time shift, whose marker
    // follows where the strip has room for it.
    const TimeShift shift = ParseTimeShift(settings_.TimeShift).value_or(TimeShift{});
    const DateTime now = NowLocal();
    // An empty format gives an empty strip. If the shifted moment cannot be expressed as a date,
    // the unshifted current time is shown instead.
    QString stripText =
        dateTimeFormat_.empty()
            ? QString()
            : fromStd(FormatDateTime(dateTimeFormat_, ShiftDateTime(now, shift).value_or(now), dateContext_));
    QFont font = dateStrip_->font();
    font.setFamily(stampFamily(settings_.font));  // the face the stamp is drawn in
    // The strip shows the stamp's face and style but not its size: 8 points is used whatever the
    // settings say.
    font.setPointSize(8);
    // FontStyle is a sum of bits: 1 bold, 2 italic, 4 underlined, 8 struck out. A value of 5 is
    // therefore bold and underlined.
    font.setBold(settings_.FontStyle & 1);
    font.setItalic(settings_.FontStyle & 2);
    font.setUnderline(settings_.FontStyle & 4);
    font.setStrikeOut(settings_.FontStyle & 8);
    dateStrip_->setFont(font);
    // The width is measured in the font just set, bold and italic included. A marker that does not
    // fit is left out whole, so the date itself is not cut off for its sake.
    if (!stripText.isEmpty() && !shift.IsZero()) {
        const QString marked = stripText + QStringLiteral(" (") + fromStd(TimeShiftText(shift)) + ')';
        if (QFontMetrics(font).horizontalAdvance(marked) <= dateStrip_->contentsRect().width())
            stripText = marked;
    }
    dateStrip_->setText(stripText);
    QPalette palette = dateStrip_->palette();
    palette.setColor(QPalette::WindowText, stampColor(settings_.ColorDate));
    dateStrip_->setPalette(palette);
    dateStrip_->setEdge(StampEdgeFromSetting(settings_.StampEdge));
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Qt sends this event both when the window becomes active and when it stops being so; only the
    // first case refreshes. That also brings today's date up to date after the window has been in
    // the background.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refreshTitleAndDateStrip();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first showing counts as the first activation, also where the platform activates
    // no window (offscreen).
    if (!activatedOnce_) {
        // Later showings skip this branch and leave the refresh to changeEvent.
        activatedOnce_ = true;
        refreshTitleAndDateStrip();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Only a run in the Running state holds the window open. A halted run has no photo in hand, so
    // the window closes at once.
    if (run_->state() == RunState::Running) {
        // The run goes on; the program ends once it is over, and says so at once.
        if (!quitRequested_) {
            // The flag is tested first so that a second press of the close button does not add the
            // note to the title again. quitIfAskedDuringRun acts on it when the run halts or
            // finishes.
            quitRequested_ = true;
            setWindowTitle(windowTitle() + closingNote());
        }
        event->ignore();
        return;
    }
    event->accept();
    if (aboutDialog_)
        aboutDialog_->hide();
    // The quit is queued, so it runs from the message loop once this close event has been dealt
    // with.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// Going through close means that the menu's exit and main's quit after start obey closeEvent's
// rule about a running run.
void MainWindow::quit() { close(); }

void MainWindow::endNow() {
    // Nobody may be there to answer an error box.
    try {
        // The settings are saved before anything else, because the close below may have to wait
        // for the photo in hand. A failure is only logged and does not hold up the end.
        saveSettings();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stampora: %s\n", error.what());
    }
    // Nobody may be there to close a box either: the run's failures and summary go to the log.
    endingNow_ = true;
    // endingNow_ is set before the stop because the handlers of the run's signals read it. If a
    // photo is still in hand, the close below only sets quitRequested_, and the run's finished
    // signal closes the window later; otherwise it closes right here.
    if (run_->state() != RunState::Idle)
        run_->stop();
    close();
}

QString MainWindow::closingNote() const {
    return QStringLiteral(" — ") + tr("программа закроется, когда обработка закончится");
}

void MainWindow::quitIfAskedDuringRun() {
    if (!quitRequested_)
        return;
    // The flag is cleared before closing, so that closeEvent starts from a clean state and can
    // take a new request if it has to refuse this one.
    quitRequested_ = false;
    close();
}

// ---- menus --------------------------------------------------------------------------------

void MainWindow::showAbout() {
    if (!aboutDialog_)
        return;
    // show alone does not bring a window that is already open to the front; raise and
    // activateWindow do.
    aboutDialog_->show();
    aboutDialog_->raise();
    aboutDialog_->activateWindow();
}

void MainWindow::openDateSettings() {
    if (dateSettingsDialog_)
        dateSettingsDialog_->exec();
}

void MainWindow::openQualityDialog() {
    if (qualityDialog_)
        qualityDialog_->exec();
}

void MainWindow::openTimeShiftDialog() {
    // The example is the first listed photo's date, read once for this showing.
    auto example = std::make_shared<std::unique_ptr<PhotoJob>>();
    if (photoList_->count() > 0) {
        // A photo that cannot be loaded is no error here: the outer pointer then holds an empty
        // inner one, and the dialog opens without an example.
        try {
            auto job = std::make_unique<PhotoJob>();
            job->Load(FileNameOfText(photoList_->item(0)->text()));
            *example = std::move(job);
        } catch (const std::exception&) {
            // no example
        }
    }
    // The dialog is made once and reused, so its callback outlives this call. It therefore reads
    // the member timeShiftExample_, filled anew for each showing; a captured local would keep the
    // first showing's photo for good.
    if (!timeShiftDialog_) {
        timeShiftDialog_ = new TimeShiftDialog(
            settings_,
            [this](const TimeShift& shift) -> std::optional<QString> {
                if (!timeShiftExample_ || !*timeShiftExample_)
                    return std::nullopt;
                try {
                    // The example uses the photo's own date, not the fixed one, and the shift
                    // being tried in the dialog replaces the stored one, so its effect is seen
                    // before it is saved.
                    DateChoice choice = currentDateChoice(false);
                    choice.shift = shift;
                    (*timeShiftExample_)->MakeDateText(choice, dateContext_);
                    // An empty text means that the photo was read but has no date, and the user is
                    // told so. A missing result, by contrast, means that there is no example at
                    // all.
                    const std::string& text = (*timeShiftExample_)->DateText();
                    return text.empty() ? tr("нет даты") : fromStd(text);
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            },
            this);
    }
    // The member is set before load, since the dialog may ask for the example from then on.
    timeShiftExample_ = example;
    timeShiftDialog_->load();
    timeShiftDialog_->exec();
    // The loaded photo is let go as soon as the dialog closes, not kept until the next showing.
    timeShiftExample_.reset();
    refreshTitleAndDateStrip();
}

void MainWindow::openWebSite() { openWebLink(); }

void MainWindow::mailAuthor() { openMailLink(); }

// The radio item of the stored choice; an unknown stored value shows as none.
void MainWindow::showDateFallback() {
    switch (ParseDateFallback(settings_.DateFallback).value_or(DateFallbackMode::None)) {
    case DateFallbackMode::None:
        fallbackNoneAction_->setChecked(true);
        break;
    case DateFallbackMode::Name:
        fallbackNameAction_->setChecked(true);
        break;
    case DateFallbackMode::Mtime:
        fallbackMtimeAction_->setChecked(true);
        break;
    }
}

// The radio item of the stored edge; an unknown stored number shows as none.
void MainWindow::showStampEdge() {
    // The value of the enum is used as the index, so the items have to stand in the order of
    // StampEdge's values.
    QAction* const items[] = {edgeNoneAction_, edgeOutlineAction_, edgeShadowAction_};
    items[static_cast<int>(StampEdgeFromSetting(settings_.StampEdge))]->setChecked(true);
}

// ---- output folder ------------------------------------------------------------------------

void MainWindow::chooseOutputFolder() {
    // One picker serves this command and addFolder, so each sets its own title before opening it.
    folderPicker_->setTitle(tr("Каталог для сохранения"));
    folderPicker_->choose([this](bool chosen) {  // guarded by the picker
        if (!chosen)
            return;
        // WithTrailingSeparator works on file names, so the text is turned into bytes and back.
        // showPhotoStarted treats a folder typed by hand the same way.
        const QString folder = TextOfFileName(WithTrailingSeparator(FileNameOfText(folderPicker_->folder())));
        // The field is locked while a run lasts; a folder chosen meanwhile takes its place
        // once the run is over.
        if (!outputFolderBox_->isEnabled()) {
            // endRun moves this into the field. A second choice made during the same run replaces
            // the first.
            chosenOutDir_ = folder;
            return;
        }
        outputFolderEdit_->setText(folder);
    });
}

// ---- photo list ---------------------------------------------------------------------------

void MainWindow::letMessagesThrough() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The number is taken from the list itself, so a method that changes the list only has to call
// this afterwards.
void MainWindow::showCount() { setCaption(photoCount_, QString::number(photoList_->count())); }

void MainWindow::appendEntries(const QStringList& paths) {
    const int n = static_cast<int>(paths.size());
    waitWindow_->setCount(n);
    waitWindow_->show();
    // k counts from 1, so the last step reports n of n. Events are handled before each entry, so
    // the wait window is painted, but a click or a signal of the run may also be served in the
    // middle of the loop. It holds no row number across that call and only appends, so rows may
    // shift meanwhile.
    for (int k = 1; k <= n; ++k) {
        letMessagesThrough();
        photoList_->addItem(paths[k - 1]);
        waitWindow_->showProgress(k, n);
    }
}

void MainWindow::finishAdding() {
    const QFontMetrics metrics(photoList_->font());
    // The whole list is measured, not just the new entries, because an earlier one may be the
    // widest. The extent sets how far the list scrolls sideways.
    int widest = 0;
    for (int i = 0; i < photoList_->count(); ++i) {
        const int w = metrics.horizontalAdvance(photoList_->item(i)->text());
        if (w > widest)
            widest = w;
    }
    photoList_->setHorizontalExtent(widest + 2);
    waitWindow_->hide();
    // During a run, the photo it is at (the photos it passed over stay ahead of it).
    if (photoList_->count() > runRow()) {
        // Outside a run this is the first row. The test before it covers an empty list, and a run
        // whose head is past the last entry: neither has a row to select. Errors of the preview
        // request go to the callers, which run guarded.
        photoList_->setCurrentRow(runRow());
        showSelectedPhoto();
    }
    showCount();
}

void MainWindow::addPhotos() {
    guarded([this] {
        if (addPhotosDialog_->exec() == QDialog::Accepted) {
            // The dialog's texts are first led back to the real file names, since a name with
            // invalid UTF-8 would otherwise name no file when it is opened.
            QStringList chosen;
            for (const QString& file : addPhotosDialog_->selectedFiles())
                chosen << QDir::toNativeSeparators(TextOfDialogFile(file));
            appendEntries(chosen);
            finishAdding();
            return;
        }
        // A cancelled dialog changes nothing in the list; only the count is shown again.
        showCount();
    });
}

void MainWindow::addFolder() {
    folderPicker_->setTitle(tr("Добавить каталог"));
    folderPicker_->choose([this](bool chosen) {  // guarded by the picker
        if (chosen) {
            addFolderPhotos(folderPicker_->folder());
        } else {
            showCount();
        }
    });
}

QStringList MainWindow::folderPhotos(const QString& folder) {
    QStringList names;
    // Events are handled for each photo found, so the window stays alive while a large folder is
    // read. The names come without their folder, which is put in front of them below, in the order
    // they were found.
    ForEachFolderPhoto(FileNameOfText(folder), [&](const std::string& name) {
        letMessagesThrough();
        names << TextOfFileName(name);
    });
    QStringList paths;
    for (const QString& name : names) paths << folder + QDir::separator() + name;
    return paths;
}

void MainWindow::addFolderPhotos(const QString& folder) {
    appendEntries(folderPhotos(folder));
    finishAdding();
}

void MainWindow::addPaths(const QStringList& paths) {
    guarded([&] {
        // All entries are gathered before one is added. The wait window can then count photos
        // instead of paths, so one folder of 50 photos counts as 50, and if reading a folder
        // throws, the list has not been touched.
        QStringList entries;
        for (const QString& path : paths) {
            if (NamesFolder(path))
                entries << folderPhotos(path);
            else
                entries << QDir::toNativeSeparators(path);
        }
        appendEntries(entries);
        finishAdding();
    });
}

void MainWindow::removeSelectedPhoto() {
    const int row = photoList_->currentRow();
    // A row can be current without being selected, as after clearSelection, so both are tested
    // before an entry is removed.
    if (row < 0 || !photoList_->item(row)->isSelected())
        return;
    // takeItem hands the entry over to the caller, so it has to be deleted here.
    delete photoList_->takeItem(row);
    // Qt may make a neighbour current after the removal. Clearing both the current row and the
    // selection means that a second removal does nothing until the user picks an entry again.
    photoList_->setCurrentRow(-1);
    photoList_->clearSelection();
    photoList_->repaint();
    showCount();
}

void MainWindow::clearList() {
    photoList_->clear();
    photoList_->repaint();
    // Without this the list would keep the sideways scroll range of the entries that are gone.
    photoList_->setHorizontalExtent(0);
    showCount();
}

// ---- preview ------------------------------------------------------------------------------

DateChoice MainWindow::currentDateChoice(bool useOtherDate) const {
    // The caller decides about the fixed date: the preview and the shift example pass false, the
    // run passes the setting. The choice also takes dateTimeFormat_ as last made by
    // makeDateTimeFormat.
    DateChoice choice = MakeDateChoice(useOtherDate, settings_.OtherDate, dateTimeFormat_, settings_.ShowDate,
                                       settings_.DateFormat, settings_.DateFallback);
    // A text that is no shift is none, as other bad values of date.ini count as their default.
    choice.shift = ParseTimeShift(settings_.TimeShift).value_or(TimeShift{});
    return choice;
}

void MainWindow::showInfoLine() {
    // The line is put together from members that showPreview and showPreparedPhoto fill, so they
    // have to be set before this is called.
    QString date = fromStd(dateText_);
    // A date found elsewhere than the shooting date names where it came from.
    QString source;
    switch (dateSource_) {
    case DateSource::ExifDigitized:
        source = tr("EXIF, дата оцифровки");
        break;
    case DateSource::ExifDateTime:
        source = tr("EXIF, дата изменения");
        break;
    case DateSource::Xmp:
        source = tr("XMP");
        break;
    case DateSource::Sidecar:
        source = tr("файл XMP рядом с фото");
        break;
    case DateSource::FileName:
        source = tr("имя файла");
        break;
    case DateSource::FileTime:
        source = tr("время изменения файла");
        break;
    case DateSource::Fixed:  // the user's own date, shown as it is
    case DateSource::Exif:
    case DateSource::None:
        break;
    }
    // A date text may already end in a space, and then no second one is added: both "2005" and
    // "2005 " become "2005 (XMP)".
    if (!source.isEmpty())
        date += (date.endsWith(' ') ? QString() : QStringLiteral(" ")) + '(' + source + ')';
    setCaption(infoLine_,
               tr("Высота: %1px Ширина: %2px Дата: %3").arg(imageHeight_).arg(imageWidth_).arg(date));
}

void MainWindow::previewSelectedPhoto() {
    guarded([this] { showSelectedPhoto(); });
}

void MainWindow::showSelectedPhoto() {
    const int row = photoList_->currentRow();
    if (row < 0 || !photoList_->item(row)->isSelected())
        return;
    // Read, dated and decoded (only at the size the frame shows it) on another thread: the window
    // waits neither on the disk nor on the decoder. The preview always shows the photo's own date,
    // whatever the fixed date says.
    const int ticket = ++previewTicket_;
    // The copier is made at the first preview and then kept, so a window that shows none does not
    // create it.
    if (!previewCopier_) {
        previewCopier_ =
            std::make_unique<PreviewCopier>([this](int done, PhotoPreview preview, std::exception_ptr error) {
                // The result may arrive on the copier's thread, while widgets may be touched only
                // on the window's own, so it is posted there as a queued call. With the window as
                // its target, the call is dropped if the window is gone by then.
                QMetaObject::invokeMethod(
                    this,
                    [this, done, preview = std::move(preview), error] { showPreview(done, preview, error); },
                    Qt::QueuedConnection);
            });
    }
    // The file name and the date choice are worked out here, on the window's thread, so the copier
    // need not read the list or settings_ while they may be changing.
    previewCopier_->Request(ticket, PreviewRequest{FileNameOfText(photoList_->item(row)->text()),
                                                   currentDateChoice(false), dateContext_});
}

void MainWindow::showPreview(int ticket, const PhotoPreview& preview, std::exception_ptr error) {
    // If photo A was asked for with ticket 7 and photo B with 8, the answer for 7 is dropped here,
    // even when it is an error, so an overtaken photo opens no box.
    if (ticket != previewTicket_)
        return;  // another picture has been shown since
    guarded([&] {
        if (error)
            std::rethrow_exception(error);
        // These lines are reached only without an error: a photo that cannot be previewed leaves
        // the former picture and its info line in place.
        imageWidth_ = preview.width;
        imageHeight_ = preview.height;
        dateText_ = preview.dateText;
        dateSource_ = preview.dateSource;
        previewPicture_->setPicture(preview.copy);
        previewPicture_->repaint();
        showInfoLine();
    });
}

// ---- the batch run ------------------------------------------------------------------------

void MainWindow::setRunControlsEnabled(bool enabled) {
    // The start button stays enabled because it also stops the run. The folder button and the
    // menus stay usable too, which is why finishAdding asks for the run's row and
    // chooseOutputFolder puts a new folder aside.
    addPhotosButton_->setEnabled(enabled);
    clearListButton_->setEnabled(enabled);
    photoList_->setEnabled(enabled);
    outputFolderBox_->setEnabled(enabled);
}

void MainWindow::createRun() {
    // The run is given functions instead of values and asks again when it needs them. They all but
    // the last read this window's members, so the destructor deletes the run before those members
    // go.
    BatchRun::Sources sources;
    sources.settings = [this] { return currentRunSettings(); };
    sources.dateContext = [this]() -> const DateTextContext& { return dateContext_; };
    sources.passOverFailures = [this] { return settings_.SkipFailedPhotos; };
    // While a dialog opened meanwhile is open (the settings, say), no photo begins.
    sources.blockingWindow = []() -> QObject* { return QApplication::activeModalWidget(); };
    // hardware_concurrency may return 0 when the number is not known; the run then gets 1.
    run_ = new BatchRun(std::move(sources),
                        static_cast<int>(std::max(1u, std::thread::hardware_concurrency())), this);
    run_->setObjectName("batchRun");
    // For each photo, started comes first and then what its preparation found; after that it is
    // either written or failed. The handlers find its entry by runRow, so they rely on that order.
    connect(run_, &BatchRun::photoStarted, this, &MainWindow::showPhotoStarted);
    connect(run_, &BatchRun::photoPrepared, this, &MainWindow::showPreparedPhoto);
    connect(run_, &BatchRun::photoWritten, this, &MainWindow::takeWrittenPhoto);
    connect(run_, &BatchRun::photoFailed, this, &MainWindow::showFailedPhoto);
    // A failed photo leaves the run halted, its photo first in the list, until "STOP!" ends it; an
    // exit asked for meanwhile happens now that the error box is closed.
    connect(run_, &BatchRun::halted, this, &MainWindow::quitIfAskedDuringRun);
    // endRun goes first, so the summary of skipped photos has been read and closed before a
    // pending exit closes the window.
    connect(run_, &BatchRun::finished, this, [this] {
        endRun();
        quitIfAskedDuringRun();
    });
}

// The row of the photo the run is at: the photos it passed over stay ahead of it.
int MainWindow::runRow() const { return run_->state() == RunState::Idle ? 0 : run_->head(); }

void MainWindow::startOrStopRun() {
    if (run_->state() != RunState::Idle) {
        // Running: the photo in hand is finished first. Halted: the run ends now.
        run_->stop();
        return;
    }
    // The list is locked because the handlers find photos by row: an entry removed by hand would
    // shift the rows and the wrong one would be taken out or marked. Entries added at the end do
    // no such harm.
    setRunControlsEnabled(false);
    goStopButton_->setText(kStop);
    // The run gets the names as they stand now, in the list's order. Photos added later are not
    // part of it and stay in the list.
    std::vector<std::string> photos;
    for (int i = 0; i < photoList_->count(); ++i)
        photos.push_back(FileNameOfText(photoList_->item(i)->text()));
    // With a maximum of 0 a progress bar shows a moving "busy" sign, so an empty list counts as
    // one step.
    progressBar_->setMaximum(std::max(static_cast<int>(photos.size()), 1));
    progressBar_->setValue(0);
    run_->start(photos);
}

QString MainWindow::runTitle(int n) const {
    // The closing note is added again here, since the title of the next photo would otherwise wipe
    // out the one that closeEvent put there.
    return QStringLiteral("%1 %2/%3").arg(QString::fromLatin1(kMainTitle)).arg(n).arg(run_->count()) +
           (quitRequested_ ? closingNote() : QString());
}

PhotoRunSettings MainWindow::currentRunSettings() const {
    // The values are given by position, so their order has to follow the fields of
    // PhotoRunSettings. The folder is read from the edit field, so one typed by hand counts even
    // before it is saved, and gets its trailing separator if it lacks one.
    return PhotoRunSettings{currentDateChoice(settings_.useOtherDate),
                            StampStyle{settings_.DatePos, settings_.ColorDate, settings_.font,
                                       StampEdgeFromSetting(settings_.StampEdge), applicationSystemColors()},
                            static_cast<std::uint8_t>(settings_.Compression),
                            pixelsPerInch_,
                            settings_.KeepExif,
                            settings_.Lossless,
                            WithTrailingSeparator(FileNameOfText(outputFolderEdit_->text()))};
}

// The photo the run begins: its number in the title, its entry current. Settings are read afresh
// for every photo: a dialog saved between photos applies to this one.
void MainWindow::showPhotoStarted(int n) {
    goStopButton_->setText(kStop);
    // The field is made to show the folder in the form the run uses, with its trailing separator.
    outputFolderEdit_->setText(
        TextOfFileName(WithTrailingSeparator(FileNameOfText(outputFolderEdit_->text()))));
    setWindowTitle(runTitle(n));
    photoList_->setCurrentRow(runRow());
}

// What the photo's preparation found, as far as it got (its failure comes next).
void MainWindow::showPreparedPhoto(const PreparedPhoto& photo) {
    using Stage = PreparedPhoto::Stage;
    // The tests use >=, so the stages have to be declared in the order Loaded, Dated, Stamped. A
    // photo that fails while being dated still brings its size up to date, but leaves the old
    // picture and info line.
    if (photo.reached >= Stage::Loaded) {
        imageWidth_ = photo.imageWidth;
        imageHeight_ = photo.imageHeight;
        stampMargin_ = photo.stampMargin;
    }
    if (photo.reached >= Stage::Dated) {
        dateText_ = photo.dateText;
        dateSource_ = photo.dateSource;
    }
    if (photo.reached >= Stage::Stamped) {
        // Raising the ticket makes a preview asked for before this moment arrive too late, so it
        // cannot replace the run's picture.
        ++previewTicket_;
        previewPicture_->setPicture(photo.frameCopy);
        previewPicture_->repaint();
        showInfoLine();
    }
}

// The photo is written: it leaves the list.
void MainWindow::takeWrittenPhoto(int n) {
    progressBar_->setValue(n);
    ++previewTicket_;
    previewPicture_->clear();
    previewPicture_->repaint();
    // Removing the entry moves the next photo into the same row. With two photos passed over, the
    // run is at row 2: that entry goes, and the next photo is again at row 2.
    delete photoList_->takeItem(runRow());
    photoList_->repaint();
}

void MainWindow::showFailedPhoto(int n, std::exception_ptr error, bool passedOver) {
    // There are three ways out: a passed-over photo is only marked and the run goes on, an
    // unattended end writes to the log, and otherwise an error box opens. The first takes the last
    // message of passedOver, which the run has therefore stored before it sends the signal.
    if (passedOver)
        markFailedPhoto(n, run_->passedOver().back());
    else if (endingNow_)
        LogUnattended(error);
    else
        guarded([&] { std::rethrow_exception(error); });
}

// Nothing was written for the photo: it stays in the list, marked with its message, ahead of the
// photo the run goes on with.
void MainWindow::markFailedPhoto(int n, const std::string& message) {
    // The run has already moved on past this photo, so its entry is one row before the run's. If
    // the photo at row 2 fails, the run is at row 3 by now.
    QListWidgetItem* entry = photoList_->item(runRow() - 1);
    entry->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
    entry->setToolTip(failureText(message));
    // A failed photo counts as a step too, so the bar still reaches its end.
    progressBar_->setValue(n);
    ++previewTicket_;
    previewPicture_->clear();
    previewPicture_->repaint();
    photoList_->repaint();
}

QString MainWindow::skippedSummary(int skipped, int handled) {
    // tr itself puts the number of skipped photos in place of %n and picks the plural form by it;
    // arg then fills %1 with the number handled.
    return tr("Не обработано фото: %n из %1. Они остались в списке и отмечены значком ошибки.", nullptr,
              skipped)
        .arg(handled);
}

QString MainWindow::skippedGroup(int count, const QString& error) {
    return tr("%n фото: %1", nullptr, count).arg(error);
}

// One message for every photo the run passed over, by what went wrong, in the order first seen.
void MainWindow::reportSkippedPhotos() {
    if (run_->passedOver().empty() || endingNow_)
        return;
    // The messages are turned into their shown text before they are grouped, so two failures that
    // read the same to the user fall into one group.
    std::vector<QString> errors;
    for (const std::string& message : run_->passedOver()) errors.push_back(failureText(message));
    std::vector<std::pair<QString, int>> groups;
    // The groups are searched from the front and new ones are added at the end, which keeps the
    // order: errors A, B, A give A with 2 and then B with 1.
    for (const QString& error : errors) {
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == error; });
        if (group == groups.end())
            groups.emplace_back(error, 1);
        else
            ++group->second;
    }
    QString text = skippedSummary(static_cast<int>(errors.size()), run_->handled());
    for (const auto& [error, count] : groups) text += QStringLiteral("\n\n") + skippedGroup(count, error);
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::endRun() {
    // A folder picked during the run takes its place now, before the field is unlocked.
    if (chosenOutDir_) {
        outputFolderEdit_->setText(*chosenOutDir_);
        chosenOutDir_.reset();
    }
    progressBar_->setValue(0);
    showCount();
    // A preview still under way must not appear after the picture has been cleared.
    ++previewTicket_;
    previewPicture_->clear();
    previewPicture_->repaint();
    setRunControlsEnabled(true);
    setWindowTitle(QString::fromLatin1(kMainTitle));
    goStopButton_->setText(kGo);
    // This comes last because its box waits for the user: by then the controls, the title and the
    // picture are already back in their idle state.
    reportSkippedPhotos();
}

}  // namespace stampora
