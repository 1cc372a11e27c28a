// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/linklabel.h"

#include <QMouseEvent>

namespace stampora {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The label still receives the release after the pointer was dragged off it; the position test
    // makes that no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

}  // namespace stampora
