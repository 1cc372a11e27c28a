// SPDX-License-Identifier: GPL-3.0-or-later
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
extern const char* const kContactEmail;
extern const char* const kWebSiteUrl;

// "mailto:" followed by kContactEmail. No blank after the colon: desktop URL
// handlers take "mailto: x@y" for a broken address.
QUrl contactMailUrl();
// kWebSiteUrl; a bare "www.…" address gets a scheme.
QUrl webSiteUrl();

// The mail and web actions. They hand the address to AboutDialog::urlOpener and
// report nothing, whether or not a handler opened it.
void openMailLink();
void openWebLink();

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // Opens a URL with the desktop's handler; tests put a recorder here.
    static std::function<bool(const QUrl&)> urlOpener;

public slots:
    void mailAuthor();   // the e-mail address
    void openWebSite();  // the web address

private:
    void createMakerPanel();
    void createSupportPanel();

    LinkLabel* mailLink_ = nullptr;
    LinkLabel* webLink_ = nullptr;
    QLineEdit* icqField_ = nullptr;
    QPushButton* okButton_ = nullptr;
};

}  // namespace stampora
