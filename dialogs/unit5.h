#pragma once
// The quality dialog: the JPEG quality of the stamped photos.

#include <QDialog>

class QPushButton;
class QSlider;

namespace stampora {

struct StampSettings;

class TForm5 : public QDialog {
    Q_OBJECT
public:
    // Sets the slider from Compression, once: later openings show the slider
    // where the user left it.
    explicit TForm5(StampSettings& settings, QWidget* parent = nullptr);

public slots:
    void TrackBar1Change();
    void Button1Click();  // "Сохранить"

private:
    void FormCreate();

    StampSettings& settings_;
    QSlider* TrackBar1 = nullptr;
    QPushButton* Button1 = nullptr;
};

}  // namespace stampora
