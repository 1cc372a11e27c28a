// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run in the real main window: "GO!", "STOP!", failures and what they leave behind.

#include "app/application.h"
#include "app/filenametext.h"
#include "app/mainwindow.h"
#include "app/widgets.h"
#include "guitest.h"
#include "program.h"
#include "jpeg/jpegpicture.h"
#include "pipeline/pipeline.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <sys/resource.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace stampora;
using namespace stampora::testing;

namespace {

WorkingBitmap Decoded(const std::string& path) {
    JpegPicture picture;
    picture.LoadFromFile(path);
    picture.Decode();
    return picture.Bitmap();
}

// The bounding box of the pixels where two decoded pictures of the same size differ clearly.
QRect Difference(const WorkingBitmap& a, const WorkingBitmap& b) {
    QRect box;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a.Row(y)[3 * x + c]) - int(b.Row(y)[3 * x + c])) > 40) {
                    box |= QRect(x, y, 1, 1);
                    break;
                }
    return box;
}

// The stored picture re-encoded without a stamp, at the quality the run uses.
WorkingBitmap Unstamped(const std::string& path, std::uint8_t quality, int orientation = 1) {
    JpegPicture picture;
    picture.LoadFromFile(path);
    picture.Decode();
    JpegPicture out;
    out.AssignBitmap(OrientUpright(picture.Bitmap(), orientation));
    out.SetQuality(quality);
    out.Compress();
    JpegPicture back;
    back.LoadFromMemory(out.Bytes());
    back.Decode();
    return back.Bitmap();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The bytes the one-photo pipeline writes for `input` at `quality` with the window's other
// settings at their defaults (no date wanted beyond the photo's own, right bottom, 96 ppi).
std::vector<std::uint8_t> PipelineBytes(const std::string& input, std::uint8_t quality,
                                        const std::string& outDir) {
    StampJobSettings settings;
    settings.date = MakeDateChoice(false, "", CreateDateTimeFormat(true, "dd.mm.yyyy", true, "hh:nn"), true,
                                   "dd.mm.yyyy", "none");
    StampSettings defaults;
    settings.style = StampStyle{defaults.DatePos, defaults.ColorDate, defaults.font};
    settings.keepExif = defaults.KeepExif;
    settings.quality = quality;
    settings.pixelsPerInch = 96;
    settings.outDir = outDir;
    DateTextContext context;
    return ReadFile(StampPhoto(input, settings, context).path);
}

// `count` dated photos n1.jpg, n2.jpg, ... in the list, large enough to take a while each.
std::vector<std::string> ListPhotos(Program& p, int count) {
    std::vector<std::string> inputs;
    for (int i = 1; i <= count; ++i) {
        inputs.push_back(
            p.Photo("n" + std::to_string(i) + ".jpg",
                    PhotoSpec{.width = 640,
                              .height = 480,
                              .dateTimeOriginal = "2015:07:0" + std::to_string(i) + " 08:00:00"}));
        p.ui.photoList->addItem(QString::fromStdString(inputs.back()));
    }
    return inputs;
}

// Watches the run's writes on the writer thread: records each output and the thread that writes it,
// and, while closed, holds a write there until it is opened.
class WriteGate {
public:
    explicit WriteGate(BatchRun& run, bool open = true) : run_(run), open_(open) {
        run_.setBeforeWrite([this](const std::string& output) {
            std::unique_lock lock(mutex_);
            outputs_.push_back(output);
            threads_.push_back(std::this_thread::get_id());
            ++held_;
            opened_.wait(lock, [this] { return open_; });
            --held_;
        });
    }
    // A write given the hook before may still call it: the gate waits for it.
    ~WriteGate() {
        run_.setBeforeWrite(nullptr);
        Open();
        static_cast<void>(QTest::qWaitFor([this] { return run_.quiet(); }));
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool Holding() const {
        std::lock_guard lock(mutex_);
        return held_ > 0;
    }
    std::vector<std::string> Outputs() const {
        std::lock_guard lock(mutex_);
        return outputs_;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    BatchRun& run_;
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_;
    int held_ = 0;
    std::vector<std::string> outputs_;
    std::vector<std::thread::id> threads_;
};

}  // namespace

class TestBatchRun : public QObject {
    Q_OBJECT
private slots:
    void threePhotosAreStampedIntoANewDeepFolder();
    void goWithEmptyListReturnsToIdle();
    void stopDuringSecondOfFive();
    void notAJpegInThirdPlaceHaltsTheRun();
    void photoWithoutDateIsStillWritten();
    void unsetClocksDoNotHaltTheRunAndTheFallbackFindsADate();
    void fixedDateAndSettingsReadAfreshForEachPhoto();
    void emptyOutputFolderBecomesTheRoot();
    void turnedPhotoIsWrittenUpright();
    void outputIntoThePhotosOwnFolder();
    void failedWriteKeepsTheOriginal();
    void outputNeverReplacesAPhotoOfTheRunNotStampedYet();
    void aPhotoStampedInPlaceIsNeverReplacedAndKeepsItsExif();
    void photosAddedDuringARunStayInTheList();
    void photosNamedInNoUtf8AreAddedAndStampedUnderTheirOwnNames();
    void exitDuringARunEndsWhenTheRunIsOver();
    // With two workers preparing photos ahead.
    void failureInTheMiddleDiscardsTheWorkAhead();
    void stopWithPhotosInFlightWritesNothingAfterTheHead();
    void qualitySavedMidRunRedoesTheWorkInFlight();
    // The writes, off the window's thread.
    void writesAreMadeOffTheWindowsThreadInListOrder();
    void windowAnswersWhileAWriteIsHeldAndStopFinishesIt();
    void exitWhileAWriteIsHeldWaitsForTheEndOfTheRun();
};

void TestBatchRun::threePhotosAreStampedIntoANewDeepFolder() {
    Program p("[options]\nCompression=85\n");
    MainWindow& f = *p.window;
    f.show();
    std::vector<std::string> inputs;
    for (int i = 1; i <= 3; ++i)
        inputs.push_back(
            p.Photo("p" + std::to_string(i) + ".jpg",
                    PhotoSpec{.width = 320,
                              .height = 240,
                              .dateTimeOriginal = "2004:05:0" + std::to_string(i) + " 10:20:30"}));
    for (const auto& path : inputs) p.ui.photoList->addItem(QString::fromStdString(path));
    const std::string out = p.folder + "/out/a/b";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));

    QVERIFY(RunToEnd(f));

    QCOMPARE(p.ui.outputFolderEdit->text(), QString::fromStdString(out + "/"));
    QCOMPARE(p.ui.photoList->count(), 0);
    QCOMPARE(p.ui.photoCount->text(), QString("0"));
    QCOMPARE(p.ui.progressBar->value(), 0);
    QCOMPARE(f.windowTitle(), QString("Stampora v3.2"));
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
    QVERIFY(p.ui.addPhotosButton->isEnabled() && p.ui.clearListButton->isEnabled() &&
            p.ui.photoList->isEnabled() && p.ui.outputFolderBox->isEnabled());
    QVERIFY(p.ui.previewPicture->isEmpty());
    QCOMPARE(p.ui.infoLine->text(), QString("Высота: 240px Ширина: 320px Дата: 03.05.2004 10:20"));
    QCOMPARE(f.stampMargin(), 5);
    for (const auto& input : inputs) {
        const std::string output = out + "/" + OutputName(input);
        QVERIFY2(Exists(output), output.c_str());
        const auto bytes = ReadFile(output);
        QCOMPARE(int(bytes[3]), 0xE0);  // JFIF, no EXIF block
        const QRect stamp = Difference(Decoded(output), Unstamped(input, 85));
        QVERIFY2(!stamp.isEmpty(), "no stamp");
        QVERIFY2(stamp.left() > 160 && stamp.top() > 200,
                 qPrintable(QString("stamp at %1,%2").arg(stamp.left()).arg(stamp.top())));
    }
}

