// SPDX-License-Identifier: GPL-3.0-or-later
// stampora-cli stamp against the main window's own run: the same date.ini, pixels per inch and
// photos give the same output bytes, run after run, with photos of different heights (so different
// sizes of the font) stamped on two workers at once.

#include "app/mainwindow.h"
#include "app/widgets.h"
#include "photofixtures.h"
#include "tests/app/program.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

using namespace stampora;
using namespace stampora::testing;

namespace {

// Photos of every kind the run treats apart: turned, gray, progressive, without EXIF, two of one
// name in different folders (the later one stays), and photos without a shooting date whose date
// a fallback finds (a camera with an unset clock, a scan, names with a date and time or a day).
std::vector<std::string> MakePhotos(const Program& p) {
    std::filesystem::create_directories(p.folder + "/in/more");
    return {
        p.Photo("in/turned.jpg",
                {.width = 400, .height = 300, .dateTimeOriginal = "2001:01:01 01:01:01", .orientation = 6}),
        p.Photo("in/gray.jpg",
                {.width = 300, .height = 200, .grayscale = true, .dateTimeOriginal = "2002:02:02 02:02:02"}),
        p.Photo(
            "in/progressive.jpg",
            {.width = 480, .height = 360, .progressive = true, .dateTimeOriginal = "2003:03:03 13:03:03"}),
        p.Photo("in/plain.jpg", {.width = 320, .height = 240, .dateTimeOriginal = "", .exif = false}),
        p.Photo("in/twice.jpg",
                {.width = 320, .height = 240, .dateTimeOriginal = "2004:04:04 04:04:04", .orientation = 3}),
        p.Photo("in/more/again.jpg",
                {.width = 360, .height = 240, .dateTimeOriginal = "2014:04:14 14:14:14"}),
        p.Photo("in/unset.jpg", {.width = 320, .height = 240, .dateTimeOriginal = "0000:00:00 00:00:00"}),
        p.Photo("in/scan.jpg", {.width = 320,
                                .height = 240,
                                .dateTimeOriginal = "    :  :     :  :  ",
                                .dateTimeDigitized = "2005:05:05 05:05:05"}),
        p.Photo("in/IMG_20230105_142233.jpg", {.width = 320, .height = 240, .exif = false}),
        p.Photo("in/IMG-20230105-WA0001.jpg", {.width = 320, .height = 240, .exif = false}),
    };
}

}  // namespace

class TestCliVsWindow : public QObject {
    Q_OBJECT
private slots:
    void sameBytesAsTheWindowsRun_data();
    void sameBytesAsTheWindowsRun();
};

