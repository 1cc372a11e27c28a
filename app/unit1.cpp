/*
 * Builds the main window at fixed pixel positions and does two things with it: previews the
 * selected photo and stamps the whole list. Both run a PhotoJob on the GUI thread through load,
 * date text and decode; the batch goes on to stamp, encode and save, then takes the photo off the
 * front of the list. The menus, the date panel and the run share settings_, read from the ini file
 * at construction. Events are processed between photos, so stopping or closing during a run only
 * raises a flag. SetWindows has to be called before photos are added.
 */
#include "app/unit1.h"

#include "app/application.h"
#include "app/widgets.h"
#include "dialogs/dirdialog.h"
#include "dialogs/formstyle.h"
#include "dialogs/photopreview.h"
#include "dialogs/unit2.h"
#include "dialogs/unit3.h"
#include "dialogs/unit4.h"
#include "dialogs/unit5.h"
#include "stamp/drawstamp.h"
#include "stamp/pipeline.h"

#include <QAction>
#include <QActionGroup>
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
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <exception>

namespace stampora {

namespace {

// These captions are also state: Button1Click compares the button's text with kGo to tell a start
// from a stop.
const QString kGo = QStringLiteral("GO!");
const QString kStop = QStringLiteral("STOP!");

std::string ToStd(const QString& text) { return text.toStdString(); }
QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// The pictures of the three bitmap buttons; Qt greys them out for the disabled state.
QIcon ButtonIcon(char kind) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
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
    // BitBtn1's 'd' arrives here, as would any other letter.
    default:  // add a folder
        p.setPen(QPen(QColor(120, 90, 20), 1));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(1, 5, 14, 9);
        p.drawRect(1, 3, 6, 2);
        break;
    }
    return QIcon(pixmap);
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    // The labels are in no layout, so nothing else would give them a fitting size.
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QRect& place, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    return button;
}

// Sets a label's text and lets it size itself to it.
void SetCaption(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

}  // namespace

