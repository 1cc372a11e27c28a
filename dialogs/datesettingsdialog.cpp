// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/datesettingsdialog.h"

#include "settings/settings.h"
#include "datetext/datetext.h"
#include "dialogs/colorlist.h"
#include "dialogs/dateedit.h"
#include "dialogs/guarded.h"
#include "dialogs/windowstyle.h"
#include "draw/stampface.h"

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

#include <algorithm>
#include <cstdio>

namespace stampora {
namespace {

// What each choice stands for, in the order of the button arrays.
const std::array<const char*, 4> kCornerValues{"lefttop", "rightbottom", "righttop", "leftbottom"};
const std::array<const char*, 2> kTimeFormats{"hh:nn", "hh-nn"};
const std::array<const char*, 4> kDateFormats{"dd.mm.yyyy", "dd'/'mm'/'yyyy", "dd mmmm yyyy", "mmmm yyyy"};

constexpr int kFontSampleHeight = 60;

constexpr std::int32_t kNoColor = static_cast<std::int32_t>(0xFF000000u);

QGroupBox* createGroup(QWidget* parent, const QString& title, const QRect& place) {
    auto* group = new QGroupBox(title, parent);
    group->setGeometry(place);
    return group;
}

QCheckBox* createCheckBox(QWidget* parent, const char* name, const QString& text, const QRect& place) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    return box;
}

QRadioButton* createRadio(QWidget* parent, const char* name, const QString& text, const QRect& place) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    return button;
}

QLabel* createLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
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
void makeExclusive(QObject* owner, const std::array<QRadioButton*, N>& buttons) {
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* button : buttons) group->addButton(button);
}

// Chooses the button whose value equals `value`; with no match the group keeps its choice.
template <std::size_t N>
void chooseByValue(const std::array<QRadioButton*, N>& buttons, const std::array<const char*, N>& values,
                   const std::string& value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (value == values[i]) {
            buttons[i]->setChecked(true);
            return;
        }
    }
}

// The value of the chosen button. A group always has one chosen: each starts with
// one chosen and the program never clears a choice.
template <std::size_t N>
std::string chosenValue(const std::array<QRadioButton*, N>& buttons,
                        const std::array<const char*, N>& values) {
    for (std::size_t i = 0; i < N; ++i) {
        if (buttons[i]->isChecked())
            return values[i];
    }
    return values[0];
}

std::uint8_t fontStyleOf(const QFont& font) {
    return static_cast<std::uint8_t>((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) |
                                     (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0));
}

void setFontStyle(QFont& font, std::uint8_t style) {
    font.setBold(style & 1);
    font.setItalic(style & 2);
    font.setUnderline(style & 4);
    font.setStrikeOut(style & 8);
}

// A format's caption: the format applied to 17 June 1990, 17:17 by the stamp's own formatter, so
// that the caption shows the very text the date strip and the stamp will show for that day (the
// month's name in the date locale's language). A caption wider than its button widens it.
QString formatCaption(const char* format, const DateTextContext& context) {
    return QString::fromStdString(SampleDateText(format, context));
}

// Always day.month.year with two-digit day and month and four-digit year, as
// ReadDayMonthYearText reads it back, whatever the locale.
std::string dayMonthYearText(const QDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day(), date.month(), date.year());
    return text;
}

}  // namespace

DateSettingsDialog::DateSettingsDialog(StampSettings& settings, DateTextContext& dateContext, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings),
      dateContext_(dateContext) {
    setObjectName(QStringLiteral("dateSettingsDialog"));
    setWindowTitle(tr("Настройки даты..."));
    applyWindowStyle(this, 377, 294);
    setModal(true);

    createDateGroup();
    createPositionGroup();
    createColorGroup();
    createTimeGroup();
    createFixedDateGroup();
    createButtons();

    stampFont_ = QFont(QStringLiteral("MS Sans Serif"));
    stampFont_.setStyleHint(QFont::SansSerif);
    stampFont_.setBold(true);
}

void DateSettingsDialog::createDateGroup() {
    QGroupBox* group = createGroup(this, QString(), QRect(8, 8, 177, 121));
    group->setObjectName(QStringLiteral("dateGroup"));
    showDateCheck_ = createCheckBox(group, "showDateCheck", tr("Добавить дату"), QRect(8, 8, 97, 17));
    dateFormatLabel_ = createLabel(group, "dateFormatLabel", tr("Формат даты:"), 8, 32);
    const std::array<const char*, 4> names{"dotDateRadio", "slashDateRadio", "monthNameDateRadio",
                                           "monthYearDateRadio"};
    for (int i = 0; i < 4; ++i) {
        dateButtons_[i] = createRadio(group, names[i], formatCaption(kDateFormats[i], dateContext_),
                                      QRect(8, 48 + 16 * i, 97, 17));
        // A long month name ("17 September 1990" in some locales) widens its button within the group.
        dateButtons_[i]->resize(std::clamp(dateButtons_[i]->sizeHint().width(), 97, 161), 17);
    }
    makeExclusive(this, dateButtons_);
    dateButtons_[0]->setChecked(true);
    connect(showDateCheck_, &QCheckBox::toggled, this, &DateSettingsDialog::enableDateFormats);
    enableDateFormats();
}

