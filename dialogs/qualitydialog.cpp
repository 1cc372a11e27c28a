// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/qualitydialog.h"

#include "settings/settings.h"
#include "dialogs/windowstyle.h"

#include <QPushButton>
#include <QSlider>

namespace stampora {

QualityDialog::QualityDialog(StampSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      settings_(settings) {
    setObjectName(QStringLiteral("qualityDialog"));
    setWindowTitle(tr("Качество"));
    applyWindowStyle(this, 241, 87);
    setModal(true);

    qualitySlider_ = new QSlider(Qt::Horizontal, this);
    qualitySlider_->setObjectName(QStringLiteral("qualitySlider"));
    qualitySlider_->setGeometry(8, 8, 225, 33);
    qualitySlider_->setRange(0, 100);
    // Set before the signal is connected, so showQuality does not run yet.
    qualitySlider_->setValue(100);
    qualitySlider_->setTickPosition(QSlider::TicksBelow);
    qualitySlider_->setTickInterval(10);
    qualitySlider_->setPageStep(10);
    connect(qualitySlider_, &QSlider::valueChanged, this, &QualityDialog::showQuality);

    saveButton_ = new QPushButton(tr("Сохранить"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setGeometry(80, 56, 75, 25);
    saveButton_->setAutoDefault(false);  // Enter on the slider stores nothing
    connect(saveButton_, &QPushButton::clicked, this, &QualityDialog::saveAndClose);

    // Called directly because valueChanged fires only on a change: with Compression at 100 the
    // setValue below is silent and the caption would lack its percentage. With 80 it goes from
    // 100% to 80%.
    showQuality();
    // The slider clamps into 0..100; a change runs showQuality again.
    qualitySlider_->setValue(settings_.Compression);
}

void QualityDialog::showQuality() { setWindowTitle(tr("Качество... %1%").arg(qualitySlider_->value())); }

void QualityDialog::saveAndClose() {
    // The dialog writes Compression nowhere else, so closing it from the title bar leaves the
    // setting as it was, although the slider keeps its new position.
    settings_.Compression = qualitySlider_->value();
    accept();
}

}  // namespace stampora