void TestCliVsWindow::sameBytesAsTheWindowsRun_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("pixelsPerInch");
    QTest::addColumn<QString>(
        "fallback");  // chosen in the menu and given as --date-fallback; empty: date.ini's
    QTest::newRow("camera date, red, right bottom") << "[options]\nfont=DejaVu Sans\nCompression=100\n"
                                                    << 96 << "";
    // Compression 346 keeps its low eight bits: quality 90.
    QTest::newRow("fixed date, yellow, left top, 120 dpi")
        << "[options]\nfont=DejaVu Serif\nDatePos=lefttop\nColorDate=65535\nCompression=346\nShowTime=0\n"
           "useOtherDate=1\nOtherDate=24.12.2019\nDateFallback=mtime\n"
        << 120 << "";
    // A system colour is the window palette's in the window and Windows' default in the command
    // line: the same bytes need a plain colour.
    QTest::newRow("blue, time only, right top")
        << "[options]\nfont=DejaVu Sans "
           "Mono\nDatePos=righttop\nColorDate=16711680\nCompression=75\nShowDate=0\n"
           "TimeFormat=hh:nn:ss\n"
        << 96 << "";
    QTest::newRow("face not installed, shadow, left top")
        << "[options]\nfont=No Such Face Stampora\nDatePos=lefttop\nStampEdge=2\n"
        << 96 << "";
    QTest::newRow("dates from EXIF and names, chosen in date.ini")
        << "[options]\nfont=DejaVu Sans\nDateFallback=name\nDateFormat=dd mmmm yyyy\n"
        << 96 << "";
    QTest::newRow("dates from EXIF and names, chosen in the menu and by the option")
        << "[options]\nfont=DejaVu Sans\nDateFallback=mtime\n"
        << 96 << "name";
    QTest::newRow("dates from EXIF, names and file times, chosen in the menu and by the option")
        << "[options]\nfont=DejaVu Sans\nDatePos=lefttop\n"
        << 96 << "mtime";
    QTest::newRow("outline, yellow, left bottom")
        << "[options]\nfont=DejaVu Sans\nDatePos=leftbottom\nColorDate=65535\nStampEdge=1\n"
        << 96 << "";
    QTest::newRow("shadow, red, right bottom, 120 dpi") << "[options]\nfont=DejaVu Sans\nStampEdge=2\n"
                                                        << 120 << "";
    QTest::newRow("EXIF kept") << "[options]\nfont=DejaVu Sans\nKeepExif=1\n" << 96 << "";
    // The shift moves the stamped dates and the kept EXIF and XMP dates alike in both.
    QTest::newRow("time shift, names, EXIF kept")
        << "[options]\nfont=DejaVu Sans\nKeepExif=1\nDateFallback=name\nTimeShift=-1d 3:00\n"
        << 96 << "";
    QTest::newRow("lossless, outline, left top, EXIF kept")
        << "[options]\nfont=DejaVu Sans\nDatePos=lefttop\nStampEdge=1\nLossless=1\nKeepExif=1\n"
        << 96 << "";
    QTest::newRow("no fallback, chosen in the menu and by the option")
        << "[options]\nfont=DejaVu Sans\nDateFallback=mtime\n"
        << 96 << "none";
}

void TestCliVsWindow::sameBytesAsTheWindowsRun() {
    QFETCH(QString, ini);
    QFETCH(int, pixelsPerInch);
    QFETCH(QString, fallback);
    const QByteArray iniText = ini.toUtf8();
    Program p(iniText.constData(), pixelsPerInch);
    const std::vector<std::string> photos = MakePhotos(p);

    MainWindow& f = *p.window;
    f.setRunWorkers(2);  // photos prepared ahead on two threads, written in list order
    f.show();
    if (fallback == "none")
        p.ui.fallbackNoneAction->trigger();
    if (fallback == "name")
        p.ui.fallbackNameAction->trigger();
    if (fallback == "mtime")
        p.ui.fallbackMtimeAction->trigger();
    // Two runs of the window, each into its own folder.
    const std::vector<std::string> windowOuts = {p.folder + "/window", p.folder + "/window-again"};
    for (const std::string& windowOut : windowOuts) {
        for (const std::string& path : photos) p.ui.photoList->addItem(QString::fromStdString(path));
        p.ui.outputFolderEdit->setText(QString::fromStdString(windowOut));
        QVERIFY(RunToEnd(f));
        QCOMPARE(p.ui.photoList->count(), 0);
    }

    const std::string cliOut = p.folder + "/cli";
    QStringList args = {"stamp",
                        "-j",
                        "2",
                        "--settings",
                        QString::fromStdString(p.iniPath),
                        "--out",
                        QString::fromStdString(cliOut),
                        "--dpi",
                        QString::number(pixelsPerInch)};
    if (!fallback.isEmpty())
        args << "--date-fallback" << fallback;
    for (const std::string& path : photos) args << QString::fromStdString(path);
    QProcess cli;
    cli.start(QStringLiteral(STAMPORA_CLI_PATH), args);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);

    for (const std::string& windowOut : windowOuts) {
        int compared = 0;
        for (const auto& entry : std::filesystem::directory_iterator(windowOut)) {
            const std::string name = entry.path().filename().string();
            QVERIFY2(ReadFile(entry.path().string()) == ReadFile(cliOut + "/" + name), name.c_str());
            ++compared;
        }
        QCOMPARE(compared, 10);
    }
    QCOMPARE(
        std::distance(std::filesystem::directory_iterator(cliOut), std::filesystem::directory_iterator()),
        10);
}

QTEST_MAIN(TestCliVsWindow)
#include "tst_clivswindow.moc"
