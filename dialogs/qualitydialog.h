// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The quality dialog: the JPEG quality of the stamped photos.

#include <QDialog>

class QPushButton;
class QSlider;

namespace stampora {

struct StampSettings;

class QualityDialog : public QDialog {
    Q_OBJECT
public:
    // Sets the slider from Compression, once: later openings show the slider
    // where the user left it.
    explicit QualityDialog(StampSettings& settings, QWidget* parent = nullptr);

public slots:
    void showQuality();   // the slider's value in the caption
    void saveAndClose();  // "Сохранить"

private:
    StampSettings& settings_;
    QSlider* qualitySlider_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

}  // namespace stampora
