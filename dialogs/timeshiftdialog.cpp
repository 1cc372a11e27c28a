// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/timeshiftdialog.h"

#include "dialogs/windowstyle.h"
#include "settings/settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace stampora {

// Keeps a reference to `settings`, which must outlive the dialog. `example` may be empty;
// showExample then behaves as if no photo were listed.
TimeShiftDialog::TimeShiftDialog(StampSettings& settings, Example example, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      settings_(settings),
      example_(std::move(example)) {
    setObjectName(QStringLiteral("timeShiftDialog"));
    setWindowTitle(tr("Сдвиг времени"));
    applyWindowStyle(this, 321, 137);
    setModal(true);

    auto* caption = new QLabel(tr("Сдвиг (+1:30, -1d 3:00, +2d, +1y, +Г:М:Д Ч:М:С):"), this);
    caption->setObjectName(QStringLiteral("shiftCaption"));
    caption->setGeometry(8, 8, 305, 17);
    shiftEdit_ = new QLineEdit(this);
    shiftEdit_->setObjectName(QStringLiteral("shiftEdit"));
    shiftEdit_->setGeometry(8, 28, 305, 21);
    connect(shiftEdit_, &QLineEdit::textChanged, this, &TimeShiftDialog::showExample);

    beforeLabel_ = new QLabel(this);
    beforeLabel_->setObjectName(QStringLiteral("beforeLabel"));
    beforeLabel_->setGeometry(8, 56, 305, 17);
    afterLabel_ = new QLabel(this);
    afterLabel_->setObjectName(QStringLiteral("afterLabel"));
    afterLabel_->setGeometry(8, 76, 305, 17);

    saveButton_ = new QPushButton(tr("Сохранить"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setGeometry(123, 104, 75, 25);
    saveButton_->setAutoDefault(false);
    connect(saveButton_, &QPushButton::clicked, this, &TimeShiftDialog::saveAndClose);
    // Must come last: it runs showExample, which uses both labels and the save button.
    load();
}

void TimeShiftDialog::load() {
    shiftEdit_->setText(QString::fromStdString(settings_.TimeShift));
    // setText emits textChanged only when the text differs. The direct call refreshes the example
    // when the dialog opens again with the same shift but perhaps another photo.
    showExample();
}

void TimeShiftDialog::showExample() {
    const std::optional<TimeShift> shift = ParseTimeShift(shiftEdit_->text().toStdString());
    saveButton_->setEnabled(shift.has_value());
    // A default TimeShift asks for the photo's date as it stands, which also tells whether there
    // is a photo to show.
    const std::optional<QString> before = example_ ? example_(TimeShift{}) : std::nullopt;
    if (!before) {
        beforeLabel_->setText(tr("Нет фото в списке для примера"));
        // A wrong shift is reported even without a photo; otherwise the line is blanked so that no
        // earlier result stays in it.
        afterLabel_->setText(shift ? QString() : tr("Сдвиг записан неверно"));
        return;
    }
    beforeLabel_->setText(tr("Дата фото: %1").arg(*before));
    if (!shift) {
        afterLabel_->setText(tr("Сдвиг записан неверно"));
        return;
    }
    afterLabel_->setText(tr("Со сдвигом: %1").arg(example_(*shift).value_or(QString())));
}

void TimeShiftDialog::saveAndClose() {
    const QString text = shiftEdit_->text().trimmed();
    // The slot is public and can run without the button, so the text is checked again. A wrong
    // shift leaves the dialog open and the setting untouched.
    if (!ParseTimeShift(text.toStdString()))
        return;
    settings_.TimeShift = text.toStdString();
    accept();
}

}  // namespace stampora
