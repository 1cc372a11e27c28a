// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time shift dialog: how far the camera's clock was off, with the first listed photo's date
// before and after the shift as the stamp would show it.

#include "datetext/timeshift.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace stampora {

struct StampSettings;

class TimeShiftDialog : public QDialog {
    Q_OBJECT
public:
    // The date text the first listed photo gets with a shift; nothing without a photo (or one
    // that cannot be read).
    using Example = std::function<std::optional<QString>(const TimeShift&)>;

    TimeShiftDialog(StampSettings& settings, Example example, QWidget* parent = nullptr);

    // Fills the field from TimeShift and shows the example; called before each showing.
    void load();

public slots:
    void showExample();   // the field's shift applied to the example
    void saveAndClose();  // "Сохранить": TimeShift as written

private:
    StampSettings& settings_;
    Example example_;
    QLineEdit* shiftEdit_ = nullptr;
    QLabel* beforeLabel_ = nullptr;
    QLabel* afterLabel_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

}  // namespace stampora
