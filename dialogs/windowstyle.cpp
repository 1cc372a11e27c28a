// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/windowstyle.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace stampora {

QColor windowBackgroundColor() { return QColor(192, 220, 192); }

QFont windowFont() {
    // The windows are laid out in fixed pixels for that face. Where it is missing,
    // faces of about its width come next, before the desktop's general sans-serif
    // substitute, which is often much wider and would clip the captions.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void applyWindowStyle(QWidget* w, int clientWidth, int clientHeight) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, windowBackgroundColor());
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    w->setFont(windowFont());
    w->setFixedSize(clientWidth, clientHeight);
    if (w->isWindow())
        centerOnScreen(w);
}

void centerOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
}

std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

void showErrorBox(const std::string& message) {
    QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle),
                          QString::fromStdString(errorBoxText(message)));
}

}  // namespace stampora
