#include "dialogs/formstyle.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace stampora {

QColor FormBackgroundColor() { return QColor(192, 220, 192); }

QFont FormFont() {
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

void ApplyFormStyle(QWidget* w, int clientWidth, int clientHeight) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, FormBackgroundColor());
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    w->setFont(FormFont());
    w->setFixedSize(clientWidth, clientHeight);
    if (w->isWindow())
        CenterOnScreen(w);
}

void CenterOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
}

std::string ErrorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

void ShowErrorBox(const std::string& message) {
    QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle),
                          QString::fromStdString(ErrorBoxText(message)));
}

}  // namespace stampora