void DateSettingsDialog::createPositionGroup() {
    // A frame with four bare radio buttons laid over its corners.
    QGroupBox* frame = createGroup(this, tr("Расположение даты:"), QRect(192, 8, 177, 122));
    frame->setObjectName(QStringLiteral("positionGroup"));
    frame->setToolTip(tr("Расположение даты на фото"));
    cornerButtons_[0] = createRadio(this, "leftTopRadio", QString(), QRect(200, 25, 17, 17));
    cornerButtons_[1] = createRadio(this, "rightBottomRadio", QString(), QRect(344, 105, 17, 17));
    cornerButtons_[2] = createRadio(this, "rightTopRadio", QString(), QRect(344, 25, 17, 17));
    cornerButtons_[3] = createRadio(this, "leftBottomRadio", QString(), QRect(200, 105, 17, 17));
    makeExclusive(this, cornerButtons_);
    cornerButtons_[1]->setChecked(true);
}

void DateSettingsDialog::createColorGroup() {
    QGroupBox* group = createGroup(this, tr("Цвет даты : "), QRect(8, 136, 177, 57));
    group->setObjectName(QStringLiteral("colorGroup"));
    group->setToolTip(tr("Цвет даты на фото"));
    colorBox_ = new ColorBox(group);
    colorBox_->setObjectName(QStringLiteral("colorBox"));
    colorBox_->setGeometry(8, 19, 161, 22);
    colorBox_->selectValue(0x00C0C0C0);  // Silver
}

void DateSettingsDialog::createTimeGroup() {
    QGroupBox* group = createGroup(this, QString(), QRect(192, 136, 177, 113));
    group->setObjectName(QStringLiteral("timeGroup"));
    showTimeCheck_ = createCheckBox(group, "showTimeCheck", tr("Добавить время"), QRect(8, 8, 105, 17));
    timeFormatLabel_ = createLabel(group, "timeFormatLabel", tr("Формат:"), 8, 32);
    timeButtons_[0] = createRadio(group, "colonTimeRadio", formatCaption(kTimeFormats[0], dateContext_),
                                  QRect(8, 48, 81, 17));
    timeButtons_[1] = createRadio(group, "dashTimeRadio", formatCaption(kTimeFormats[1], dateContext_),
                                  QRect(8, 64, 81, 17));
    makeExclusive(this, timeButtons_);
    timeButtons_[0]->setChecked(true);
    connect(showTimeCheck_, &QCheckBox::toggled, this, &DateSettingsDialog::enableTimeFormats);
    enableTimeFormats();
}

void DateSettingsDialog::createFixedDateGroup() {
    QGroupBox* group = createGroup(this, QString(), QRect(8, 192, 177, 57));
    group->setObjectName(QStringLiteral("fixedDateGroup"));
    fixedDateCheck_ =
        createCheckBox(group, "fixedDateCheck", tr("Использовать другую дату"), QRect(8, 8, 161, 17));
    fixedDateEdit_ = new DayMonthYearEdit(QDate(2007, 7, 20), group);
    fixedDateEdit_->setObjectName(QStringLiteral("fixedDateEdit"));
    fixedDateEdit_->setGeometry(8, 28, 161, 21);
    fixedDateEdit_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    fixedDateEdit_->setCalendarPopup(false);
    fixedDateEdit_->setMinimumDate(QDate(100, 1, 1));  // the earliest a QDateEdit can show
    fixedDateEdit_->setMaximumDate(QDate(9999, 12, 31));
    connect(fixedDateCheck_, &QCheckBox::toggled, this, &DateSettingsDialog::applyFixedDateCheck);
    applyFixedDateCheck();
}

void DateSettingsDialog::createButtons() {
    // Enter presses no button of its own accord: the dialog has no default button.
    auto create = [this](const char* name, const QString& text, const QRect& place) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(place);
        button->setAutoDefault(false);
        return button;
    };
    fontButton_ = create("fontButton", tr("Шрифт"), QRect(8, 264, 75, 25));
    connect(fontButton_, &QPushButton::clicked, this, &DateSettingsDialog::chooseFont);
    connect(create("saveButton", tr("Сохранить"), QRect(192, 264, 91, 25)), &QPushButton::clicked, this,
            &DateSettingsDialog::saveAndClose);
    connect(create("closeButton", tr("Закрыть"), QRect(288, 264, 81, 25)), &QPushButton::clicked, this,
            &DateSettingsDialog::closeWithoutSaving);
}

