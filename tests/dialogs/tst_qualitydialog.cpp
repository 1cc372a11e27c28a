// SPDX-License-Identifier: GPL-3.0-or-later
// The quality dialog: the slider set once from Compression, the caption, saving
// and leaving without saving.

#include "dialogs/qualitydialog.h"

#include "settingsfixture.h"

#include <QPushButton>
#include <QSlider>
#include <QtTest>

using namespace stampora;
using stampora::test::StoredSettings;

// Checks when a QualityDialog and the StampSettings it was built on may differ, and when they must
// agree again. Construction copies Compression into the slider, limited to 0 to 100; moving the
// slider changes the caption alone, and only the click on saveButton writes the value back. The
// second test keeps one dialog alive across a close and a new show to prove that neither of them
// synchronises the two.
class TestQualityDialog : public QObject {
    Q_OBJECT
private slots:
    void creationClampsCompression_data();
    void creationClampsCompression();
    void sliderKeptBetweenOpenings();
};

void TestQualityDialog::creationClampsCompression_data() {
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("position");
    QTest::newRow("100, the default") << 100 << 100;
    QTest::newRow("75") << 75 << 75;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("150 above the range") << 150 << 100;
    // The lower limit: the slider starts at 0, the setting stays -5 until the click, then becomes
    // 0.
    QTest::newRow("-5 below the range") << -5 << 0;
}

void TestQualityDialog::creationClampsCompression() {
    QFETCH(int, compression);
    QFETCH(int, position);
    StampSettings settings = StoredSettings();
    settings.Compression = compression;
    QualityDialog dialog(settings);
    auto* slider = dialog.findChild<QSlider*>(QStringLiteral("qualitySlider"));
    // A failed check returns from the test, so a missing slider is reported before the pointer is
    // used.
    QVERIFY(slider);

    QCOMPARE(slider->value(), position);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Качество... %1%").arg(position));
    QCOMPARE(settings.Compression, compression);  // unchanged until "Сохранить"

    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    // An out-of-range setting is corrected here, by saving, and not by opening the dialog.
    QCOMPARE(settings.Compression, position);
    QVERIFY(!dialog.isVisible());
}

void TestQualityDialog::sliderKeptBetweenOpenings() {
    StampSettings settings = StoredSettings();
    settings.Compression = 75;
    QualityDialog dialog(settings);
    auto* slider = dialog.findChild<QSlider*>(QStringLiteral("qualitySlider"));
    dialog.show();
    // A widget gets keyboard focus only in an active window, so this wait comes before setFocus.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Качество... 77%"));
    dialog.close();  // the title bar's close button
    QCOMPARE(settings.Compression, 75);

    settings.Compression = 30;  // read at creation only
    dialog.show();
    // 77 is neither the 75 read at construction nor the new 30, so it can only be the position
    // left by the key presses.
    QCOMPARE(slider->value(), 77);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Качество... 77%"));
    dialog.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    QCOMPARE(settings.Compression, 77);
}

QTEST_MAIN(TestQualityDialog)
#include "tst_qualitydialog.moc"