void TestBatchRun::goWithEmptyListReturnsToIdle() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    f.startOrStopRun();
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
    QCOMPARE(p.ui.photoCount->text(), QString("0"));
    QVERIFY(p.ui.addPhotosButton->isEnabled() && p.ui.clearListButton->isEnabled() &&
            p.ui.photoList->isEnabled() && p.ui.outputFolderBox->isEnabled());
    QVERIFY(p.ui.previewPicture->isEmpty());
    QCOMPARE(f.runCount(), 0);
}

void TestBatchRun::stopDuringSecondOfFive() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    for (int i = 1; i <= 5; ++i)
        p.ui.photoList->addItem(QString::fromStdString(p.Photo("s" + std::to_string(i) + ".jpg")));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    // The press is made while the second photo is processed: it is posted at the pause before
    // that photo and handled at the pause after it.
    RunState during = RunState::Idle;
    AtListCount press(p.ui.photoList, 4, [&] {
        during = f.runState();
        QMetaObject::invokeMethod(p.ui.goStopButton, "click", Qt::QueuedConnection);
    });
    QVERIFY(RunToEnd(f));
    QVERIFY(press.Done());
    QCOMPARE(during, RunState::Running);
    QCOMPARE(f.runState(), RunState::Idle);
    QCOMPARE(p.ui.photoList->count(), 3);
    QCOMPARE(p.ui.photoCount->text(), QString("3"));
    QVERIFY(Exists(p.folder + "/out/s2.jpg"));
    QVERIFY(!Exists(p.folder + "/out/s3.jpg"));
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
    QCOMPARE(p.ui.photoList->item(0)->text(), QString::fromStdString(p.folder + "/s3.jpg"));
}

