// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/folderpicker.h"

#include "dialogs/guarded.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace stampora {

FolderPicker::FolderPicker(QObject* owner) : QObject(owner) {}

void FolderPicker::choose(std::function<void(bool chosen)> done) {
    // No parent and no modality: like the shell's browser owned by the hidden application
    // window, it blocks none of the program's windows.
    auto* picker = new QFileDialog(nullptr, title_, QDir::homePath());
    picker->setObjectName("folderPickerDialog");
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly, true);
    picker->setOption(QFileDialog::DontUseNativeDialog, true);
    picker->setWindowModality(Qt::NonModal);
    picker->setLabelText(QFileDialog::LookIn, title_);
    picker->setProperty("owner", QVariant::fromValue(static_cast<QObject*>(this)));
    connect(this, &QObject::destroyed, picker, &QObject::deleteLater);
    connect(picker, &QDialog::finished, this, [this, picker, done = std::move(done)](int result) {
        bool chosen = false;
        if (result == QDialog::Accepted) {
            const QStringList files = picker->selectedFiles();
            if (!files.isEmpty() && !files.first().isEmpty()) {
                folder_ = QDir::toNativeSeparators(files.first());
                chosen = true;
            }
        }
        picker->deleteLater();
        // The caller's work (which may let messages through) runs once the picker has
        // finished closing, from the event loop.
        if (done)
            QMetaObject::invokeMethod(
                this, [done, chosen] { guarded([&] { done(chosen); }); }, Qt::QueuedConnection);
    });
    picker->show();
}

QList<QFileDialog*> FolderPicker::openPickers() const {
    QList<QFileDialog*> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* picker = qobject_cast<QFileDialog*>(w);
        if (picker && picker->isVisible() && picker->property("owner").value<QObject*>() == this)
            open << picker;
    }
    return open;
}

}  // namespace stampora
