#include "dialogs/unit4.h"

#include "settings/settings.h"
#include "datetext/datetext.h"
#include "dialogs/colorlist.h"
#include "dialogs/dateedit.h"
#include "dialogs/formstyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>

#include <cstdio>

namespace stampora {
namespace {

// What each choice stands for, in the order of the button arrays.
const std::array<const char*, 4> kCornerValues{"lefttop", "rightbottom", "righttop", "leftbottom"};
const std::array<const char*, 2> kTimeFormats{"hh:nn", "hh-nn"};
const std::array<const char*, 4> kDateFormats{"dd.mm.yyyy", "dd'/'mm'/'yyyy", "dd mmmm yyyy", "mmmm yyyy"};

constexpr int kFontSampleHeight = 60;

constexpr std::int32_t kNoColor = static_cast<std::int32_t>(0xFF000000u);

QGroupBox* CreateGroup(QWidget* parent, const QString& title, const QRect& place) {
    auto* group = new QGroupBox(title, parent);
    group->setGeometry(place);
    return group;
}

QCheckBox* CreateCheckBox(QWidget* parent, const char* name, const QString& text, const QRect& place) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    return box;
}

QRadioButton* CreateRadio(QWidget* parent, int number, const QString& text, const QRect& place) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(QStringLiteral("RadioButton%1").arg(number));
    button->setGeometry(place);
    return button;
}

QLabel* CreateLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

// Radio buttons exclude one another only within their own group. Qt's automatic
// exclusion would take in the buttons of child group boxes too, so each group
// is made explicit.
template <std::size_t N>
void MakeExclusive(QObject* owner, const std::array<QRadioButton*, N>& buttons) {
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* button : buttons) group->addButton(button);
}

// Chooses the button whose value equals `value`; with no match the group keeps its choice.
template <std::size_t N>
void ChooseByValue(const std::array<QRadioButton*, N>& buttons, const std::array<const char*, N>& values,
                   const std::string& value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (value == values[i]) {
            buttons[i]->setChecked(true);
            return;
        }
    }
}

// The value of the chosen button. A group always has one chosen: the design
// chooses one and the program never clears a choice.
template <std::size_t N>
std::string ChosenValue(const std::array<QRadioButton*, N>& buttons,
                        const std::array<const char*, N>& values) {
    for (std::size_t i = 0; i < N; ++i) {
        if (buttons[i]->isChecked())
            return values[i];
    }
    return values[0];
}

std::uint8_t StyleOf(const QFont& font) {
    return static_cast<std::uint8_t>((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) |
                                     (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0));
}

void SetStyle(QFont& font, std::uint8_t style) {
    font.setBold(style & 1);
    font.setItalic(style & 2);
    font.setUnderline(style & 4);
    font.setStrikeOut(style & 8);
}

// Always day.month.year with two-digit day and month and four-digit year, as
// ReadDayMonthYearText reads it back, whatever the locale.
std::string DayMonthYearText(const QDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day(), date.month(), date.year());
    return text;
}

}  // namespace

std::function<void(const std::exception&)> TForm4::errorReporter = [](const std::exception& e) {
    ShowErrorBox(e.what());
};

TForm4::TForm4(StampSettings& settings, DateTextContext& dateContext, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings),
      dateContext_(dateContext) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Настройки даты..."));
    ApplyFormStyle(this, 377, 294);
    setModal(true);

    CreateDateGroup();
    CreatePositionGroup();
    CreateColorGroup();
    CreateTimeGroup();
    CreateOtherDateGroup();
    CreateButtons();

    FontDialog1 = QFont(QStringLiteral("MS Sans Serif"));
    FontDialog1.setStyleHint(QFont::SansSerif);
    FontDialog1.setBold(true);
}

void TForm4::CreateDateGroup() {
    QGroupBox* group = CreateGroup(this, QString(), QRect(8, 8, 177, 121));
    group->setObjectName(QStringLiteral("GroupBox4"));
    CheckBox3 = CreateCheckBox(group, "CheckBox3", QStringLiteral("Добавить дату"), QRect(8, 8, 97, 17));
    Label2 = CreateLabel(group, "Label2", QStringLiteral("Формат даты:"), 8, 32);
    const std::array<QString, 4> captions{QStringLiteral("17.06.1990"), QStringLiteral("17/06/1990"),
                                          QStringLiteral("17 Июнь 1990"), QStringLiteral("Июнь 1990")};
    for (int i = 0; i < 4; ++i)
        dateButtons_[i] = CreateRadio(group, 7 + i, captions[i], QRect(8, 48 + 16 * i, 97, 17));
    MakeExclusive(this, dateButtons_);
    dateButtons_[0]->setChecked(true);
    connect(CheckBox3, &QCheckBox::toggled, this, &TForm4::CheckBox3Click);
    CheckBox3Click();
}