void TestBatchRun::notAJpegInThirdPlaceHaltsTheRun() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    const std::string bad = p.folder + "/c.jpg";
    p.ui.photoList->addItem(
        QString::fromStdString(p.Photo("a.jpg", PhotoSpec{.dateTimeOriginal = "2000:01:01 00:00:00"})));
    p.ui.photoList->addItem(
        QString::fromStdString(p.Photo("b.jpg", PhotoSpec{.dateTimeOriginal = "2000:01:02 00:00:00"})));
    p.ui.photoList->addItem(QString::fromStdString(bad));
    p.ui.photoList->addItem(QString::fromStdString(p.Photo("d.jpg")));
    WriteFile(bad, {'B', 'M', 0x3e, 0, 0, 0, 0, 0, 0, 0});
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out/"));

    {
        ErrorBoxCatcher box;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_VERIFY(box.Shown());
        QCOMPARE(box.Text(), QString("JPEG error #53."));
    }
    QCOMPARE(p.ui.goStopButton->text(), QString("STOP!"));
    QCOMPARE(f.runState(), RunState::Halted);
    QVERIFY(!p.ui.addPhotosButton->isEnabled() && !p.ui.clearListButton->isEnabled() &&
            !p.ui.photoList->isEnabled() && !p.ui.outputFolderBox->isEnabled());
    QCOMPARE(p.ui.photoList->count(), 2);
    QCOMPARE(p.ui.photoList->item(0)->text(), QString::fromStdString(bad));
    QCOMPARE(p.ui.photoList->currentRow(), 0);
    QCOMPARE(p.ui.progressBar->value(), 2);
    QCOMPARE(p.ui.progressBar->maximum(), 4);
    QCOMPARE(f.windowTitle(), QString("Stampora v3.2 3/4"));
    QCOMPARE(p.ui.photoCount->text(), QString("0"));  // as it was when the run started
    QVERIFY(Exists(p.folder + "/out/a.jpg") && Exists(p.folder + "/out/b.jpg"));
    QVERIFY(!Exists(p.folder + "/out/c.jpg"));
    QVERIFY(!f.stopRequested());

    f.startOrStopRun();  // one press on "STOP!" returns to idle
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
    QCOMPARE(f.runState(), RunState::Idle);
    QVERIFY(p.ui.addPhotosButton->isEnabled() && p.ui.photoList->isEnabled() &&
            p.ui.outputFolderBox->isEnabled());
    QCOMPARE(p.ui.photoCount->text(), QString("2"));
    QCOMPARE(f.windowTitle(), QString("Stampora v3.2"));
    QCOMPARE(p.ui.photoList->item(0)->text(), QString::fromStdString(bad));

    {
        // The next "GO!" starts with the photo that failed.
        ErrorBoxCatcher box;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_VERIFY(box.Shown());
        QCOMPARE(box.Text(), QString("JPEG error #53."));
        QCOMPARE(f.windowTitle(), QString("Stampora v3.2 1/2"));
    }
}

void TestBatchRun::photoWithoutDateIsStillWritten() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    p.ui.photoList->addItem(QString::fromStdString(p.Photo("none.jpg", PhotoSpec{.exif = false})));
    p.ui.photoList->addItem(QString::fromStdString(p.Photo("nodate.jpg", PhotoSpec{})));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    QVERIFY(RunToEnd(f));
    QVERIFY(Exists(p.folder + "/out/none.jpg"));
    QVERIFY(Exists(p.folder + "/out/nodate.jpg"));
    QCOMPARE(p.ui.infoLine->text(), QString("Высота: 48px Ширина: 64px Дата: "));
}

