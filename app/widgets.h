// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small controls of the main window that Qt has no exact match for.

#include "draw/drawstamp.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QRect>
#include <QWidget>

namespace stampora {

// The preview picture: centres its picture in its own area and scales it down in proportion
// when it does not fit; a smaller picture keeps its size.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setPicture(QImage picture);  // an empty image empties the frame
    void clear() { setPicture(QImage()); }
    const QImage& picture() const { return picture_; }
    bool isEmpty() const { return picture_.isNull(); }

    // Where a picture of w x h is drawn inside a frame of frameW x frameH.
    static QRect previewRect(int w, int h, int frameW = 400, int frameH = 300);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

// The list of photos: single selection, rows of a fixed height, a horizontal scroll extent
// that the program sets, and a right button that shows the pop-up menu without selecting.
//
// The extent is the width of every row as the view lays them out, so the view itself
// reckons its scroll range and shows or hides its scroll bar from it; the widths of the
// texts play no part. Rows are drawn at least as wide as the visible area.
class PhotoListBox : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 13;

    explicit PhotoListBox(QWidget* parent = nullptr);

    void setHorizontalExtent(int pixels);
    int horizontalExtent() const { return extent_; }

signals:
    // The user chose an entry with the mouse or the keys.
    void userSelected();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int extent_ = 0;
    bool pressedOnItem_ = false;
};

// A framed panel with a centred caption that reports clicks. The caption can carry the stamp's
// edge, drawn by the stamp's own code.
class ClickablePanel : public QLabel {
    Q_OBJECT
public:
    explicit ClickablePanel(QWidget* parent = nullptr);

    void setEdge(StampEdge edge);
    StampEdge edge() const { return edge_; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    StampEdge edge_ = StampEdge::None;
};

}  // namespace stampora
