// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/aboutdialog.h"

#include "dialogs/windowstyle.h"
#include "dialogs/linklabel.h"
#include "stampora/version.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

namespace stampora {

// Builds the About window from fixed-position widgets and opens the project's mail and web
// addresses. The constructor sets up the window, then has one method fill each of the two panels,
// and adds the OK button last. A click on a link goes through a slot to openMailLink or
// openWebLink, which build the URL and pass it to the shared urlOpener. Replacing that function
// therefore redirects the window's links and direct callers of the two functions alike.
const char* const kContactEmail = STAMPORA_CONTACT_EMAIL;
const char* const kWebSiteUrl = STAMPORA_WEBSITE_URL;

// Static and replaceable, so one assignment affects every later call in the program, not a single
// dialog.
std::function<bool(const QUrl&)> AboutDialog::urlOpener = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
};

QUrl contactMailUrl() {
    return QUrl(QStringLiteral("mailto:") + QString::fromUtf8(kContactEmail), QUrl::TolerantMode);
}

QUrl webSiteUrl() { return QUrl::fromUserInput(QString::fromUtf8(kWebSiteUrl)); }

// Calling an empty std::function throws, so an unset opener makes the action do nothing. The
// opener's result is dropped.
void openMailLink() {
    if (AboutDialog::urlOpener)
        AboutDialog::urlOpener(contactMailUrl());
}

void openWebLink() {
    if (AboutDialog::urlOpener)
        AboutDialog::urlOpener(webSiteUrl());
}

namespace {

// The parent owns the panel and deletes it; widgets placed in the panel use coordinates relative
// to it.
QFrame* createPanel(QWidget* parent, const QRect& place) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outer, raised inner bevel
    panel->setGeometry(place);
    return panel;
}

// Sized to its text, so a longer translation widens the label instead of being cut. The label is
// returned so that callers can name it.
QLabel* createLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QFont boldFont(int pixelHeight) {
    QFont font;  // only these two attributes; the rest comes from the window
    font.setBold(true);
    font.setPixelSize(pixelHeight);
    return font;
}

// A field whose text can be selected and copied; what is typed into it is not used.
QLineEdit* createInfoField(QWidget* parent, const QString& text, const QRect& place) {
    auto* edit = new QLineEdit(text, parent);
    edit->setFrame(false);
    edit->setGeometry(place);
    QPalette palette = edit->palette();
    // The field takes the window's background and has no frame, so it looks like a label while its
    // text can still be selected.
    palette.setColor(QPalette::Base, windowBackgroundColor());
    edit->setPalette(palette);
    // Shows the start of a text that is wider than the field.
    edit->setCursorPosition(0);
    return edit;
}

// An address of the build may be longer than the width given: the label
// then widens up to the panel's edge rather than cut the address short.
LinkLabel* createLink(QWidget* parent, const QString& text, const QRect& place) {
    auto* label = new LinkLabel(text, parent);
    QFont font;
    font.setUnderline(true);
    label->setFont(font);
    // The panel must have its final geometry by now. In the 193 wide maker panel a link at x 48
    // gets 193 - 48 - 4 = 141 pixels at most.
    const int room = parent->width() - place.x() - 4;
    // Its text stands at the top, as that of the plain label beside it, and the label is
    // tall enough for the underline below the text whatever face stands in for "MS Sans Serif".
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Measured after setFont, so that the metrics and the size hint below belong to the font the
    // label really uses.
    const QFontMetrics metrics(label->font());
    const int textHeight = metrics.ascent() + std::max(metrics.underlinePos(), 1) + metrics.lineWidth() + 1;
    // qBound needs its lower limit not to exceed `room`, so the width passed in must fit the
    // panel. The two links ask for 119 and 129 of the 141 pixels.
    label->setGeometry(place.x(), place.y(), qBound(place.width(), label->sizeHint().width(), room),
                       std::max(place.height(), std::max(textHeight, metrics.height())));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Draws the picture in code, with all measures taken from `size`. At 177 by 57 the name gets a 28
// pixel font in the upper 38 rows and the date line an 11 pixel font in the 19 rows below.
QPixmap logo(const QSize& size, const QFont& baseFont) {
    QPixmap pixmap(size);
    pixmap.fill(QColor(32, 96, 48));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = baseFont;
    font.setBold(true);
    font.setPixelSize(size.height() / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size.width(), size.height() * 2 / 3), Qt::AlignCenter,
                     QStringLiteral("Stampora"));
    font.setPixelSize(size.height() / 5);
    painter.setFont(font);
    painter.setPen(QColor(255, 96, 64));
    painter.drawText(QRect(0, size.height() * 2 / 3, size.width() - 6, size.height() / 3),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("17.06.1990 17:17"));
    return pixmap;
}

}  // namespace

