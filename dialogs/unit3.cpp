/*
 * Shows a small non-modal progress window without a close button, whose bar and caption change
 * together on each ShowProgress call.
 */
#include "dialogs/unit3.h"

#include "dialogs/formstyle.h"

#include <QProgressBar>

namespace stampora {

TForm3::TForm3(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("Form3");
    setWindowTitle(QStringLiteral("Подождите..."));
    setModal(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(8, 16, 377, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ApplyFormStyle(this, 394, 46);
}

void TForm3::ShowProgress(int k, int n) {
    // The maximum goes first: QProgressBar ignores a value outside its range, such as 150 of 200
    // while the maximum is 100.
    ProgressBar1->setMaximum(n);
    ProgressBar1->setValue(k);
    setWindowTitle(QStringLiteral("Подождите... %1/%2").arg(k).arg(n));
}

}  // namespace stampora
