// The quality dialog: the slider set once from Compression, the caption, saving
// and leaving without saving.

#include "dialogs/unit5.h"

#include "settingsfixture.h"

#include <QPushButton>
#include <QSlider>
#include <QtTest>

using namespace stampora;
using stampora::test::StoredSettings;

// Drives a TForm5 through its child widgets, found by object name, and checks what reaches the
// StampSettings it was built on. Each test makes its own settings and form, so no state passes
// between tests. The settings are declared before the form because a click on Button1 writes the
// slider's position back into them.
class TestForm5 : public QObject {
    Q_OBJECT
private slots:
    void creationClampsCompression_data();
    void creationClampsCompression();
    void sliderKeptBetweenOpenings();
};

// Qt Test pairs this with creationClampsCompression by the _data suffix and runs that test once
// per row.
void TestForm5::creationClampsCompression_data() {
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("position");
    QTest::newRow("100, as designed") << 100 << 100;
    QTest::newRow("75") << 75 << 75;
    QTest::newRow("0") << 0 << 0;
    // The slider stops at 100, so saving replaces the stored 150 with 100.
    QTest::newRow("150 above the range") << 150 << 100;
    QTest::newRow("-5 below the range") << -5 << 0;
}

void TestForm5::creationClampsCompression() {
    QFETCH(int, compression);
    QFETCH(int, position);
    StampSettings settings = StoredSettings();
    settings.Compression = compression;
    TForm5 form(settings);
    auto* slider = form.findChild<QSlider*>(QStringLiteral("TrackBar1"));
    QVERIFY(slider);

    QCOMPARE(slider->value(), position);
    // Only %1 is replaced and the last % is literal: the row for 150 expects "Качество... 100%".
    QCOMPARE(form.windowTitle(), QStringLiteral("Качество... %1%").arg(position));
    QCOMPARE(settings.Compression, compression);  // unchanged until "Сохранить"

    form.show();
    form.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QCOMPARE(settings.Compression, position);
    QVERIFY(!form.isVisible());
}

void TestForm5::sliderKeptBetweenOpenings() {
    StampSettings settings = StoredSettings();
    settings.Compression = 75;
    TForm5 form(settings);
    auto* slider = form.findChild<QSlider*>(QStringLiteral("TrackBar1"));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    slider->setFocus();
    // Each press moves the slider by one, from 75 through 76 to 77.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(form.windowTitle(), QStringLiteral("Качество... 77%"));
    form.close();  // the title bar's close button
    QCOMPARE(settings.Compression, 75);

    // Closing only hid the form, so its slider still holds 77; the final click must overwrite this
    // 30.
    settings.Compression = 30;  // read at creation only
    form.show();
    QCOMPARE(slider->value(), 77);
    QCOMPARE(form.windowTitle(), QStringLiteral("Качество... 77%"));
    form.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QCOMPARE(settings.Compression, 77);
}

QTEST_MAIN(TestForm5)
#include "tst_form5.moc"
