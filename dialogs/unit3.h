#pragma once
// TForm3: the wait window shown while photos are added to the list.

#include <QDialog>

class QProgressBar;

namespace stampora {

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    QProgressBar* ProgressBar1;

    // Sets the bar to k of n and the caption to "Подождите... k/n".
    void ShowProgress(int k, int n);
};

}  // namespace stampora
