// SPDX-License-Identifier: GPL-3.0-or-later
// The shared window look and the error box text.

#include "dialogs/windowstyle.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest>

using namespace stampora;

// Checks the text rule of the error box as a plain string function, without opening a box, and the
// look that applyWindowStyle gives a window. The text test runs once per row of its table, while
// the look is read back from a window that is never shown.
class TestWindowStyle : public QObject {
    Q_OBJECT
private slots:
    void errorBoxText_data();
    void errorBoxText();
    void windowLook();
};

void TestWindowStyle::errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The rule compares the last character's code with that of "." (0x2E).
    QTest::newRow("letter") << "Unable to write to /x/date.ini"
                            << "Unable to write to /x/date.ini.";
    QTest::newRow("digit") << "JPEG error #42"
                           << "JPEG error #42.";
    // The quotes stand at the front; the last character is "e", so a full stop is added.
    QTest::newRow("quote") << "'' is not a valid date and time"
                           << "'' is not a valid date and time.";
    QTest::newRow("question mark") << "Why?"
                                   << "Why?.";
    QTest::newRow("colon") << "Error:"
                           << "Error:.";
    // "/" is 0x2F, one above the full stop, so it is the lowest code that gets one added.
    QTest::newRow("slash, just above the full stop") << "/tmp/"
                                                     << "/tmp/.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    // "-" is 0x2D, one below, so the text stays as it is; "!", ")" and the blank are lower still.
    QTest::newRow("hyphen, just below") << "a-"
                                        << "a-";
    QTest::newRow("exclamation mark") << "Stop!"
                                      << "Stop!";
    QTest::newRow("closing bracket") << "(x)"
                                     << "(x)";
    QTest::newRow("blank") << "trailing "
                           << "trailing ";
    // In UTF-8 the last byte of "я" is 0x8F. It must compare as above 0x2E; read as a signed char
    // it would be negative and no full stop would follow.
    QTest::newRow("Cyrillic") << "Ошибка чтения"
                              << "Ошибка чтения.";
    // There is no last character to compare, and the text must stay empty.
    QTest::newRow("empty") << ""
                           << "";
}

void TestWindowStyle::errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // The namespace is needed: inside this class the bare name means the test method, which takes
    // no arguments.
    QCOMPARE(QString::fromStdString(stampora::errorBoxText(message.toStdString())), shown);
}

void TestWindowStyle::windowLook() {
    QWidget window;
    // Created before the style is applied, so the font check on it shows that the window's font
    // reaches existing children.
    auto* child = new QLabel(QStringLiteral("text"), &window);
    applyWindowStyle(&window, 377, 294);

    QCOMPARE(window.size(), QSize(377, 294));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    QCOMPARE(window.minimumSize(), QSize(377, 294));
    QCOMPARE(window.maximumSize(), QSize(377, 294));
    QCOMPARE(window.palette().color(QPalette::Window), QColor(192, 220, 192));
    // QFont::family gives the requested name, so this holds even where the face is not installed.
    QCOMPARE(window.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(window.font().pointSize(), 8);
    QCOMPARE(child->font().family(), QStringLiteral("MS Sans Serif"));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint middle = window.geometry().center();
    // QRect::center works in whole pixels, so odd and even sizes can round differently; one pixel
    // either way is accepted.
    QVERIFY2(qAbs(middle.x() - area.center().x()) <= 1 && qAbs(middle.y() - area.center().y()) <= 1,
             qPrintable(QStringLiteral("window centre %1,%2").arg(middle.x()).arg(middle.y())));
}

QTEST_MAIN(TestWindowStyle)
#include "tst_windowstyle.moc"
