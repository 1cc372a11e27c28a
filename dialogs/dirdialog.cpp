/*
 * Runs a folder chooser and keeps its result: Execute blocks in exec() until the picker closes,
 * then stores the path for DirName and returns true, while a cancel or an empty selection returns
 * false and leaves the earlier path in place.
 */
#include "dialogs/dirdialog.h"

#include <QDir>
#include <QFileDialog>

namespace stampora {

TDirDialog::TDirDialog(QObject* owner) : QObject(owner) {}

bool TDirDialog::Execute() {
    // No parent: the main window stays usable while the picker is open.
    QFileDialog dialog(nullptr, Title, QDir::rootPath());
    dialog.setObjectName("DirDialogPicker");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setLabelText(QFileDialog::LookIn, Title);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
    dirName_ = QDir::toNativeSeparators(chosen.first());
    return true;
}

}  // namespace stampora
