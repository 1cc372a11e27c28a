// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed-date field: a date edit into which a whole date can be typed.

#include <QDateEdit>

namespace stampora {

// Digits typed into the field fill its day, month and year in turn, starting with the
// section where the cursor stands (after Home, End, the arrows or a click): the first
// digit replaces what the section held, and a section that is complete hands over to
// the next. A separator ends a section early; typed right after a section completed
// itself it is taken as that step. So "05.03.2009", "5.3.2009" and "05032009" all give
// 5 March 2009, and a day is kept as typed while the month and year that make it valid
// are still to come (29.02.2008, 31.03.2009 typed over a date in February). A day too
// large for the month typed becomes the month's last day.
class DayMonthYearEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit DayMonthYearEdit(const QDate& date, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startTyping();  // from the date shown and the section under the cursor
    void typeDigit(int digit);
    void moveOn();
    void showTyped();

    bool typing_ = false;                    // digits are going into section_
    bool movedOnByItself_ = false;           // the last digit completed a section
    bool ownMove_ = false;                   // the cursor moves because of typing
    int section_ = 0;                        // 0 day, 1 month, 2 year
    QString digits_;                         // typed into section_ so far
    int day_ = 1, month_ = 1, year_ = 2000;  // the date as typed
};

}  // namespace stampora
