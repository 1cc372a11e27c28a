/*
 * Builds a fixed-size About window from two sunken panels and an OK button, and opens the mail and
 * web addresses of the build. A click on either link label goes through a slot to a free function,
 * which makes the URL and passes it to the shared, replaceable urlOpener. The helpers in the
 * unnamed namespace place widgets by pixel coordinates without layouts, so the form's font has to
 * be set before they measure any text.
 */
#include "dialogs/unit2.h"

#include "dialogs/formstyle.h"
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

const char* const ContactEmail = STAMPORA_CONTACT_EMAIL;
const char* const WebSiteUrl = STAMPORA_WEBSITE_URL;

// Shared by all windows and by the free functions below, so a replacement takes effect for both
// links at once. The result is dropped by the callers here.
std::function<bool(const QUrl&)> TAboutBox::urlOpener = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
};

QUrl ContactMailUrl() {
    return QUrl(QStringLiteral("mailto:") + QString::fromUtf8(ContactEmail), QUrl::TolerantMode);
}

QUrl WebSiteQUrl() { return QUrl::fromUserInput(QString::fromUtf8(WebSiteUrl)); }

void OpenMailLink() {
    // The opener can be set to an empty function, and calling that would throw
    // std::bad_function_call.
    if (TAboutBox::urlOpener)
        TAboutBox::urlOpener(ContactMailUrl());
}

void OpenWebLink() {
    if (TAboutBox::urlOpener)
        TAboutBox::urlOpener(WebSiteQUrl());
}

namespace {

QFrame* CreatePanel(QWidget* parent, const QRect& place) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outer, raised inner bevel
    panel->setGeometry(place);
    return panel;
}

QLabel* CreateLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    // No layout sizes the label, so it takes its size from its text here. Text set later would
    // need another adjustSize.
    label->adjustSize();
    return label;
}

QFont BoldFont(int pixelHeight) {
    QFont font;  // only these two attributes; the rest comes from the window
    font.setBold(true);
    // Pixels rather than points keep the height fitted to the pixel geometry at any screen
    // resolution setting.
    font.setPixelSize(pixelHeight);
    return font;
}

// A field whose text can be selected and copied; what is typed into it is not used.
QLineEdit* CreateInfoField(QWidget* parent, const QString& text, const QRect& place) {
    auto* edit = new QLineEdit(text, parent);
    edit->setFrame(false);
    edit->setGeometry(place);
    QPalette palette = edit->palette();
    // With the frame off and the form's colour behind the text, the field looks like a plain
    // label.
    palette.setColor(QPalette::Base, FormBackgroundColor());
    edit->setPalette(palette);
    // A text wider than the field then shows its beginning rather than its end.
    edit->setCursorPosition(0);
    return edit;
}

