// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/waitwindow.h"

#include "dialogs/windowstyle.h"

#include <QProgressBar>

namespace stampora {

// With the customize hint and no close button hint, the title bar offers no button to close the
// window.
WaitWindow::WaitWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("waitWindow");
    setWindowTitle(tr("Подождите..."));
    setModal(false);
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    progressBar_->setGeometry(8, 16, 377, 17);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    applyWindowStyle(this, 394, 46);
}

void WaitWindow::setCount(int n) { progressBar_->setMaximum(n); }

void WaitWindow::showProgress(int k, int n) {
    // The maximum goes first because QProgressBar ignores a value outside its range: with the
    // initial end of 100, step 150 of 200 would otherwise be dropped.
    progressBar_->setMaximum(n);
    progressBar_->setValue(k);
    setWindowTitle(tr("Подождите... %1/%2").arg(k).arg(n));
}

}  // namespace stampora
