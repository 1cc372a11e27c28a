// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/colorlist.h"

#include "app/drawqt.h"
#include "draw/colornames.h"

#include <QPainter>
#include <QPixmap>

namespace stampora {
namespace {

QIcon swatch(const QColor& color) {
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, 16, 12, color);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

}  // namespace

ColorBox::ColorBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setIconSize(QSize(16, 12));
    setMaxVisibleItems(16);
    // Each swatch shows the colour the stamp is drawn in; a system colour as the
    // application palette gives it now.
    for (const NamedColor& entry : StampColorList())
        addItem(swatch(stampColor(entry.value)), QString::fromLatin1(entry.name), entry.value);
}

void ColorBox::selectValue(std::int32_t value) { setCurrentIndex(findData(value)); }

std::optional<std::int32_t> ColorBox::selectedValue() const {
    if (currentIndex() < 0)
        return std::nullopt;
    return static_cast<std::int32_t>(currentData().toInt());
}

}  // namespace stampora