void TestBatchRun::unsetClocksDoNotHaltTheRunAndTheFallbackFindsADate() {
    Program p("[options]\nCompression=100\nDateFallback=name\n");
    MainWindow& f = *p.window;
    f.show();
    const PhotoSpec size{.width = 320, .height = 240};
    PhotoSpec zeros = size, blanks = size, dated = size, messenger = size;
    zeros.dateTimeOriginal = "0000:00:00 00:00:00";
    blanks.dateTimeOriginal = "    :  :     :  :  ";
    dated.dateTimeOriginal = "1990:06:17 17:18:05";
    messenger.exif = false;
    const std::vector<std::string> inputs = {p.Photo("zeros.jpg", zeros), p.Photo("blanks.jpg", blanks),
                                             p.Photo("dated.jpg", dated),
                                             p.Photo("IMG-20230105-WA0001.jpg", messenger)};
    for (const auto& path : inputs) p.ui.photoList->addItem(QString::fromStdString(path));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    QStringList lines;
    std::vector<std::unique_ptr<AtListCount>> watchers;
    for (int left = 3; left >= 1; --left)
        watchers.push_back(
            std::make_unique<AtListCount>(p.ui.photoList, left, [&] { lines << p.ui.infoLine->text(); }));
    QVERIFY(RunToEnd(f));

    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
    QCOMPARE(p.ui.photoList->count(), 0);
    QCOMPARE(lines, (QStringList{"Высота: 240px Ширина: 320px Дата: ", "Высота: 240px Ширина: 320px Дата: ",
                                 "Высота: 240px Ширина: 320px Дата: 17.06.1990 17:18"}));
    // The day alone, without a false midnight, and where it came from.
    QCOMPARE(p.ui.infoLine->text(), QString("Высота: 240px Ширина: 320px Дата: 05.01.2023 (имя файла)"));
    QCOMPARE(f.dateText(), std::string("05.01.2023 "));
    // The unset clocks are written without a stamp; the others carry one.
    for (const auto& [name, stamped] :
         {std::pair{"zeros.jpg", false}, std::pair{"blanks.jpg", false}, std::pair{"dated.jpg", true},
          std::pair{"IMG-20230105-WA0001.jpg", true}}) {
        const QRect stamp =
            Difference(Decoded(p.folder + "/out/" + name), Unstamped(p.folder + "/" + name, 100));
        QVERIFY2(stamp.isEmpty() != stamped, name);
    }
}

void TestBatchRun::fixedDateAndSettingsReadAfreshForEachPhoto() {
    Program p("[options]\nuseOtherDate=0\n");
    MainWindow& f = *p.window;
    f.show();
    p.ui.photoList->addItem(
        QString::fromStdString(p.Photo("one.jpg", PhotoSpec{.dateTimeOriginal = "1999:12:31 23:59:00"})));
    p.ui.photoList->addItem(
        QString::fromStdString(p.Photo("two.jpg", PhotoSpec{.dateTimeOriginal = "1999:12:31 23:59:00"})));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    QString firstLine;
    std::unique_ptr<ModalAnswerer> dialog;
    // Between the photos the user opens the date settings from the strip, ticks the fixed
    // date, picks 5 March 2009 and saves.
    AtListCount between(p.ui.photoList, 1, [&] {
        firstLine = p.ui.infoLine->text();
        dialog = std::make_unique<ModalAnswerer>([](QWidget* w) {
            w->findChild<QCheckBox*>("fixedDateCheck")->click();
            w->findChild<QDateEdit*>("fixedDateEdit")->setDate(QDate(2009, 3, 5));
            w->findChild<QPushButton*>("saveButton")->click();
        });
        f.openDateSettings();
    });
    QVERIFY(RunToEnd(f));
    QVERIFY(between.Done());
    QCOMPARE(firstLine, QString("Высота: 48px Ширина: 64px Дата: 31.12.1999 23:59"));
    // The fixed date switches the time off; the info line names the fixed date as the source.
    QCOMPARE(p.ui.infoLine->text(), QString("Высота: 48px Ширина: 64px Дата: 05.03.2009 "));
    QCOMPARE(f.dateText(), std::string("05.03.2009 "));
    QCOMPARE(f.settings().OtherDate, std::string("05.03.2009"));
    QVERIFY(f.settings().useOtherDate);
}

void TestBatchRun::emptyOutputFolderBecomesTheRoot() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    // A file that is no photo stops the run before anything is written anywhere.
    const std::string bad = p.folder + "/bad.jpg";
    WriteFile(bad, {'G', 'I', 'F', '8', '9', 'a'});
    p.ui.photoList->addItem(QString::fromStdString(bad));
    p.ui.outputFolderEdit->clear();
    ErrorBoxCatcher box;
    QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
    QTRY_VERIFY(box.Shown());
    QCOMPARE(p.ui.outputFolderEdit->text(), QString("/"));
    QVERIFY(RunToEnd(f));
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
}

void TestBatchRun::turnedPhotoIsWrittenUpright() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    const std::string input = p.Photo(
        "turned.jpg",
        PhotoSpec{.width = 320, .height = 240, .dateTimeOriginal = "2020:02:02 12:00:00", .orientation = 6});
    p.ui.photoList->addItem(QString::fromStdString(input));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    QVERIFY(RunToEnd(f));
    QCOMPARE(p.ui.infoLine->text(), QString("Высота: 320px Ширина: 240px Дата: 02.02.2020 12:00"));
    QCOMPARE(f.stampMargin(), 7);
    const WorkingBitmap output = Decoded(p.folder + "/out/turned.jpg");
    QCOMPARE(output.width, 240);
    QCOMPARE(output.height, 320);
    const QRect stamp = Difference(output, Unstamped(input, 100, 6));
    QVERIFY(!stamp.isEmpty());
    QVERIFY2(stamp.left() > 100 && stamp.top() > 270,
             qPrintable(QString("stamp at %1,%2").arg(stamp.left()).arg(stamp.top())));
}

