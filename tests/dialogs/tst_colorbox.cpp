// SPDX-License-Identifier: GPL-3.0-or-later
// The stamp colour list and its drop-down.

#include "dialogs/colorlist.h"

#include "app/drawqt.h"
#include "draw/colornames.h"

#include <QtTest>

#include <set>

using namespace stampora;

namespace {

// Tests the colour drop-down against StampColorList(): names, stored values, order, drawn swatches
// and selection by value. SwatchOf() renders an entry's icon at 16 by 12 and reads the pixel at
// its middle, away from the edges. Some colours are compared with literal RGB values, so a mistake
// in the shared conversion stampColor() cannot hide in both sides of the comparison.
QColor SwatchOf(const ColorBox& box, int index) {
    const QImage image = box.itemIcon(index).pixmap(QSize(16, 12)).toImage();
    return image.pixelColor(8, 6);
}

}  // namespace

class TestColorBox : public QObject {
    Q_OBJECT
private slots:
    void plainSwatches_data();
    void plainSwatches();
    void entriesInListOrderWithTheDrawnColour();
    void selectByValue_data();
    void selectByValue();
};

void TestColorBox::plainSwatches_data() {
    // Values are 0x00BBGGRR: the low byte is red.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("rgb");
    QTest::newRow("Red") << "Red" << QColor(255, 0, 0);
    QTest::newRow("Navy") << "Navy" << QColor(0, 0, 128);
    QTest::newRow("Olive") << "Olive" << QColor(128, 128, 0);
    QTest::newRow("Money Green") << "Money Green" << QColor(192, 220, 192);
    QTest::newRow("Sky Blue") << "Sky Blue" << QColor(166, 202, 240);
    QTest::newRow("Cream") << "Cream" << QColor(255, 251, 240);
    // Worked from the value 0x00A4A0A0: red is the low byte A0 = 160, green A0 = 160, blue A4 =
    // 164.
    QTest::newRow("Medium Gray") << "Medium Gray" << QColor(160, 160, 164);
}

void TestColorBox::plainSwatches() {
    QFETCH(QString, name);
    QFETCH(QColor, rgb);
    ColorBox box;
    const int index = box.findText(name);
    QVERIFY(index >= 0);
    QCOMPARE(SwatchOf(box, index), rgb);
}

void TestColorBox::entriesInListOrderWithTheDrawnColour() {
    ColorBox box;
    const auto& list = StampColorList();
    QCOMPARE(box.count(), int(list.size()));
    std::set<std::int32_t> values;
    for (int i = 0; i < box.count(); ++i) {
        QCOMPARE(box.itemText(i), QLatin1String(list[i].name));
        QCOMPARE(box.itemData(i).toInt(), list[i].value);
        QCOMPARE(SwatchOf(box, i), stampColor(list[i].value));
        values.insert(list[i].value);
    }
    // The set drops duplicates, so equal sizes mean that no two entries share a value.
    QCOMPARE(values.size(), list.size());  // a value selects exactly one entry
}

void TestColorBox::selectByValue_data() {
    // System colours have the top bit set and are negative as 32-bit numbers: 0xFF000000 is
    // -16777216. The wider column keeps the sign, and the test narrows the value again.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("index");
    QTest::newRow("first standard") << qint64(0x00000000) << 0;
    QTest::newRow("Silver") << qint64(0x00C0C0C0) << 8;
    QTest::newRow("last extended") << qint64(0x00A4A0A0) << 19;
    QTest::newRow("Scroll Bar, system index 0") << qint64(std::int32_t(0xFF000000u)) << 44;
    QTest::newRow("Window Text, the last") << qint64(std::int32_t(0xFF000008u)) << 49;
    // -1 is Qt's index for no selection, and selectedValue() is then empty.
    QTest::newRow("not in the list") << qint64(0x00123456) << -1;
    QTest::newRow("unknown system index") << qint64(std::int32_t(0xFF000019u)) << -1;
}

void TestColorBox::selectByValue() {
    QFETCH(qint64, value);
    QFETCH(int, index);
    ColorBox box;
    box.selectValue(static_cast<std::int32_t>(value));
    QCOMPARE(box.currentIndex(), index);
    if (index < 0)
        QVERIFY(!box.selectedValue().has_value());
    else
        QCOMPARE(box.selectedValue().value(), static_cast<std::int32_t>(value));
}

QTEST_MAIN(TestColorBox)
#include "tst_colorbox.moc"
