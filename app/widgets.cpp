#include "app/widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace stampora {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

QRect PictureBox::PreviewRect(int w, int h, int frameW, int frameH) {
    if (w <= 0 || h <= 0) return QRect(frameW / 2, frameH / 2, 0, 0);
    int width = w, height = h;
    if (w > frameW || h > frameH) {
        const double aspect = static_cast<double>(w) / h;
        if (w > h) {
            width = frameW;
            height = static_cast<int>(frameW / aspect);
            if (height > frameH) {
                height = frameH;
                width = static_cast<int>(frameH * aspect);
            }
        } else {
            height = frameH;
            width = static_cast<int>(frameH * aspect);
            if (width > frameW) {
                width = frameW;
                height = static_cast<int>(frameW / aspect);
            }
        }
    }
    return QRect((frameW - width) / 2, (frameH - height) / 2, width, height);
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PreviewRect(picture_.width(), picture_.height(), width(), height()), picture_);
}

PhotoListBox::PhotoListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideNone);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void PhotoListBox::SetHorizontalExtent(int pixels) {
    extent_ = pixels;
    updateGeometries();
}

void PhotoListBox::updateGeometries() {
    QListWidget::updateGeometries();
    // The sideways range follows the extent the program set, not the entries' own widths.
    const int range = std::max(0, extent_ - viewport()->width());
    horizontalScrollBar()->setRange(0, range);
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setVisible(range > 0);
}

void PhotoListBox::mousePressEvent(QMouseEvent* event) {
    pressedOnItem_ = false;
    if (event->button() != Qt::LeftButton) {
        event->accept();  // the pop-up menu acts on the entry selected before
        return;
    }
    QListWidget::mousePressEvent(event);
    pressedOnItem_ = itemAt(event->position().toPoint()) != nullptr;
}

void PhotoListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressedOnItem_ && currentRow() >= 0) emit UserSelected();
    pressedOnItem_ = false;
}

void PhotoListBox::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0) emit UserSelected();
}

ClickablePanel::ClickablePanel(QWidget* parent) : QLabel(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
}

void ClickablePanel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked();
}

}  // namespace stampora