void TestBatchRun::outputIntoThePhotosOwnFolder() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    const std::string input = p.Photo("same.jpg", PhotoSpec{.dateTimeOriginal = "2011:11:11 11:11:11"});
    const auto original = ReadFile(input);
    p.ui.photoList->addItem(QString::fromStdString(input));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder));
    QVERIFY(RunToEnd(f));
    const auto replaced = ReadFile(input);
    QVERIFY(replaced != original);
    QCOMPARE(int(replaced[3]), 0xE0);
    QCOMPARE(
        std::distance(std::filesystem::directory_iterator(p.folder), std::filesystem::directory_iterator()),
        1);
}

void TestBatchRun::failedWriteKeepsTheOriginal() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    const std::string input = p.Photo(
        "keep.jpg", PhotoSpec{.width = 200, .height = 150, .dateTimeOriginal = "2011:11:11 11:11:11"});
    const auto original = ReadFile(input);
    p.ui.photoList->addItem(QString::fromStdString(input));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/"));

    // Every file may grow to 512 bytes only; the write of the stamped photo fails with EFBIG.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 512;
    setrlimit(RLIMIT_FSIZE, &small);
    QString message;
    {
        ErrorBoxCatcher box;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_VERIFY(box.Shown());
        message = box.Text();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(message.contains(QString::fromStdString(input)), qPrintable(message));
    QVERIFY(ReadFile(input) == original);
    // Only the photo itself: no temporary file is left behind.
    QCOMPARE(
        std::distance(std::filesystem::directory_iterator(p.folder), std::filesystem::directory_iterator()),
        1);
    QCOMPARE(p.ui.goStopButton->text(), QString("STOP!"));
    QCOMPARE(p.ui.infoLine->text(), QString("Высота: 150px Ширина: 200px Дата: 11.11.2011 11:11"));
    QVERIFY(!p.ui.previewPicture->isEmpty());  // the failing photo with its stamp
}

// A photo of a sub-folder comes first and writes into the folder of the second photo, under its
// name: it fails, naming both, before anything is written; the second photo is left as it was.
void TestBatchRun::outputNeverReplacesAPhotoOfTheRunNotStampedYet() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    std::filesystem::create_directory(p.folder + "/100CANON");
    const std::string early =
        p.Photo("100CANON/IMG_0001.JPG",
                PhotoSpec{.width = 80, .height = 40, .dateTimeOriginal = "2011:11:11 11:11:11"});
    const std::string late = p.Photo(
        "IMG_0001.JPG", PhotoSpec{.width = 64, .height = 48, .dateTimeOriginal = "2012:12:12 12:12:12"});
    const auto earlyBytes = ReadFile(early);
    const auto lateBytes = ReadFile(late);
    p.ui.photoList->addItem(QString::fromStdString(early));
    p.ui.photoList->addItem(QString::fromStdString(late));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/"));

    QString message;
    {
        ErrorBoxCatcher box;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_VERIFY(box.Shown());
        message = box.Text();
    }
    QVERIFY2(message.contains(QString::fromStdString("The output of \"" + early + "\" would replace \"" +
                                                     late + "\", a photo of this run not stamped yet")),
             qPrintable(message));
    QVERIFY(ReadFile(early) == earlyBytes);
    QVERIFY(ReadFile(late) == lateBytes);
    QCOMPARE(p.ui.photoList->count(), 2);
}

// The output folder is the first photo's own folder: that photo is stamped in place and keeps its
// EXIF although KeepExif is off (nothing else is left of it). The second photo, of the same name
// on a card, would replace that stamped file: it fails, naming both, and nothing is written.
void TestBatchRun::aPhotoStampedInPlaceIsNeverReplacedAndKeepsItsExif() {
    Program p("[options]\nfont=DejaVu Sans\nKeepExif=0\n");
    MainWindow& f = *p.window;
    f.show();
    std::filesystem::create_directory(p.folder + "/card");
    const std::string top = p.Photo(
        "IMG_0001.JPG", PhotoSpec{.width = 64, .height = 48, .dateTimeOriginal = "2011:11:11 11:11:11"});
    const std::string card = p.Photo(
        "card/IMG_0001.JPG", PhotoSpec{.width = 80, .height = 40, .dateTimeOriginal = "2012:12:12 12:12:12"});
    const auto topBytes = ReadFile(top);
    const auto cardBytes = ReadFile(card);
    p.ui.photoList->addItem(QString::fromStdString(top));
    p.ui.photoList->addItem(QString::fromStdString(card));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/"));

    QString message;
    {
        ErrorBoxCatcher box;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_VERIFY(box.Shown());
        message = box.Text();
    }
    QVERIFY2(message.contains(QString::fromStdString("The output of \"" + card + "\" would replace \"" + top +
                                                     "\", a photo of this run stamped in place")),
             qPrintable(message));
    const auto stamped = ReadFile(top);
    QVERIFY(stamped != topBytes);
    QVERIFY(ReadFile(card) == cardBytes);
    QCOMPARE(p.ui.photoList->count(), 1);
    JpegPicture output;
    output.LoadFromFile(top);
    QCOMPARE(output.Width(), 64);
    PhotoJob job;
    job.Load(top);
    DateTextContext context(LocaleInfo::FromSystem());
    job.MakeDateText(MakeDateChoice(false, "", "dd.mm.yyyy", true, "dd.mm.yyyy", "none"), context);
    QCOMPARE(QString::fromStdString(job.DateText()), QString("11.11.2011"));
}

