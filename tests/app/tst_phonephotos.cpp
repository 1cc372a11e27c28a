// SPDX-License-Identifier: GPL-3.0-or-later
// Phone photos in the real main window: a folder of HEIC, HEIF and AVIF photos (any letter case)
// beside a JPEG is added by "Добавить каталог", previewed and stamped into JPEG files named after
// them, upright, with the camera's date; a HEIC photo whose JPEG name another listed photo writes
// fails and leaves that output alone.

#include "app/mainwindow.h"
#include "guitest.h"
#include "heiffixtures.h"
#include "jpeg/jpegpicture.h"
#include "pipeline/pipeline.h"
#include "program.h"

#include <QtTest>

#include <filesystem>
#include <string>

using namespace stampora;
using namespace stampora::testing;

namespace {

std::string WriteHeif(const std::string& path, const HeifSpec& spec) {
    WriteFile(path, MakeHeif(spec));
    return path;
}

QStringList SortedEntries(const QListWidget* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
    entries.sort();
    return entries;
}

}  // namespace

class TestPhonePhotos : public QObject {
    Q_OBJECT

private slots:
    void aFolderOfPhonePhotosIsAddedAndStampedAsJpegFiles();
    void aHeicPhotoNeverReplacesTheOutputOfAnotherListedPhoto();
};

void TestPhonePhotos::aFolderOfPhonePhotosIsAddedAndStampedAsJpegFiles() {
    Program p("[options]\nfont=DejaVu Sans\n");
    MainWindow& f = *p.window;
    f.show();
    const std::string dir = p.folder + "/phone";
    std::filesystem::create_directories(dir);
    // Stored 96 x 64 and turned a quarter by the container: upright it is 64 x 96.
    WriteHeif(dir + "/IMG_0001.HEIC", HeifSpec{.orientation = 6, .dateTimeOriginal = "2023:05:06 07:08:09"});
    WriteHeif(dir + "/img_0002.heif", HeifSpec{.dateTimeOriginal = "2023:05:06 07:08:10"});
    WriteHeif(dir + "/Img_0003.Avif", HeifSpec{.avif = true, .dateTimeOriginal = "2023:05:06 07:08:11"});
    WriteFile(dir + "/IMG_0004.JPG",
              MakePhoto(PhotoSpec{.width = 64, .height = 48, .dateTimeOriginal = "2023:05:06 07:08:12"}));
    WriteFile(dir + "/notes.txt", std::vector<std::uint8_t>{'h', 'i'});

    p.window->addFolder();
    AnswerFolderPicker(*p.ui.folderPicker, QString::fromStdString(dir));
    const QString d = QString::fromStdString(dir + "/");
    QCOMPARE(SortedEntries(p.ui.photoList), (QStringList{d + "IMG_0001.HEIC", d + "IMG_0004.JPG",
                                                         d + "Img_0003.Avif", d + "img_0002.heif"}));
    QTRY_VERIFY(!p.ui.previewPicture->isEmpty());  // the first photo previewed

    const std::string out = p.folder + "/out/";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));
    {
        ErrorBoxCatcher noError;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_COMPARE(p.ui.photoList->count(), 0);
        QTRY_COMPARE(p.ui.goStopButton->text(), QString("GO!"));
        QVERIFY2(!noError.Shown(), qPrintable(noError.Text()));
    }
    struct Expected {
        const char* name;
        int width, height;
        const char* date;
    };
    for (const Expected& e : {Expected{"IMG_0001.JPG", 64, 96, "06.05.2023 07:08"},
                              Expected{"img_0002.jpg", 96, 64, "06.05.2023 07:08"},
                              Expected{"Img_0003.jpg", 96, 64, "06.05.2023 07:08"},
                              Expected{"IMG_0004.JPG", 64, 48, "06.05.2023 07:08"}}) {
        const std::string output = out + e.name;
        QVERIFY2(std::filesystem::exists(output), e.name);
        JpegPicture picture;
        picture.LoadFromFile(output);
        QCOMPARE(picture.Width(), e.width);
        QCOMPARE(picture.Height(), e.height);
        PhotoJob job;
        job.Load(output);
        DateTextContext context(LocaleInfo::English());
        job.MakeDateText(MakeDateChoice(false, "", "dd.mm.yyyy hh:nn", true, "dd.mm.yyyy", "none"), context);
        QCOMPARE(QString::fromStdString(job.DateText()), QString(e.date));
    }
    // The originals are left as they were: nothing is written beside them.
    QCOMPARE(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
             5);
}

void TestPhonePhotos::aHeicPhotoNeverReplacesTheOutputOfAnotherListedPhoto() {
    Program p("[options]\nfont=DejaVu Sans\n");
    MainWindow& f = *p.window;
    f.show();
    const std::string jpeg = p.Photo(
        "IMG_0001.JPG", PhotoSpec{.width = 64, .height = 48, .dateTimeOriginal = "2011:11:11 11:11:11"});
    const std::string heic =
        WriteHeif(p.folder + "/IMG_0001.HEIC", HeifSpec{.dateTimeOriginal = "2012:12:12 12:12:12"});
    p.ui.photoList->addItem(QString::fromStdString(jpeg));
    p.ui.photoList->addItem(QString::fromStdString(heic));
    const std::string out = p.folder + "/out/";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));

    QString message;
    {
        ErrorBoxCatcher box;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_VERIFY(box.Shown());
        message = box.Text();
    }
    QVERIFY2(message.contains(QString::fromStdString(heic)), qPrintable(message));
    // The JPEG photo's output is there and is the JPEG photo's, stamped: 64 x 48, not the HEIC's 96 x 64.
    JpegPicture written;
    written.LoadFromFile(out + "IMG_0001.JPG");
    QCOMPARE(written.Width(), 64);
    QCOMPARE(written.Height(), 48);
    QCOMPARE(p.ui.photoList->count(), 1);  // the HEIC photo, halted on, first in the list
    QCOMPARE(p.ui.photoList->item(0)->text(), QString::fromStdString(heic));
}

QTEST_MAIN(TestPhonePhotos)
#include "tst_phonephotos.moc"