void TForm4::CreatePositionGroup() {
    // A frame with four bare radio buttons laid over its corners.
    QGroupBox* frame = CreateGroup(this, QStringLiteral("Расположение даты:"), QRect(192, 8, 177, 122));
    frame->setObjectName(QStringLiteral("RadioGroup1"));
    frame->setToolTip(QStringLiteral("Расположение даты на фото"));
    cornerButtons_[0] = CreateRadio(this, 1, QString(), QRect(200, 25, 17, 17));
    cornerButtons_[1] = CreateRadio(this, 2, QString(), QRect(344, 105, 17, 17));
    cornerButtons_[2] = CreateRadio(this, 3, QString(), QRect(344, 25, 17, 17));
    cornerButtons_[3] = CreateRadio(this, 4, QString(), QRect(200, 105, 17, 17));
    MakeExclusive(this, cornerButtons_);
    cornerButtons_[1]->setChecked(true);
}

void TForm4::CreateColorGroup() {
    QGroupBox* group = CreateGroup(this, QStringLiteral("Цвет даты : "), QRect(8, 136, 177, 57));
    group->setObjectName(QStringLiteral("GroupBox1"));
    group->setToolTip(QStringLiteral("Цвет даты на фото"));
    ColorBox1 = new ColorBox(group);
    ColorBox1->setObjectName(QStringLiteral("ColorBox1"));
    ColorBox1->setGeometry(8, 19, 161, 22);
    ColorBox1->selectValue(0x00C0C0C0);  // Silver
}

void TForm4::CreateTimeGroup() {
    QGroupBox* group = CreateGroup(this, QString(), QRect(192, 136, 177, 113));
    group->setObjectName(QStringLiteral("GroupBox3"));
    CheckBox2 = CreateCheckBox(group, "CheckBox2", QStringLiteral("Добавить время"), QRect(8, 8, 105, 17));
    Label1 = CreateLabel(group, "Label1", QStringLiteral("Формат:"), 8, 32);
    timeButtons_[0] = CreateRadio(group, 5, QStringLiteral("17:17"), QRect(8, 48, 81, 17));
    timeButtons_[1] = CreateRadio(group, 6, QStringLiteral("17-17"), QRect(8, 64, 81, 17));
    MakeExclusive(this, timeButtons_);
    timeButtons_[0]->setChecked(true);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm4::CheckBox2Click);
    CheckBox2Click();
}

void TForm4::CreateOtherDateGroup() {
    QGroupBox* group = CreateGroup(this, QString(), QRect(8, 192, 177, 57));
    group->setObjectName(QStringLiteral("GroupBox2"));
    CheckBox1 =
        CreateCheckBox(group, "CheckBox1", QStringLiteral("Использовать другую дату"), QRect(8, 8, 161, 17));
    DateTimePicker1 = new DayMonthYearEdit(QDate(2007, 7, 20), group);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setGeometry(8, 28, 161, 21);
    DateTimePicker1->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    DateTimePicker1->setCalendarPopup(false);
    DateTimePicker1->setMinimumDate(QDate(100, 1, 1));  // the earliest a QDateEdit can show
    DateTimePicker1->setMaximumDate(QDate(9999, 12, 31));
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm4::CheckBox1Click);
    CheckBox1Click();
}

void TForm4::CreateButtons() {
    // Enter presses no button of its own accord: the dialog has no default button.
    auto create = [this](const char* name, const QString& text, const QRect& place) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(place);
        button->setAutoDefault(false);
        return button;
    };
    connect(create("Button1", QStringLiteral("Шрифт"), QRect(8, 264, 75, 25)), &QPushButton::clicked, this,
            &TForm4::Button1Click);
    connect(create("Button3", QStringLiteral("Сохранить"), QRect(192, 264, 91, 25)), &QPushButton::clicked,
            this, &TForm4::Button3Click);
    connect(create("Button2", QStringLiteral("Закрыть"), QRect(288, 264, 81, 25)), &QPushButton::clicked,
            this, &TForm4::Button2Click);
}

void TForm4::setActivateMain(std::function<void()> fn) { activateMain_ = std::move(fn); }

