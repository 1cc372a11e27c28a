// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/dateedit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>

#include <algorithm>

namespace stampora {
namespace {

// Typing order of the sections. section_ indexes this array, so the cases in typeDigit and the
// `section_ < 2` tests depend on it.
constexpr QDateTimeEdit::Section kSections[] = {QDateTimeEdit::DaySection, QDateTimeEdit::MonthSection,
                                                QDateTimeEdit::YearSection};

}  // namespace

DayMonthYearEdit::DayMonthYearEdit(const QDate& date, QWidget* parent) : QDateEdit(date, parent) {
    // The user put the cursor somewhere else: the next digit starts that section afresh.
    connect(lineEdit(), &QLineEdit::cursorPositionChanged, this, [this] {
        // setDate and setSelectedSection move the cursor too; without this check a digit's own
        // update would end typing_, and the next digit would start the section over.
        if (ownMove_)
            return;
        typing_ = false;
        movedOnByItself_ = false;
    });
}

void DayMonthYearEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool plain = !(event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
    const bool digit = plain && text.size() == 1 && text.front().isDigit();
    const bool separator = plain && text.size() == 1 && text.front().isPunct();

    if (digit) {
        typeDigit(text.front().digitValue());
    } else if (separator) {
        // In "05." the 5 has already moved on to the month, so the dot only clears the flag; a
        // second dot would step to the year.
        if (!movedOnByItself_)
            moveOn();
        movedOnByItself_ = false;
    } else {
        typing_ = false;
        movedOnByItself_ = false;
        QDateEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DayMonthYearEdit::startTyping() {
    const QDate shown = date();
    day_ = shown.day();
    month_ = shown.month();
    year_ = shown.year();
    const auto at = std::find(std::begin(kSections), std::end(kSections), currentSection());
    // Any section not in kSections counts as the day.
    section_ = at == std::end(kSections) ? 0 : static_cast<int>(at - std::begin(kSections));
    digits_.clear();
    typing_ = true;
}

void DayMonthYearEdit::typeDigit(int digit) {
    movedOnByItself_ = false;
    if (!typing_)
        startTyping();
    digits_ += QChar(u'0' + digit);
    const int value = digits_.toInt();
    bool complete = false;
    switch (section_) {
    case 0:
        day_ = value;
        // A first digit of 4 to 9 completes the day, as 40 > 31; 3 waits, since 30 and 31 are
        // possible. Likewise 2 to 9 complete a month and 1 waits.
        complete = digits_.size() == 2 || value * 10 > 31;
        break;
    case 1:
        month_ = value;
        complete = digits_.size() == 2 || value * 10 > 12;
        break;
    default:
        year_ = value;
        complete = digits_.size() == 4;
        break;
    }
    showTyped();
    if (complete) {
        if (section_ < 2) {
            moveOn();
            movedOnByItself_ = true;
        } else {
            typing_ = false;  // a further digit types the year afresh
        }
    }
}

void DayMonthYearEdit::moveOn() {
    if (!typing_)
        startTyping();  // nothing typed yet: step on from the section under the cursor
    // In the year it stays put, and the cleared digits_ make the next digit begin the year again.
    if (section_ < 2)
        ++section_;
    digits_.clear();
    const QScopedValueRollback<bool> own(ownMove_, true);
    setSelectedSection(kSections[section_]);
}

void DayMonthYearEdit::showTyped() {
    const QScopedValueRollback<bool> own(ownMove_, true);
    if (month_ >= 1 && month_ <= 12 && day_ >= 1) {
        const int lastDay = QDate(year_, month_, 1).daysInMonth();
        // Only the date shown is clamped; day_ keeps what was typed, so 31 over a February shows
        // 28 or 29 and returns to 31 once month 03 is in. A year of 0 gives lastDay 0 and thus an
        // invalid date, which leaves the field unchanged.
        const QDate typed(year_, month_, std::min(day_, lastDay));
        if (typed.isValid() && typed >= minimumDate() && typed <= maximumDate())
            setDate(typed);
    }
    setSelectedSection(kSections[section_]);
}

}  // namespace stampora