TForm1::TForm1(QString iniPath, int pixelsPerInch, QWidget* parent)
    : QMainWindow(parent), iniPath_(std::move(iniPath)), pixelsPerInch_(pixelsPerInch) {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("Stampora"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The order matters: the menus connect to ListBox1, the tab order needs the controls, and
    // FormCreate at the end writes loaded settings into menu items, the date panel and the folder
    // field.
    CreateControls();
    CreateMenus();
    SetTabOrder();
    ApplyFormStyle(this, 881, 487);
    // The client area under the menu bar is fixed; the window is as tall as the menu bar
    // turns out to be in the window's font and style, plus that area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Lays the window out now, so that centring works with its final size.
    layout()->activate();
    CenterOnScreen(this);
    FormCreate();
}

TForm1::~TForm1() = default;

// The windows stay owned by the caller. The about box and both settings dialogs may be null, and
// their commands then do nothing; the wait window is used without a test as soon as photos are
// added.
void TForm1::SetWindows(TAboutBox* about, TForm3* wait, TForm4* dateSettings, TForm5* quality) {
    aboutBox_ = about;
    form3_ = wait;
    form4_ = dateSettings;
    form5_ = quality;
    // Lets the date dialog refresh the date panel without waiting for this window to be activated.
    if (form4_)
        form4_->setActivateMain([this] { FormActivate(); });
}

void TForm1::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    // The same size as ApplyFormStyle gets in the constructor; change both together.
    client->setFixedSize(881, 487);
    setCentralWidget(client);

    Label2 = MakeLabel(client, "Label2", 8, 24, QStringLiteral("Окно предпросмотра:"));
    Panel1 = new QFrame(client);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(8, 40, 417, 317);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    Image1 = new PictureBox(Panel1);
    Image1->setObjectName("Image1");
    Image1->setGeometry(8, 8, 400, 300);
    Label1 = MakeLabel(client, "Label1", 8, 361, QString());

    Button2 = MakeButton(client, "Button2", QRect(432, 11, 113, 22), QStringLiteral("Добавить фото"));
    Button2->setToolTip(QStringLiteral("Добавить фото в список"));
    Button2->setIcon(ButtonIcon('+'));
    Button4 = MakeButton(client, "Button4", QRect(552, 11, 113, 22), QStringLiteral("Очистить список"));
    Button4->setToolTip(QStringLiteral("Очистить список фотографий"));
    Button4->setIcon(ButtonIcon('x'));
    BitBtn1 = MakeButton(client, "BitBtn1", QRect(672, 11, 33, 22), QString());
    BitBtn1->setToolTip(QStringLiteral("Добавить каталог"));
    BitBtn1->setIcon(ButtonIcon('d'));
    Label3 = MakeLabel(client, "Label3", 752, 24, QStringLiteral("Количество фото:"));
    Label4 = MakeLabel(client, "Label4", 848, 24, QStringLiteral("0"));

    ListBox1 = new PhotoListBox(client);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setGeometry(432, 40, 441, 317);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);

    Label5 = MakeLabel(client, "Label5", 8, 384, QStringLiteral("Превью даты:"));
    Panel2 = new ClickablePanel(client);
    Panel2->setObjectName("Panel2");
    Panel2->setGeometry(8, 400, 233, 33);
    Panel2->setText(QStringLiteral("Дата"));

    GroupBox2 = new QGroupBox(QStringLiteral("Каталог для сохранения:"), client);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(344, 384, 529, 49);
    // The positions of the controls in a group box count from the box's corner. Being its
    // children, they are also disabled with it, which locks the folder during a run.
    Edit1 = new QLineEdit(QStringLiteral("Каталог для сохранения"), GroupBox2);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(8, 20, 409, 21);
    Button3 = MakeButton(GroupBox2, "Button3", QRect(424, 20, 97, 21), QStringLiteral("Обзор..."));

    GroupBox3 = new QGroupBox(client);
    GroupBox3->setObjectName("GroupBox3");
    GroupBox3->setGeometry(8, 440, 865, 41);
    ProgressBar1 = new QProgressBar(GroupBox3);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(8, 16, 681, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // The bar shows photos done, not a percentage: a run sets its maximum to the number of photos.
    ProgressBar1->setTextVisible(false);
    Button1 = MakeButton(GroupBox3, "Button1", QRect(704, 16, 145, 17), kGo);

    OpenPictureDialog1 = new QFileDialog(this, QStringLiteral("Добавить фото..."));
    OpenPictureDialog1->setObjectName("OpenPictureDialog1");
    OpenPictureDialog1->setFileMode(QFileDialog::ExistingFiles);
    OpenPictureDialog1->setNameFilter(QStringLiteral("JPEG Image File (*.jpg *.jpeg)"));
    // Qt's own dialog is made of widgets that can be extended; a native one would not show
    // additions.
    OpenPictureDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    OpenPictureDialog1->setSizeGripEnabled(true);
    AddPhotoPreview(OpenPictureDialog1);
    DirDialog1 = new TDirDialog(this);
    DirDialog1->setObjectName("DirDialog1");

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ListBox1, &PhotoListBox::UserSelected, this, &TForm1::ListBox1Click);
    connect(Panel2, &ClickablePanel::Clicked, this, &TForm1::Panel2Click);
}