void TestBatchRun::photosAddedDuringARunStayInTheList() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    p.ui.photoList->addItem(QString::fromStdString(p.Photo("r1.jpg")));
    p.ui.photoList->addItem(QString::fromStdString(p.Photo("r2.jpg")));
    const QString late = QString::fromStdString(p.Photo("late.jpg"));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    std::unique_ptr<ModalAnswerer> answer;
    AtListCount add(p.ui.photoList, 2, [&] {
        answer = std::make_unique<ModalAnswerer>([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            dialog->setDirectory(QString::fromStdString(p.folder));
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("late.jpg");
            static_cast<QDialog*>(dialog)->accept();
        });
        f.addPhotos();  // the add command of the menu stays usable during a run
    });
    QVERIFY(RunToEnd(f));
    QVERIFY(add.Done());
    QCOMPARE(p.ui.photoList->count(), 1);
    QCOMPARE(p.ui.photoList->item(0)->text(), late);
    QCOMPARE(p.ui.photoCount->text(), QString("1"));
    QVERIFY(Exists(p.folder + "/out/r2.jpg"));
    QVERIFY(!Exists(p.folder + "/out/late.jpg"));
}

// A file name on Linux is bytes, not always UTF-8: such photos are added by every way in (a folder,
// a drop whose URL carries the bytes as %XX, the command line's paths, a file dialog) and each
// is written under its own bytes.
void TestBatchRun::photosNamedInNoUtf8AreAddedAndStampedUnderTheirOwnNames() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    std::filesystem::create_directory(p.folder + "/trip");
    const std::string inFolder = p.Photo("trip/\xFF\xFE.jpg");
    const std::string dropped = p.Photo("dropped \xC3\x28.jpg");
    const std::string given = p.Photo("given \xED\xA0\x80 surrogate.jpg");         // an encoded surrogate
    const std::string chosen = p.Photo("chosen \xE9t\xE9.jpg");                    // Latin-1
    const std::string readable = p.Photo("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg");  // Фото.jpg
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));

    f.addFolder();
    AnswerFolderPicker(*p.ui.folderPicker, QString::fromStdString(p.folder + "/trip"));
    QTRY_COMPARE(p.ui.photoList->count(), 1);

    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(dropped).toPercentEncoding("/"))});
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.ui.photoList, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.ui.photoList, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(p.ui.photoList->count(), 2);

    f.addPaths({TextOfFileName(given), TextOfFileName(readable)});
    QCOMPARE(p.ui.photoList->count(), 4);

    // A file dialog shows and gives the Latin-1 bytes as U+FFFD (Qt's own dialog then refuses
    // the name; a desktop's dialog gives it): the one file of the folder shown so is meant.
    const QString shown = QString::fromStdString(chosen);
    QCOMPARE(FileNameOfText(TextOfDialogFile(shown)), chosen);
    f.addPaths({TextOfDialogFile(shown)});
    QCOMPARE(p.ui.photoList->count(), 5);
    // Two files shown alike: neither is guessed.
    p.Photo("chosen \xE8t\xE8.jpg");
    QCOMPARE(TextOfDialogFile(shown), shown);

    QCOMPARE(p.ui.photoList->item(3)->text(), QString::fromUtf8("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg")
                                                  .prepend(QString::fromStdString(p.folder + "/")));
    QTRY_VERIFY(!p.ui.previewPicture->isEmpty());  // the first one previewed

    QVERIFY(RunToEnd(f));
    QCOMPARE(p.ui.photoList->count(), 0);
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
    for (const std::string& input : {inFolder, dropped, given, readable, chosen}) {
        const std::string output = p.folder + "/out/" + OutputName(input);
        QVERIFY2(Exists(output), TextOfFileName(output).toUtf8().constData());
        QCOMPARE(ReadFile(output).size() > 0, true);
    }
}