void DateSettingsDialog::setAfterSave(std::function<void()> fn) { afterSave_ = std::move(fn); }

void DateSettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;  // the window system restoring it, not an opening
    // A setting that cannot be shown leaves the dialog open with whatever loading had done so
    // far; the error box stands over the open dialog.
    guardedShowingLater(this, [this] { showSettings(); });
}

void DateSettingsDialog::showSettings() {
    colorBox_->selectValue(settings_.ColorDate);

    setFontStyle(stampFont_, settings_.FontStyle);
    stampFont_.setFamily(QString::fromStdString(settings_.font));
    showStampFace();

    chooseByValue(cornerButtons_, kCornerValues, settings_.DatePos);

    {
        const QSignalBlocker blocker(showTimeCheck_);
        showTimeCheck_->setChecked(settings_.ShowTime);
    }
    enableTimeFormats();
    chooseByValue(timeButtons_, kTimeFormats, settings_.TimeFormat);

    {
        const QSignalBlocker blocker(showDateCheck_);
        showDateCheck_->setChecked(settings_.ShowDate);
    }
    enableDateFormats();
    chooseByValue(dateButtons_, kDateFormats, settings_.DateFormat);

    // The fixed-date box is set both ways, like the other two: a tick left behind
    // by "Закрыть" must not survive into the next opening, where a later
    // "Сохранить" would store a fixed date the user had given up.
    {
        const QSignalBlocker blocker(fixedDateCheck_);
        fixedDateCheck_->setChecked(settings_.useOtherDate);
    }
    applyFixedDateCheck();
    if (settings_.useOtherDate) {
        const DateTime date = ReadDayMonthYearText(settings_.OtherDate, dateContext_);
        fixedDateEdit_->setDate(QDate(date.year, date.month, date.day));
    }
}

void DateSettingsDialog::applyFixedDateCheck() {
    if (fixedDateCheck_->isChecked()) {
        fixedDateEdit_->setEnabled(true);
        showTimeCheck_->setChecked(false);  // runs enableTimeFormats when it was ticked
        showTimeCheck_->setEnabled(false);
    } else {
        fixedDateEdit_->setEnabled(false);
        showTimeCheck_->setEnabled(true);
    }
}

void DateSettingsDialog::enableTimeFormats() {
    const bool on = showTimeCheck_->isChecked();
    for (QRadioButton* button : timeButtons_) button->setEnabled(on);
    timeFormatLabel_->setEnabled(on);
}

void DateSettingsDialog::enableDateFormats() {
    const bool on = showDateCheck_->isChecked();
    for (QRadioButton* button : dateButtons_) button->setEnabled(on);
    dateFormatLabel_->setEnabled(on);
}

void DateSettingsDialog::chooseFont() {
    QFontDialog dialog(stampFont_, this);
    dialog.setWindowTitle(tr("Шрифт"));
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
    stampFont_.setFamily(chosen.family());
    stampFont_.setWeight(chosen.weight());
    stampFont_.setItalic(chosen.italic());
    if (chosen.pointSizeF() > 0)
        stampFont_.setPointSizeF(chosen.pointSizeF());
    else if (chosen.pixelSize() > 0)
        stampFont_.setPixelSize(chosen.pixelSize());
    guarded([this] { showStampFace(); });
}

void DateSettingsDialog::showStampFace() {
    const StampFace face = FindStampFace(stampFont_.family().toStdString());
    const QString family = QString::fromStdString(face.family);
    fontButton_->setToolTip(face.substituted ? tr("Шрифта «%1» нет, дата рисуется шрифтом %2")
                                                   .arg(QString::fromStdString(face.requested), family)
                                             : tr("Дата рисуется шрифтом %1").arg(family));
}

void DateSettingsDialog::closeWithoutSaving() { reject(); }

void DateSettingsDialog::saveAndClose() {
    settings_.ShowTime = showTimeCheck_->isChecked();
    settings_.TimeFormat = chosenValue(timeButtons_, kTimeFormats);
    settings_.ShowDate = showDateCheck_->isChecked();
    settings_.DateFormat = chosenValue(dateButtons_, kDateFormats);
    if (fixedDateCheck_->isChecked()) {
        settings_.useOtherDate = true;
        settings_.OtherDate = dayMonthYearText(fixedDateEdit_->date());
    } else {
        settings_.useOtherDate = false;
    }
    settings_.DatePos = chosenValue(cornerButtons_, kCornerValues);
    settings_.FontStyle = fontStyleOf(stampFont_);
    settings_.font = stampFont_.family().toStdString();
    settings_.ColorDate = colorBox_->selectedValue().value_or(kNoColor);
    if (afterSave_)
        afterSave_();
    accept();
}

}  // namespace stampora