void TForm1::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    N1 = bar->addMenu(QStringLiteral("Файл"));
    N5 = N1->addAction(QStringLiteral("Добавить фото..."), this, &TForm1::Button2Click);
    N7 = N1->addAction(QStringLiteral("Добавить каталог..."), this, &TForm1::BitBtn1Click);
    N2 = N1->addAction(QStringLiteral("Выход"), this, &TForm1::N2Click);
    N8 = bar->addMenu(QStringLiteral("Настройки"));
    N9 = N8->addAction(QStringLiteral("Дата..."), this, &TForm1::Panel2Click);
    N12 = N8->addAction(QStringLiteral("Компрессия..."), this, &TForm1::N12Click);
    N8->addSeparator();
    N13 = N8->addMenu(QStringLiteral("Если в фото нет даты съёмки"));
    // An action group is exclusive by default: checking one item unchecks the others, so
    // ShowDateFallback needs to check only one.
    auto* fallbacks = new QActionGroup(N13);
    // Pointers to the members, so that the loop can store each new action in its own field.
    const std::pair<QAction**, std::pair<const char*, QString>> fallbackItems[] = {
        {&N14, {"none", QStringLiteral("Без даты")}},
        {&N15, {"name", QStringLiteral("Из EXIF и имени файла")}},
        {&N16, {"mtime", QStringLiteral("Из EXIF, имени и времени изменения файла")}},
    };
    for (const auto& [action, item] : fallbackItems) {
        *action = N13->addAction(item.second);
        (*action)->setCheckable(true);
        fallbacks->addAction(*action);
        // `triggered` comes from the user's choice and not from setChecked, so showing the stored
        // value does not write it back.
        connect(*action, &QAction::triggered, this,
                [this, value = item.first] { settings_.DateFallback = value; });
    }
    // The mark is set again whenever the submenu opens, so it follows settings_ even if the value
    // was changed elsewhere.
    connect(N13, &QMenu::aboutToShow, this, &TForm1::ShowDateFallback);
    N17 = N8->addMenu(QStringLiteral("Край даты"));
    auto* edges = new QActionGroup(N17);
    const std::pair<QAction**, std::pair<StampEdge, QString>> edgeItems[] = {
        {&N18, {StampEdge::None, QStringLiteral("Нет")}},
        {&N19, {StampEdge::Outline, QStringLiteral("Контур")}},
        {&N20, {StampEdge::Shadow, QStringLiteral("Тень")}},
    };
    for (const auto& [action, item] : edgeItems) {
        *action = N17->addAction(item.second);
        (*action)->setCheckable(true);
        edges->addAction(*action);
        connect(*action, &QAction::triggered, this, [this, edge = item.first] {
            // Stored as a number, which StampEdgeFromSetting turns back into an edge when it is
            // read. The panel is updated here because choosing a menu item need not activate the
            // window again.
            settings_.StampEdge = static_cast<std::int32_t>(edge);
            Panel2->SetEdge(edge);
        });
    }
    connect(N17, &QMenu::aboutToShow, this, &TForm1::ShowStampEdge);
    N3 = bar->addMenu(QStringLiteral("Справка"));
    N10 = N3->addAction(QStringLiteral("Перейти на сайт программы..."), this, &TForm1::N10Click);
    N11 = N3->addAction(QStringLiteral("Написать автору..."), this, &TForm1::N11Click);
    N4 = N3->addAction(QStringLiteral("О программе..."), this, &TForm1::N4Click);
    const std::pair<QObject*, const char*> names[] = {
        {N1, "N1"},   {N5, "N5"},   {N7, "N7"},   {N2, "N2"},   {N8, "N8"},   {N9, "N9"},   {N12, "N12"},
        {N3, "N3"},   {N10, "N10"}, {N11, "N11"}, {N4, "N4"},   {N13, "N13"}, {N14, "N14"}, {N15, "N15"},
        {N16, "N16"}, {N17, "N17"}, {N18, "N18"}, {N19, "N19"}, {N20, "N20"}};
    for (const auto& [object, name] : names) object->setObjectName(name);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    N6 = PopupMenu1->addAction(QStringLiteral("Удалить"), this, &TForm1::N6Click);
    N6->setObjectName("N6");
    // For a scroll area the position counts from the viewport, not the outer frame, so the
    // viewport has to do the mapping.
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });
}