void TestBatchRun::exitDuringARunEndsWhenTheRunIsOver() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    for (int i = 1; i <= 3; ++i)
        p.ui.photoList->addItem(QString::fromStdString(p.Photo("x" + std::to_string(i) + ".jpg")));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    bool visibleAfterExit = false;
    AtListCount quit(p.ui.photoList, 3, [&] {
        f.quit();
        visibleAfterExit = f.isVisible();
    });
    QVERIFY(RunToEnd(f));
    QVERIFY(visibleAfterExit);
    QVERIFY(!f.isVisible());
    QVERIFY(Exists(p.folder + "/out/x3.jpg"));
}

void TestBatchRun::failureInTheMiddleDiscardsTheWorkAhead() {
    Program p;
    MainWindow& f = *p.window;
    f.setRunWorkers(2);
    f.show();
    const std::vector<std::string> inputs = ListPhotos(p, 6);
    // The third photo is no JPEG: it fails on a worker while the photos after it are prepared.
    WriteFile(inputs[2], {'B', 'M', 0x3e, 0, 0, 0, 0, 0, 0, 0});
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    {
        ErrorBoxCatcher box;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_VERIFY(box.Shown());
    }
    QCOMPARE(f.runState(), RunState::Halted);
    QCOMPARE(p.ui.photoList->count(), 4);
    QCOMPARE(p.ui.photoList->item(0)->text(), QString::fromStdString(inputs[2]));
    QCOMPARE(p.ui.progressBar->value(), 2);
    QCOMPARE(f.windowTitle(), QString("Stampora v3.2 3/6"));
    // Whatever the workers had finished ahead is never written, not even once they are done.
    QTRY_VERIFY(RunOf(f).quiet());
    QVERIFY(Exists(p.folder + "/out/n1.jpg") && Exists(p.folder + "/out/n2.jpg"));
    for (int i = 3; i <= 6; ++i)
        QVERIFY2(!Exists(p.folder + "/out/n" + std::to_string(i) + ".jpg"), "written ahead");

    f.startOrStopRun();  // "STOP!" ends the halted run
    QCOMPARE(f.runState(), RunState::Idle);
    QCOMPARE(p.ui.photoList->count(), 4);
    QCOMPARE(p.ui.photoCount->text(), QString("4"));
}

void TestBatchRun::stopWithPhotosInFlightWritesNothingAfterTheHead() {
    Program p;
    MainWindow& f = *p.window;
    f.setRunWorkers(2);
    f.show();
    const std::vector<std::string> inputs = ListPhotos(p, 6);
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    // "STOP!" is pressed while the second photo is on its way (the title shows it, the photos
    // after it are being prepared).
    bool pressed = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (pressed || f.windowTitle() != "Stampora v3.2 2/6")
            return;
        pressed = true;
        p.ui.goStopButton->click();
    });
    watch.start();
    QVERIFY(RunToEnd(f));
    watch.stop();
    QVERIFY(pressed);
    // The photo the title showed is finished; nothing after it is written, not even once the
    // workers are done with what they had in hand.
    QTRY_VERIFY(RunOf(f).quiet());
    QCOMPARE(f.runState(), RunState::Idle);
    QCOMPARE(p.ui.photoList->count(), 4);
    QCOMPARE(p.ui.photoList->item(0)->text(), QString::fromStdString(inputs[2]));
    QVERIFY(Exists(p.folder + "/out/n2.jpg"));
    for (int i = 3; i <= 6; ++i)
        QVERIFY2(!Exists(p.folder + "/out/n" + std::to_string(i) + ".jpg"), "written ahead");
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
    QCOMPARE(p.ui.photoCount->text(), QString("4"));
}

void TestBatchRun::qualitySavedMidRunRedoesTheWorkInFlight() {
    Program p("[options]\nCompression=90\n");
    MainWindow& f = *p.window;
    f.setRunWorkers(2);
    f.show();
    const std::vector<std::string> inputs = ListPhotos(p, 5);
    const std::string out = p.folder + "/out/";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));
    // Once the first photo is written the user opens the quality dialog; while it is open no
    // photo is written, though the next ones are already prepared with the old quality.
    int countWhileOpen = -1;
    bool writtenWhileOpen = true;
    std::unique_ptr<ModalAnswerer> dialog;
    AtListCount open(p.ui.photoList, 4, [&] {
        dialog = std::make_unique<ModalAnswerer>([&](QWidget* w) {
            // The workers finish the photos they had in hand (the next one among them).
            QVERIFY(QTest::qWaitFor([&] { return RunOf(f).quiet(); }));
            countWhileOpen = p.ui.photoList->count();
            writtenWhileOpen = Exists(out + "n2.jpg");
            w->findChild<QSlider*>("qualitySlider")->setValue(40);
            w->findChild<QPushButton*>("saveButton")->click();
        });
        f.openQualityDialog();
    });
    QVERIFY(RunToEnd(f));
    QVERIFY(open.Done());
    QCOMPARE(countWhileOpen, 4);
    QVERIFY(!writtenWhileOpen);
    QCOMPARE(p.ui.photoList->count(), 0);
    // Every photo is the pipeline's own bytes at the quality in force when it was written.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::uint8_t quality = i == 0 ? 90 : 40;
        const std::string name = OutputName(inputs[i]);
        const auto written = ReadFile(out + name);
        QVERIFY2(written == PipelineBytes(inputs[i], quality, p.folder + "/expected/"), name.c_str());
    }
}

