// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets.h"

#include "app/drawqt.h"
#include "app/framecopy.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace stampora {

// Paints the preview picture and a framed caption, sizes the rows of the photo list, and turns
// mouse and key events into the signals userSelected and clicked. The setters only store state and
// ask for a repaint or a new layout; the paint handlers and the row delegate read that state
// later. In the list, the press handler notes whether an entry was hit and the release handler
// reports the choice, so both depend on pressedOnItem_.
PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

QRect PictureBox::previewRect(int w, int h, int frameW, int frameH) {
    return FrameRect(w, h, frameW, frameH);
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(previewRect(picture_.width(), picture_.height(), width(), height()), picture_);
}

namespace {

// Every row is extent wide and kItemHeight high, whatever its text.
class PhotoRowDelegate : public QStyledItemDelegate {
public:
    PhotoRowDelegate(const int& extent, QObject* parent) : QStyledItemDelegate(parent), extent_(extent) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(extent_, PhotoListBox::kItemHeight);
    }

private:
    // Refers to the list's own extent_, so a new width is seen at the next layout without
    // replacing the delegate.
    const int& extent_;
};

}  // namespace

PhotoListBox::PhotoListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideNone);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new PhotoRowDelegate(extent_, this));
}

void PhotoListBox::setHorizontalExtent(int pixels) {
    if (pixels == extent_)
        return;
    // A negative width is stored as 0.
    extent_ = std::max(0, pixels);
    // The rows take the new width at the next layout, which also sets the scroll range.
    scheduleDelayedItemsLayout();
}

void PhotoListBox::mousePressEvent(QMouseEvent* event) {
    pressedOnItem_ = false;
    if (event->button() != Qt::LeftButton) {
        event->accept();  // the pop-up menu acts on the entry selected before
        return;
    }
    QListWidget::mousePressEvent(event);
    // Looked up after the base class has handled the press; a press on the empty area below the
    // rows leaves this false, and the release then reports nothing.
    pressedOnItem_ = itemAt(event->position().toPoint()) != nullptr;
}

void PhotoListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressedOnItem_ && currentRow() >= 0)
        emit userSelected();
    pressedOnItem_ = false;
}

void PhotoListBox::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    // Keys that leave the current row as it was, such as Up on the first row, emit nothing.
    if (currentRow() != before && currentRow() >= 0)
        emit userSelected();
}

ClickablePanel::ClickablePanel(QWidget* parent) : QLabel(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
}

void ClickablePanel::setEdge(StampEdge edge) {
    if (edge_ == edge)
        return;
    edge_ = edge;
    update();
}

void ClickablePanel::paintEvent(QPaintEvent* event) {
    if (edge_ == StampEdge::None) {
        QLabel::paintEvent(event);
        return;
    }
    // Going through QLabel here would also draw the plain caption under the edged one.
    QFrame::paintEvent(event);  // the frame alone
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    // Text is placed by its baseline, hence the added ascent: with an area 30 high at top 0, a
    // font height of 16 and an ascent of 12, y is 7 + 12 = 19.
    const QPoint baseline(area.left() + (area.width() - metrics.horizontalAdvance(text())) / 2,
                          area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent());
    QPainter painter(this);
    painter.setClipRect(area);
    drawEdgedText(painter, baseline, text(), font(), palette().color(QPalette::WindowText), edge_);
}

void ClickablePanel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Releasing the button outside the panel cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

}  // namespace stampora