void TForm1::SetTabOrder() {
    QWidget* order[] = {Edit1, Button3, Button1, ListBox1, BitBtn1, Panel2, Button2, Button4};
    // Links neighbours in pairs: 8 widgets take 7 calls, and the condition i + 1 < size keeps the
    // last pair inside the array.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

// ---- start-up, activation, exit -------------------------------------------------------------

void TForm1::FormCreate() {
    // The settings come first, since the folder field is filled from them.
    LoadINI();
    Edit1->setText(FromStd(settings_.OutDir));
}

void TForm1::LoadINI() {
    // The namespace has to be written out: inside the class the plain name finds this method
    // instead of the function.
    stampora::LoadINI(ToStd(iniPath_), settings_);
    ShowDateFallback();
    ShowStampEdge();
    Panel2->SetEdge(StampEdgeFromSetting(settings_.StampEdge));
    QFont face = Panel2->font();
    face.setFamily(FromStd(settings_.font));
    Panel2->setFont(face);
}

void TForm1::SaveToINI() {
    // The folder field is the current value of OutDir, not settings_. It goes into a copy, so
    // saving leaves the settings in memory as they are.
    StampSettings toSave = settings_;
    toSave.OutDir = ToStd(Edit1->text());
    stampora::SaveToINI(ToStd(iniPath_), toSave);
}

// CurrentDateChoice uses the stored result, so changed format settings take effect only after this
// has run again, which FormActivate sees to.
void TForm1::CreateDateTimeFormat() {
    dateTimeFormat_ = stampora::CreateDateTimeFormat(settings_.ShowDate, settings_.DateFormat,
                                                     settings_.ShowTime, settings_.TimeFormat);
}

// Brings the title and the date panel up to date with settings_. It runs on activation, on the
// first showing and on the date dialog's request, so it has to be harmless when repeated, also in
// the middle of a run.
void TForm1::FormActivate() {
    setWindowTitle(QString::fromLatin1(kMainTitle));
    CreateDateTimeFormat();
    // An empty format leaves the panel blank; the formatter is not asked.
    Panel2->setText(dateTimeFormat_.empty()
                        ? QString()
                        : FromStd(FormatDateTime(dateTimeFormat_, NowLocal(), dateContext_)));
    QFont font = Panel2->font();
    font.setFamily(FromStd(settings_.font));
    font.setPointSize(8);
    // FontStyle is a set of bits: 1 bold, 2 italic, 4 underline, 8 strike-out. A value of 5 is
    // bold and underlined.
    font.setBold(settings_.FontStyle & 1);
    font.setItalic(settings_.FontStyle & 2);
    font.setUnderline(settings_.FontStyle & 4);
    font.setStrikeOut(settings_.FontStyle & 8);
    Panel2->setFont(font);
    QPalette palette = Panel2->palette();
    palette.setColor(QPalette::WindowText, ResolveColor(settings_.ColorDate));
    Panel2->setPalette(palette);
    Panel2->SetEdge(StampEdgeFromSetting(settings_.StampEdge));
}

void TForm1::FormDestroy() { SaveToINI(); }

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The event also comes when the window loses activation, hence the second test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first showing counts as the first activation, also where the platform activates
    // no window (offscreen).
    if (!activatedOnce_) {
        activatedOnce_ = true;
        FormActivate();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (runActive_) {
        // The run goes on; the program ends once it is over.
        quitRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
    if (aboutBox_)
        aboutBox_->hide();
    // Queued, so the close event is finished before the event loop is told to end.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TForm1::N2Click() { close(); }

void TForm1::QuitWhenRunIsOver() {
    if (!quitRequested_)
        return;
    // Cleared before closing, so one request leads to one close. The run must already count as
    // over, or closeEvent would refuse and raise the flag again.
    quitRequested_ = false;
    close();
}

// ---- menus --------------------------------------------------------------------------------

void TForm1::N4Click() {
    if (!aboutBox_)
        return;
    aboutBox_->show();
    aboutBox_->raise();
    aboutBox_->activateWindow();
}

// Serves both a click on the date panel and the menu item.
void TForm1::Panel2Click() {
    if (form4_)
        form4_->exec();
}

void TForm1::N12Click() {
    if (form5_)
        form5_->exec();
}

void TForm1::N10Click() { OpenWebLink(); }

void TForm1::N11Click() { OpenMailLink(); }

// The radio item of the stored choice; an unknown stored value shows as none.
void TForm1::ShowDateFallback() {
    switch (ParseDateFallback(settings_.DateFallback).value_or(DateFallbackMode::None)) {
    case DateFallbackMode::None:
        N14->setChecked(true);
        break;
    case DateFallbackMode::Name:
        N15->setChecked(true);
        break;
    case DateFallbackMode::Mtime:
        N16->setChecked(true);
        break;
    }
}

// The radio item of the stored edge; an unknown stored number shows as none.
void TForm1::ShowStampEdge() {
    QAction* const items[] = {N18, N19, N20};
    // The edge's number is the index, so the array has to keep the order of the StampEdge values.
    items[static_cast<int>(StampEdgeFromSetting(settings_.StampEdge))]->setChecked(true);
}

// ---- output folder ------------------------------------------------------------------------

void TForm1::Button3Click() {
    DirDialog1->Title = QStringLiteral("Каталог для сохранения");
    DirDialog1->Execute([this](bool chosen) {
        if (!chosen)
            return;
        // The separator is needed because the output's name is appended to the folder directly.
        const QString folder = FromStd(WithTrailingSeparator(ToStd(DirDialog1->DirName())));
        // The field is locked while a run lasts; a folder chosen meanwhile takes its place
        // once the run is over.
        if (!GroupBox2->isEnabled()) {
            // EndOfRun puts this into the field. Choosing twice during a run keeps the later
            // folder.
            chosenOutDir_ = folder;
            return;
        }
        Edit1->setText(folder);
    });
}

// ---- photo list ---------------------------------------------------------------------------

void TForm1::LetMessagesThrough() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TForm1::ShowCount() { SetCaption(Label4, QString::number(ListBox1->count())); }

// Fills the list under the wait window, which stays open for FinishAdding to hide; the two are
// called as a pair. Events are handled before each entry so that the wait window is drawn.
void TForm1::AppendEntries(const QStringList& paths) {
    const int n = static_cast<int>(paths.size());
    form3_->ProgressBar1->setMaximum(n);
    form3_->show();
    for (int k = 1; k <= n; ++k) {
        LetMessagesThrough();
        ListBox1->addItem(paths[k - 1]);
        form3_->ShowProgress(k, n);
    }
}

void TForm1::FinishAdding() {
    const QFontMetrics metrics(ListBox1->font());
    int widest = 0;
    for (int i = 0; i < ListBox1->count(); ++i) {
        // All entries are measured, not just the new ones, because the extent is set anew for the
        // whole list.
        const int w = metrics.horizontalAdvance(ListBox1->item(i)->text());
        if (w > widest)
            widest = w;
    }
    ListBox1->SetHorizontalExtent(widest + 2);
    form3_->hide();
    if (ListBox1->count() > 0) {
        ListBox1->setCurrentRow(0);
        // Called directly, so the first photo is previewed after adding, whether or not it was
        // selected before.
        ListBox1Click();
    }
    ShowCount();
}

void TForm1::Button2Click() {
    if (OpenPictureDialog1->exec() == QDialog::Accepted) {
        QStringList chosen;
        // Qt returns paths with forward slashes; the list shows the platform's own.
        for (const QString& file : OpenPictureDialog1->selectedFiles())
            chosen << QDir::toNativeSeparators(file);
        AppendEntries(chosen);
        FinishAdding();
        return;
    }
    ShowCount();
}

void TForm1::BitBtn1Click() {
    DirDialog1->Title = QStringLiteral("Добавить каталог");
    // The answer arrives through a callback, so anything that depends on the chosen folder has to
    // happen inside it.
    DirDialog1->Execute([this](bool chosen) {
        if (chosen) {
            AddFolder(DirDialog1->DirName());
        } else {
            ShowCount();
        }
    });
}

void TForm1::AddFolder(const QString& folder) {
    QStringList names;
    // The names are collected before the list is touched: the wait window needs the total first.
    // Events are let through here because a large folder takes time.
    ForEachFolderPhoto(ToStd(folder), [&](const std::string& name) {
        LetMessagesThrough();
        names << FromStd(name);
    });
    QStringList paths;
    for (const QString& name : names) paths << folder + QDir::separator() + name;
    AppendEntries(paths);
    FinishAdding();
}

void TForm1::N6Click() {
    const int row = ListBox1->currentRow();
    // A row can be current without being selected, so both are tested; otherwise the menu could
    // remove a photo that is not highlighted.
    if (row < 0 || !ListBox1->item(row)->isSelected())
        return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete ListBox1->takeItem(row);
    // No neighbour is selected in its place, so a second "Удалить" does nothing until another
    // photo is picked.
    ListBox1->setCurrentRow(-1);
    ListBox1->clearSelection();
    ListBox1->repaint();
    ShowCount();
}

void TForm1::Button4Click() {
    ListBox1->clear();
    ListBox1->repaint();
    // With no entries left there is nothing to scroll to. The preview picture is left as it is.
    ListBox1->SetHorizontalExtent(0);
    ShowCount();
}

// ---- preview ------------------------------------------------------------------------------

DateChoice TForm1::CurrentDateChoice(bool useOtherDate) const {
    // dateTimeFormat_ is the one member here that is derived from other settings; the rest is read
    // from settings_ at the moment of the call.
    return MakeDateChoice(useOtherDate, settings_.OtherDate, dateTimeFormat_, settings_.ShowDate,
                          settings_.DateFormat, settings_.DateFallback);
}

void TForm1::ShowInfoLine() {
    QString date = FromStd(dateText_);
    // A date found elsewhere than the shooting date names where it came from.
    QString source;
    switch (dateSource_) {
    case DateSource::ExifDigitized:
        source = QStringLiteral("EXIF, дата оцифровки");
        break;
    case DateSource::ExifDateTime:
        source = QStringLiteral("EXIF, дата изменения");
        break;
    case DateSource::FileName:
        source = QStringLiteral("имя файла");
        break;
    case DateSource::FileTime:
        source = QStringLiteral("время изменения файла");
        break;
    case DateSource::Fixed:  // the user's own date, shown as it is
    case DateSource::Exif:
    case DateSource::None:
        break;
    }
    // The date text may already end in a space, and then no second one is added. "01.02.2020" from
    // a file name becomes "01.02.2020 (имя файла)".
    if (!source.isEmpty())
        date += (date.endsWith(' ') ? QString() : QStringLiteral(" ")) + '(' + source + ')';
    // The date is filled in last: a "%1" inside it would otherwise be taken for a placeholder by a
    // later arg.
    SetCaption(
        Label1,
        QStringLiteral("Высота: %1px Ширина: %2px Дата: %3").arg(imageHeight_).arg(imageWidth_).arg(date));
}

// Makes the preview on the GUI thread, so the window waits for it. The picture and the line under
// it change only after decoding; if a step throws, the previous ones stay on screen.
void TForm1::ListBox1Click() {
    const int row = ListBox1->currentRow();
    if (row < 0 || !ListBox1->item(row)->isSelected())
        return;
    PhotoJob job;
    job.Load(ToStd(ListBox1->item(row)->text()));
    imageWidth_ = job.ImageWidth();
    imageHeight_ = job.ImageHeight();
    // The preview always shows the photo's own date, whatever the fixed date says.
    job.MakeDateText(CurrentDateChoice(false), dateContext_);
    // Read again because making the date text also settles the orientation, which can exchange
    // width and height.
    imageWidth_ = job.ImageWidth();
    imageHeight_ = job.ImageHeight();
    dateText_ = job.DateText();
    dateSource_ = job.DateTextSource();
    job.Decode();
    Image1->SetPicture(ToQImage(job.Bitmap()));
    Image1->repaint();
    ShowInfoLine();
}

// ---- the batch run ------------------------------------------------------------------------

void TForm1::SetRunControlsEnabled(bool enabled) {
    Button2->setEnabled(enabled);
    Button4->setEnabled(enabled);
    ListBox1->setEnabled(enabled);
    // Locks the folder field and its button together, as they are children of the box.
    GroupBox2->setEnabled(enabled);
}

// One button with three meanings: it starts a run, asks a running one to stop, or tidies up after
// one that an error halted. The last two both show "STOP!", and runActive_ tells them apart.
void TForm1::Button1Click() {
    if (Button1->text() != kGo) {
        stopRequested_ = true;
        if (runActive_)
            return;  // the loop sees the request before its next photo
        // Halted by an error: finish the run that the failure left open.
        LetMessagesThrough();
        Button1->setText(kGo);
        EndOfRun();
        QuitWhenRunIsOver();
        return;
    }

    stopRequested_ = false;
    SetRunControlsEnabled(false);
    Button1->setText(kStop);
    // The count is fixed at the start, while the list shrinks with each finished photo. Entries
    // appended during the run are left for the next one.
    runCount_ = ListBox1->count();
    // At least 1, because Qt shows a bar whose range is 0 to 0 as a busy indicator.
    ProgressBar1->setMaximum(std::max(runCount_, 1));
    ProgressBar1->setValue(0);

    runActive_ = true;
    // The guard compares this with the count at its destruction: a higher number means that the
    // function is being left by an exception.
    const int uncaught = std::uncaught_exceptions();
    struct RunGuard {
        TForm1* form;
        int uncaught;
        ~RunGuard() {
            // Cleared on every way out. After an exception the controls stay locked and the button
            // keeps "STOP!", until a click on it takes the tidying branch above.
            form->runActive_ = false;
            // A failed photo leaves the run halted; an exit asked for meanwhile waits for the
            // error box to be closed.
            if (std::uncaught_exceptions() > uncaught) {
                if (auto* app = StamporaApplication::Instance())
                    app->AfterErrorBox([f = form] { f->QuitWhenRunIsOver(); });
            }
        }
    } guard{this, uncaught};

    for (int n = 1; n <= runCount_; ++n) {
        // Clicks on "STOP!" and on the close button are handled here, so a photo in work is
        // finished before a stop takes effect.
        LetMessagesThrough();
        if (stopRequested_) {
            Button1->setText(kGo);
            break;
        }
        RunPhoto(n);
    }
    // Cleared ahead of the guard, because QuitWhenRunIsOver closes the window and closeEvent
    // refuses while a run is active.
    runActive_ = false;
    EndOfRun();
    QuitWhenRunIsOver();
}

// Takes the first photo of the list through all steps. Any of them may throw, which ends the run.
void TForm1::RunPhoto(int n) {
    Button1->setText(kStop);
    // Repeated for each photo, since Save appends the output's name directly to this text.
    Edit1->setText(FromStd(WithTrailingSeparator(ToStd(Edit1->text()))));
    setWindowTitle(QStringLiteral("%1 %2/%3").arg(QString::fromLatin1(kMainTitle)).arg(n).arg(runCount_));

    // Kept in a member, so after a failure the job lives on until EndOfRun releases it.
    workingPicture_ = std::make_unique<PhotoJob>();
    PhotoJob& job = *workingPicture_;
    ListBox1->setCurrentRow(0);
    // Row 0 is the next photo because finished ones are removed; `n` serves only the title and the
    // progress bar.
    const std::string path = ToStd(ListBox1->item(0)->text());
    job.Load(path);
    imageWidth_ = job.ImageWidth();
    imageHeight_ = job.ImageHeight();
    stampMargin_ = job.StampMargin();

    // Settings are read afresh for every photo: a dialog saved between photos applies now.
    job.MakeDateText(CurrentDateChoice(settings_.useOtherDate), dateContext_);
    imageWidth_ = job.ImageWidth();
    imageHeight_ = job.ImageHeight();
    stampMargin_ = job.StampMargin();
    dateText_ = job.DateText();
    dateSource_ = job.DateTextSource();
    Image1->repaint();

    job.Decode();
    // The photo is shown plain first and again once the date is drawn on it.
    Image1->SetPicture(ToQImage(job.Bitmap()));
    Image1->repaint();

    // Has to come before DrawStamp, which takes no arguments and draws what was prepared here.
    job.PrepareStamp(StampStyle{settings_.DatePos, settings_.ColorDate, settings_.font,
                                StampEdgeFromSetting(settings_.StampEdge)},
                     pixelsPerInch_);
    ShowInfoLine();
    job.DrawStamp();
    Image1->SetPicture(ToQImage(job.Bitmap()));

    job.Encode(static_cast<std::uint8_t>(settings_.Compression));
    job.Save(ToStd(Edit1->text()));
    ProgressBar1->setValue(n);

    workingPicture_.reset();
    Image1->Clear();
    Image1->repaint();
    // Removed only after Save has succeeded: a photo that failed stays at the top, and the next
    // run begins with it.
    delete ListBox1->takeItem(0);
    ListBox1->repaint();
}

// Puts the window back for editing, after a complete or stopped run and, on the user's click,
// after a failed one. It works with or without a job left over.
void TForm1::EndOfRun() {
    if (chosenOutDir_) {
        // Applied before the controls are unlocked, so it cannot overwrite something typed
        // afterwards.
        Edit1->setText(*chosenOutDir_);
        chosenOutDir_.reset();
    }
    ProgressBar1->setValue(0);
    ShowCount();
    workingPicture_.reset();
    Image1->Clear();
    Image1->repaint();
    SetRunControlsEnabled(true);
    setWindowTitle(QString::fromLatin1(kMainTitle));
    Button1->setText(kGo);
}

}  // namespace stampora
