// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A label that reports a click of the left mouse button, released over it.

#include <QLabel>

namespace stampora {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace stampora