void TForm4::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;  // the window system restoring it, not an opening
    try {
        FormActivate();
    } catch (const std::exception&) {
        // Thrown here it would cross Qt's event dispatch. The dialog stays open
        // with whatever loading had done so far; the error shows over it.
        QTimer::singleShot(0, this, [error = std::current_exception()] {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                if (errorReporter)
                    errorReporter(e);
            }
        });
    }
}

void TForm4::FormActivate() {
    ColorBox1->selectValue(settings_.ColorDate);

    SetStyle(FontDialog1, settings_.FontStyle);
    FontDialog1.setFamily(QString::fromStdString(settings_.font));

    ChooseByValue(cornerButtons_, kCornerValues, settings_.DatePos);

    {
        const QSignalBlocker blocker(CheckBox2);
        CheckBox2->setChecked(settings_.ShowTime);
    }
    CheckBox2Click();
    ChooseByValue(timeButtons_, kTimeFormats, settings_.TimeFormat);

    {
        const QSignalBlocker blocker(CheckBox3);
        CheckBox3->setChecked(settings_.ShowDate);
    }
    CheckBox3Click();
    ChooseByValue(dateButtons_, kDateFormats, settings_.DateFormat);

    // The fixed-date box is set both ways, like the other two: a tick left behind
    // by "Закрыть" must not survive into the next opening, where a later
    // "Сохранить" would store a fixed date the user had given up.
    {
        const QSignalBlocker blocker(CheckBox1);
        CheckBox1->setChecked(settings_.useOtherDate);
    }
    CheckBox1Click();
    if (settings_.useOtherDate) {
        const DateTime date = ReadDayMonthYearText(settings_.OtherDate, dateContext_);
        DateTimePicker1->setDate(QDate(date.year, date.month, date.day));
    }
}

void TForm4::CheckBox1Click() {
    if (CheckBox1->isChecked()) {
        DateTimePicker1->setEnabled(true);
        CheckBox2->setChecked(false);  // runs CheckBox2Click when it was ticked
        CheckBox2->setEnabled(false);
    } else {
        DateTimePicker1->setEnabled(false);
        CheckBox2->setEnabled(true);
    }
}

void TForm4::CheckBox2Click() {
    const bool on = CheckBox2->isChecked();
    for (QRadioButton* button : timeButtons_) button->setEnabled(on);
    Label1->setEnabled(on);
}

void TForm4::CheckBox3Click() {
    const bool on = CheckBox3->isChecked();
    for (QRadioButton* button : dateButtons_) button->setEnabled(on);
    Label2->setEnabled(on);
}

void TForm4::Button1Click() {
    QFontDialog dialog(FontDialog1, this);
    dialog.setWindowTitle(QStringLiteral("Шрифт"));
    // Face, style and size only: the effects (underline, strike-out) are not offered
    // and keep their state.
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
        if (!group->findChildren<QCheckBox*>().isEmpty()) {
            group->hide();
        } else if (auto* sample = group->findChild<QLineEdit*>()) {
            // The sample box shared its rows with the effects; without them it would
            // shrink to nothing. It keeps room for a line of the sample text.
            sample->setMinimumHeight(kFontSampleHeight);
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QFont chosen = dialog.selectedFont();
    FontDialog1.setFamily(chosen.family());
    FontDialog1.setWeight(chosen.weight());
    FontDialog1.setItalic(chosen.italic());
    if (chosen.pointSizeF() > 0)
        FontDialog1.setPointSizeF(chosen.pointSizeF());
    else if (chosen.pixelSize() > 0)
        FontDialog1.setPixelSize(chosen.pixelSize());
}

void TForm4::Button2Click() { reject(); }

void TForm4::Button3Click() {
    settings_.ShowTime = CheckBox2->isChecked();
    settings_.TimeFormat = ChosenValue(timeButtons_, kTimeFormats);
    settings_.ShowDate = CheckBox3->isChecked();
    settings_.DateFormat = ChosenValue(dateButtons_, kDateFormats);
    if (CheckBox1->isChecked()) {
        settings_.useOtherDate = true;
        settings_.OtherDate = DayMonthYearText(DateTimePicker1->date());
    } else {
        settings_.useOtherDate = false;
    }
    settings_.DatePos = ChosenValue(cornerButtons_, kCornerValues);
    settings_.FontStyle = StyleOf(FontDialog1);
    settings_.font = FontDialog1.family().toStdString();
    settings_.ColorDate = ColorBox1->selectedValue().value_or(kNoColor);
    if (activateMain_)
        activateMain_();
    accept();
}

}  // namespace stampora
