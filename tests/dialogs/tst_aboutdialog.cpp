// SPDX-License-Identifier: GPL-3.0-or-later
// The About window and the two link actions of the Help menu.

#include "dialogs/aboutdialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace stampora;

// Tests the About window and its link functions without starting a mail program or browser. Before
// each test init() swaps the static AboutDialog::urlOpener for a recorder that fills opened_, and
// cleanup() puts the saved opener back. The tests then call the functions, click labels or press
// keys, and compare the recorded addresses in call order. Appearance is tested both from widget
// properties and from the pixels of a grabbed label.
class TestAboutDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linksWorkWithoutTheWindow();
    void clickingTheAddresses();
    void enterCloses_data();
    void enterCloses();
    void linksLookLikeLinks_data();
    void linksLookLikeLinks();
    void showsTheProjectVersion();

private:
    // Addresses passed to the opener during the current test, in call order; init() empties it.
    QList<QUrl> opened_;
    // The opener that was in place before init() replaced it.
    std::function<bool(const QUrl&)> desktopOpener_;
};

namespace {

// A failing check returns from this helper only. The failure is recorded, but the calling test
// continues with its next line.
void CheckMailUrl(const QUrl& url) {
    QVERIFY2(url.isValid(), qPrintable(url.errorString()));
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    QCOMPARE(url.path(), QStringLiteral(STAMPORA_CONTACT_EMAIL));
    // The full text is compared too, so an added query such as a subject would fail.
    QCOMPARE(url.toString(), QStringLiteral("mailto:" STAMPORA_CONTACT_EMAIL));
}

void CheckWebUrl(const QUrl& url) {
    QVERIFY2(url.isValid(), qPrintable(url.errorString()));
    QCOMPARE(url, QUrl(QStringLiteral(STAMPORA_WEBSITE_URL)));
}

}  // namespace

void TestAboutDialog::init() {
    opened_.clear();
    // Saved before the assignment below; the other way round, cleanup() would restore the
    // recorder.
    desktopOpener_ = AboutDialog::urlOpener;
    AboutDialog::urlOpener = [this](const QUrl& url) {
        opened_ << url;
        return false;  // as if no handler took it: nothing is reported
    };
}

// QtTest calls this after a failed test too, so the recorder, which captures `this`, does not stay
// installed.
void TestAboutDialog::cleanup() { AboutDialog::urlOpener = desktopOpener_; }

void TestAboutDialog::linksWorkWithoutTheWindow() {
    openMailLink();
    openWebLink();
    AboutDialog box;  // created, never shown
    box.mailAuthor();
    box.openWebSite();

    // Entries 0 and 1 come from the free functions, 2 and 3 from the window's methods, which must
    // open the same addresses.
    QCOMPARE(opened_.size(), 4);
    CheckMailUrl(opened_[0]);
    CheckWebUrl(opened_[1]);
    QCOMPARE(opened_[2], opened_[0]);
    QCOMPARE(opened_[3], opened_[1]);
    QVERIFY(!box.isVisible());
}

void TestAboutDialog::clickingTheAddresses() {
    AboutDialog box;
    box.show();
    auto* mail = box.findChild<QLabel*>(QStringLiteral("mailLink"));
    auto* web = box.findChild<QLabel*>(QStringLiteral("webLink"));
    QVERIFY(mail && web);
    QCOMPARE(mail->text(), QStringLiteral(STAMPORA_CONTACT_EMAIL));
    QCOMPARE(web->text(), QStringLiteral(STAMPORA_WEBSITE_URL));

    QTest::mouseClick(mail, Qt::LeftButton);
    QTest::mouseClick(web, Qt::LeftButton);
    QTest::mouseClick(box.findChild<QLabel*>(QStringLiteral("makerName")), Qt::LeftButton);  // not a link
    // Three clicks but two addresses: the maker's name must not open anything.
    QCOMPARE(opened_.size(), 2);
    CheckMailUrl(opened_[0]);
    CheckWebUrl(opened_[1]);
    QVERIFY(box.isVisible());
}

void TestAboutDialog::enterCloses_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::newRow("OK button, Return") << "okButton" << int(Qt::Key_Return);
    QTest::newRow("OK button, keypad Enter") << "okButton" << int(Qt::Key_Enter);
    QTest::newRow("messenger field, Return") << "icqField" << int(Qt::Key_Return);
    QTest::newRow("account field, Return") << "accountField2" << int(Qt::Key_Return);
}

void TestAboutDialog::enterCloses() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    AboutDialog box;
    box.show();
    // Keyboard focus is given only within an active window, so the focus check below depends on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&box));
    auto* target = box.findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // Qt reports the keypad's Enter as Key_Enter with the keypad modifier, so the event is sent in
    // that form.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QVERIFY(!box.isVisible());
    QVERIFY(opened_.isEmpty());

    box.show();  // hidden, not destroyed: it shows again as it was
    QVERIFY(box.isVisible());
}

void TestAboutDialog::linksLookLikeLinks_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("e-mail") << "mailLink";
    QTest::newRow("web site") << "webLink";
}

void TestAboutDialog::linksLookLikeLinks() {
    QFETCH(QString, name);
    AboutDialog box;
    box.show();
    auto* link = box.findChild<QLabel*>(name);
    QVERIFY(link);
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(link->font().underline());

    // As drawn: a blue line under the text, about as long as the text, inside the label.
    const QImage drawn = link->grab().toImage();
    // The label clips a text wider than itself, so the expected length is limited to the label's
    // width.
    const int textWidth = std::min(link->fontMetrics().horizontalAdvance(link->text()), link->width());
    int longestRun = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        int run = 0;
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // A run is unbroken blue within one row, and any other pixel resets it. The limits
            // leave room for shades near pure blue.
            run = (c.blue() > 160 && c.red() < 110 && c.green() < 110) ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    }
    // Letter strokes are blue as well but much shorter than the text. For a text of 100 px the run
    // must reach 90 px.
    QVERIFY2(
        longestRun >= textWidth * 9 / 10,
        qPrintable(
            QStringLiteral("longest blue line %1 px under a text of %2 px").arg(longestRun).arg(textWidth)));
}

void TestAboutDialog::showsTheProjectVersion() {
    AboutDialog box;
    box.show();
    auto* version = box.findChild<QLabel*>(QStringLiteral("versionCaption"));
    QVERIFY(version);
    QCOMPARE(version->text(), QStringLiteral("Версия " STAMPORA_PROJECT_VERSION));
    // Whole, between the logo and "Разработчик:".
    const QRect place = version->geometry();
    // QRect::bottom() is top + height - 1, so the label may use rows 65 to 87 and columns up to
    // 192.
    QVERIFY2(place.top() >= 8 + 57 && place.bottom() < 88 && place.right() < 193,
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(place.x())
                            .arg(place.y())
                            .arg(place.width())
                            .arg(place.height())));
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