// With CustomizeWindowHint the window gets only the hints listed here: a title and a close button.
AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("О программе..."));
    applyWindowStyle(this, 425, 253);
    setModal(false);

    createMakerPanel();
    createSupportPanel();

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setGeometry(167, 220, 75, 25);
    okButton_->setDefault(true);
    // Without this the keyboard focus could start in one of the text fields.
    okButton_->setFocus();
    // close() hides the dialog; Qt deletes it then only if WA_DeleteOnClose is set.
    connect(okButton_, &QPushButton::clicked, this, &QWidget::close);
}

void AboutDialog::createMakerPanel() {
    QFrame* panel = createPanel(this, QRect(8, 8, 193, 201));
    panel->setObjectName(QStringLiteral("makerPanel"));

    auto* image = new QLabel(panel);
    image->setObjectName(QStringLiteral("logo"));
    // Must come before the logo is drawn, because the picture is made in the label's size and so
    // needs no stretching.
    image->setGeometry(8, 8, 177, 57);
    image->setScaledContents(true);
    image->setPixmap(logo(image->size(), font()));

    createLabel(panel, tr("Версия %1").arg(QStringLiteral(STAMPORA_VERSION)), 8, 68)
        ->setObjectName(QStringLiteral("versionCaption"));
    createLabel(panel, tr("Разработчик: "), 8, 88);
    auto* maker = new QLabel(QStringLiteral("Stampora team"), panel);
    maker->setObjectName(QStringLiteral("makerName"));
    maker->setGeometry(8, 112, 120, 16);
    maker->setFont(boldFont(13));

    createLabel(panel, QStringLiteral("E-mail:"), 8, 136);
    mailLink_ = createLink(panel, QString::fromUtf8(kContactEmail), QRect(48, 136, 119, 13));
    mailLink_->setObjectName(QStringLiteral("mailLink"));
    connect(mailLink_, &LinkLabel::clicked, this, &AboutDialog::mailAuthor);

    createLabel(panel, QStringLiteral("WWW:"), 8, 152)->setObjectName(QStringLiteral("webCaption"));
    // The label shows the address as the build gives it; a click opens the result of webSiteUrl(),
    // which may have a scheme added.
    webLink_ = createLink(panel, QString::fromUtf8(kWebSiteUrl), QRect(48, 152, 129, 13));
    webLink_->setObjectName(QStringLiteral("webLink"));
    connect(webLink_, &LinkLabel::clicked, this, &AboutDialog::openWebSite);

    createLabel(panel, QStringLiteral("ICQ:"), 8, 176)->setObjectName(QStringLiteral("icqCaption"));
    icqField_ = createInfoField(panel, QStringLiteral("000000000"), QRect(48, 176, 57, 13));
    icqField_->setObjectName(QStringLiteral("icqField"));
}

// Starts at x 208, to the right of the maker panel, which ends at 201. Positions inside are fixed,
// so a longer translation of the text has to fit its 181 by 78 box.
void AboutDialog::createSupportPanel() {
    QFrame* panel = createPanel(this, QRect(208, 8, 209, 201));
    panel->setObjectName(QStringLiteral("supportPanel"));

    auto* heading = new QLabel(tr("Помощь проекту:"), panel);
    heading->setObjectName(QStringLiteral("supportHeading"));
    heading->setGeometry(8, 16, 147, 20);
    heading->setFont(boldFont(16));

    auto* text = new QLabel(tr("Stampora совершенно бесплатна. Если она вам очень "
                               "понравилась, отблагодарите автора любой суммой на счета ниже "
                               "через сервис онлайн-платежей."),
                            panel);
    text->setObjectName(QStringLiteral("supportText"));
    text->setGeometry(8, 40, 181, 78);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Placeholders: the project takes no payments.
    const char* const accounts[] = {"0000-0000-0001", "0000-0000-0002", "0000-0000-0003", "0000-0000-0004"};
    // The count must match the array. Rows are 16 pixels apart, from y 128 to 176, and the last
    // one ends at 189 within the panel's 201; a fifth would not fit.
    for (int i = 0; i < 4; ++i) {
        QLineEdit* edit =
            createInfoField(panel, QString::fromLatin1(accounts[i]), QRect(32, 128 + 16 * i, 113, 13));
        edit->setObjectName(QStringLiteral("accountField%1").arg(i + 1));
        edit->setFont(boldFont(13));
    }
}

// The slots only forward, so a click in the window does the same as a direct call of the free
// function.
void AboutDialog::mailAuthor() { openMailLink(); }

void AboutDialog::openWebSite() { openWebLink(); }

}  // namespace stampora
