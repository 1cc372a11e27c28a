/*
 * Offers a percentage on a slider, mirrors it in the window caption, and copies it into the
 * settings only when the save button is pressed; closing the window otherwise leaves them
 * unchanged. The settings are held by reference, so they must outlive the dialog.
 */
#include "dialogs/unit5.h"

#include "settings/settings.h"
#include "dialogs/formstyle.h"

#include <QPushButton>
#include <QSlider>

namespace stampora {

TForm5::TForm5(StampSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      settings_(settings) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Качество"));
    ApplyFormStyle(this, 241, 87);
    setModal(true);

    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(8, 8, 225, 33);
    TrackBar1->setRange(0, 100);
    TrackBar1->setValue(100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(10);
    TrackBar1->setPageStep(10);
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm5::TrackBar1Change);

    Button1 = new QPushButton(QStringLiteral("Сохранить"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(80, 56, 75, 25);
    Button1->setAutoDefault(false);  // Enter on the slider stores nothing
    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);

    // Runs last because it uses the slider and relies on its signal being connected.
    FormCreate();
}

void TForm5::FormCreate() {
    // A Compression of 100 equals the slider's present value, so setValue emits no signal; this
    // call gives the caption its percentage even then.
    TrackBar1Change();
    // The slider clamps into 0..100; a change runs TrackBar1Change again.
    TrackBar1->setValue(settings_.Compression);
}

void TForm5::TrackBar1Change() { setWindowTitle(QStringLiteral("Качество... %1%").arg(TrackBar1->value())); }

void TForm5::Button1Click() {
    settings_.Compression = TrackBar1->value();
    accept();
}

}  // namespace stampora
