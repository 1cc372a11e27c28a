// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wait window shown while photos are added to the list.

#include <QDialog>

class QProgressBar;

namespace stampora {

class WaitWindow : public QDialog {
    Q_OBJECT
public:
    explicit WaitWindow(QWidget* parent = nullptr);

    // Sets the bar's end to n.
    void setCount(int n);
    // Sets the bar to k of n and the caption to "Подождите... k/n".
    void showProgress(int k, int n);

private:
    QProgressBar* progressBar_;
};

}  // namespace stampora
