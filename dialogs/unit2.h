#pragma once
// The About window and the two link actions that the Help menu shares with it.

#include <QDialog>
#include <QUrl>

#include <functional>

class QLineEdit;
class QPushButton;

namespace stampora {

class LinkLabel;

// Values of the build (CMake cache: STAMPORA_CONTACT_EMAIL, STAMPORA_WEBSITE_URL).
extern const char* const ContactEmail;
extern const char* const WebSiteUrl;

// "mailto:" followed by ContactEmail. No blank after the colon: desktop URL
// handlers take "mailto: x@y" for a broken address.
QUrl ContactMailUrl();
// WebSiteUrl; a bare "www.…" address gets a scheme.
QUrl WebSiteQUrl();

// The mail and web actions. They hand the address to TAboutBox::urlOpener and
// report nothing, whether or not a handler opened it.
void OpenMailLink();
void OpenWebLink();

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Opens a URL with the desktop's handler; tests put a recorder here.
    static std::function<bool(const QUrl&)> urlOpener;

public slots:
    void OKButtonClick();
    void Label1Click();  // mail
    void Label3Click();  // web

private:
    void CreateMakerPanel();
    void CreateSupportPanel();

    LinkLabel* Label1 = nullptr;
    LinkLabel* Label3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* OKButton = nullptr;
};

}  // namespace stampora