// The first photo is much larger than the others, so the workers have the later ones ready first;
// still each is written in list order, and none on the window's thread.
void TestBatchRun::writesAreMadeOffTheWindowsThreadInListOrder() {
    Program p;
    MainWindow& f = *p.window;
    f.setRunWorkers(2);
    f.show();
    std::vector<std::string> inputs = {p.Photo(
        "big.jpg", PhotoSpec{.width = 2400, .height = 1800, .dateTimeOriginal = "2015:07:01 08:00:00"})};
    for (int i = 1; i <= 5; ++i) {
        inputs.push_back(p.Photo("small" + std::to_string(i) + ".jpg", PhotoSpec{.width = 96, .height = 64}));
    }
    for (const std::string& input : inputs) p.ui.photoList->addItem(QString::fromStdString(input));
    const std::string out = p.folder + "/out/";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));
    WriteGate gate(RunOf(f));
    QVERIFY(RunToEnd(f));

    std::vector<std::string> expected;
    for (const std::string& input : inputs) expected.push_back(out + OutputName(input));
    QCOMPARE(gate.Outputs(), expected);
    for (const std::thread::id thread : gate.Threads()) QVERIFY(thread != std::this_thread::get_id());
    for (const std::string& output : expected) QVERIFY2(Exists(output), output.c_str());
    QCOMPARE(p.ui.photoList->count(), 0);
}

// While the first photo's write is held on the writer thread, the window goes on answering: its
// timers fire, the photo's frame and number are shown, and "STOP!" is heard. The photo in flight is
// then finished and written; nothing after it is.
void TestBatchRun::windowAnswersWhileAWriteIsHeldAndStopFinishesIt() {
    Program p;
    MainWindow& f = *p.window;
    f.setRunWorkers(2);
    f.show();
    const std::vector<std::string> inputs = ListPhotos(p, 4);
    const std::string out = p.folder + "/out/";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));
    // Activated first: an activation puts the plain title back.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    WriteGate gate(RunOf(f), false);
    f.startOrStopRun();
    QTRY_VERIFY(gate.Holding());

    int ticks = 0;
    QTimer clock;
    clock.setInterval(1);
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start();
    QTRY_VERIFY(ticks >= 5);
    QCOMPARE(f.windowTitle(), QString("Stampora v3.2 1/4"));
    QVERIFY(!p.ui.previewPicture->isEmpty());
    QCOMPARE(p.ui.infoLine->text(), QString("Высота: 480px Ширина: 640px Дата: 01.07.2015 08:00"));
    QCOMPARE(p.ui.photoList->count(), 4);
    QVERIFY(!Exists(out + "n1.jpg"));

    p.ui.goStopButton->click();
    QVERIFY(f.stopRequested());
    QCOMPARE(f.runState(), RunState::Running);
    QVERIFY(gate.Holding());
    gate.Open();
    QTRY_COMPARE(f.runState(), RunState::Idle);
    QTRY_VERIFY(RunOf(f).quiet());
    QVERIFY(Exists(out + "n1.jpg"));
    for (int i = 2; i <= 4; ++i)
        QVERIFY2(!Exists(out + "n" + std::to_string(i) + ".jpg"), "written after the stop");
    QCOMPARE(gate.Outputs(), std::vector<std::string>{out + "n1.jpg"});
    QCOMPARE(p.ui.photoList->count(), 3);
    QCOMPARE(p.ui.photoList->item(0)->text(), QString::fromStdString(inputs[1]));
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
}

// "Выход" while a write is held: the window says so at once and stays; the run goes on to its last
// photo, and the window closes then.
void TestBatchRun::exitWhileAWriteIsHeldWaitsForTheEndOfTheRun() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    ListPhotos(p, 2);
    const std::string out = p.folder + "/out/";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));
    WriteGate gate(RunOf(f), false);
    f.startOrStopRun();
    QTRY_VERIFY(gate.Holding());
    f.quit();
    QVERIFY(f.isVisible());
    QVERIFY(f.windowTitle().endsWith(" — программа закроется, когда обработка закончится"));
    gate.Open();
    QTRY_VERIFY(!f.isVisible());
    QCOMPARE(f.runState(), RunState::Idle);
    QVERIFY(Exists(out + "n1.jpg") && Exists(out + "n2.jpg"));
}

int main(int argc, char** argv) {
    StamporaApplication app(argc, argv);
    TestBatchRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_batchrun.moc"