// An address of the build may be longer than its designed width: the label
// then widens up to the panel's edge rather than cut the address short.
LinkLabel* CreateLink(QWidget* parent, const QString& text, const QRect& place) {
    auto* label = new LinkLabel(text, parent);
    QFont font;
    font.setUnderline(true);
    label->setFont(font);
    // For the mail link in the 193 pixel panel this is 193 - 48 - 4 = 141, so a text 130 wide gets
    // 130 and one 200 wide gets 141. It must not fall below place.width(), since qBound needs its
    // lower limit to be no greater than its upper.
    const int room = parent->width() - place.x() - 4;
    // Its text stands at the top, as that of the plain label beside it, and the label is
    // tall enough for the underline below the text whatever face stands in for the design's.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Read back from the label, so that the metrics are those of the underlined font with the face
    // and size inherited from the window.
    const QFontMetrics metrics(label->font());
    const int textHeight = metrics.ascent() + std::max(metrics.underlinePos(), 1) + metrics.lineWidth() + 1;
    label->setGeometry(place.x(), place.y(), qBound(place.width(), label->sizeHint().width(), room),
                       std::max(place.height(), std::max(textHeight, metrics.height())));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Draws the name in the upper two thirds and a sample date stamp at the lower right. At 177 by 57
// the name is 28 pixels high in rows 0 to 37, and the date is 11 pixels high in the 19 rows below.
QPixmap Logo(const QSize& size, const QFont& baseFont) {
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

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе..."));
    // Comes before the panels: their labels inherit this font and are measured as they are
    // created, and the logo is drawn with font().
    ApplyFormStyle(this, 425, 253);
    setModal(false);

    CreateMakerPanel();
    CreateSupportPanel();

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(167, 220, 75, 25);
    OKButton->setDefault(true);
    // The text fields in the panels were created earlier and could otherwise take the focus when
    // the window opens.
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

void TAboutBox::CreateMakerPanel() {
    QFrame* panel = CreatePanel(this, QRect(8, 8, 193, 201));
    panel->setObjectName(QStringLiteral("Panel1"));

    auto* image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(8, 8, 177, 57);
    image->setScaledContents(true);
    // Uses the label's size, so the geometry has to be set first; the picture then needs no
    // scaling at its designed size.
    image->setPixmap(Logo(image->size(), font()));

    // The version is joined to the text at compile time, so STAMPORA_VERSION has to be a string
    // literal.
    CreateLabel(panel, QStringLiteral("Версия " STAMPORA_VERSION), 8, 68)
        ->setObjectName(QStringLiteral("Label8"));
    CreateLabel(panel, QStringLiteral("Разработчик: "), 8, 88);
    auto* maker = new QLabel(QStringLiteral("Stampora team"), panel);
    maker->setObjectName(QStringLiteral("Label7"));
    maker->setGeometry(8, 112, 120, 16);
    maker->setFont(BoldFont(13));

    CreateLabel(panel, QStringLiteral("E-mail:"), 8, 136);
    Label1 = CreateLink(panel, QString::fromUtf8(ContactEmail), QRect(48, 136, 119, 13));
    Label1->setObjectName(QStringLiteral("Label1"));
    connect(Label1, &LinkLabel::clicked, this, &TAboutBox::Label1Click);

    CreateLabel(panel, QStringLiteral("WWW:"), 8, 152)->setObjectName(QStringLiteral("Label2"));
    Label3 = CreateLink(panel, QString::fromUtf8(WebSiteUrl), QRect(48, 152, 129, 13));
    Label3->setObjectName(QStringLiteral("Label3"));
    connect(Label3, &LinkLabel::clicked, this, &TAboutBox::Label3Click);

    CreateLabel(panel, QStringLiteral("ICQ:"), 8, 176)->setObjectName(QStringLiteral("Label6"));
    Edit1 = CreateInfoField(panel, QStringLiteral("000000000"), QRect(48, 176, 57, 13));
    Edit1->setObjectName(QStringLiteral("Edit1"));
}

void TAboutBox::CreateSupportPanel() {
    QFrame* panel = CreatePanel(this, QRect(208, 8, 209, 201));
    panel->setObjectName(QStringLiteral("Panel2"));

    auto* heading = new QLabel(QStringLiteral("Помощь проекту:"), panel);
    heading->setObjectName(QStringLiteral("Label4"));
    heading->setGeometry(8, 16, 147, 20);
    heading->setFont(BoldFont(16));

    auto* text = new QLabel(QStringLiteral("Stampora совершенно бесплатна. Если она вам очень "
                                           "понравилась, отблагодарите автора любой суммой на счета ниже "
                                           "через сервис онлайн-платежей."),
                            panel);
    text->setObjectName(QStringLiteral("Label5"));
    text->setGeometry(8, 40, 181, 78);
    // The text wraps within 181 pixels; a longer one would be cut off at the fixed height of 78.
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Placeholders: the project takes no payments.
    const char* const accounts[] = {"0000-0000-0001", "0000-0000-0002", "0000-0000-0003", "0000-0000-0004"};
    for (int i = 0; i < 4; ++i) {
        // Rows stand 16 pixels apart, at 128, 144, 160 and 176.
        QLineEdit* edit =
            CreateInfoField(panel, QString::fromLatin1(accounts[i]), QRect(32, 128 + 16 * i, 113, 13));
        // Numbering goes on from Edit1 in the other panel, giving Edit2 to Edit5.
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 2));
        edit->setFont(BoldFont(13));
    }
}

void TAboutBox::OKButtonClick() { close(); }

void TAboutBox::Label1Click() { OpenMailLink(); }

void TAboutBox::Label3Click() { OpenWebLink(); }

}  // namespace stampora
