// SPDX-License-Identifier: GPL-3.0-or-later
// Runs left to themselves in the real main window: photos that fail are passed over and reported
// once, photos and folders dropped on the list, and "Выход" heard at once during a run.

#include "app/application.h"
#include "app/mainwindow.h"
#include "app/widgets.h"
#include "../dialogs/modalhelper.h"
#include "guitest.h"
#include "program.h"
#include "pipeline/pipeline.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include <filesystem>

using namespace stampora;
using namespace stampora::testing;

namespace {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

const std::vector<std::uint8_t> kNotAJpeg = {'B', 'M', 0x3e, 0, 0, 0, 0, 0, 0, 0};

// Drags `urls` over `target` at `at` and lets them go, as a file manager does. Whether the drag was
// taken at each step: "enter move drop", each 1 or 0.
QString DragAndDrop(QWidget* target, const QList<QUrl>& urls, QPoint at = QPoint(20, 20)) {
    QMimeData data;
    data.setUrls(urls);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    const bool copied = drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    return QStringLiteral("%1 %2 %3")
        .arg(int(enter.isAccepted()))
        .arg(int(move.isAccepted()))
        .arg(int(copied));
}

// A drag as a file manager's reaches the window through the platform: it enters the top-level
// window at `path`'s first point, moves along the rest and is let go at the last. Whether the window
// took it at each point, then "drop" and whether the drop was taken: "1 1 1 drop 1".
QString PlatformDrag(QWidget* window, const QList<QUrl>& urls, const std::vector<QPoint>& path) {
    QMimeData data;
    data.setUrls(urls);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QWindow* handle = window->windowHandle();
    QStringList taken;
    for (const QPoint& at : path) {
        const QPlatformDragQtResponse answer =
            QWindowSystemInterface::handleDrag(handle, &data, at, offered, Qt::LeftButton, Qt::NoModifier);
        taken << QString::number(int(answer.isAccepted() && answer.acceptedAction() == Qt::CopyAction));
    }
    const QPlatformDropQtResponse dropped = QWindowSystemInterface::handleDrop(
        handle, &data, path.back(), offered, Qt::LeftButton, Qt::NoModifier);
    taken << QStringLiteral("drop") << QString::number(int(dropped.isAccepted()));
    return taken.join(' ');
}

// Where `widget`'s point `at` lies in its top-level window.
QPoint InWindow(const QWidget* widget, QPoint at) { return widget->mapTo(widget->window(), at); }

QUrl Local(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

QStringList Entries(const QListWidget* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
    return entries;
}

// The paths the add-folder command takes from `folder`, in its order.
QStringList FolderEntries(const std::string& folder) {
    QStringList entries;
    ForEachFolderPhoto(
        folder, [&](const std::string& name) { entries << QString::fromStdString(folder + "/" + name); });
    return entries;
}

bool Marked(const QListWidgetItem* entry) { return !entry->icon().isNull() && !entry->toolTip().isEmpty(); }

}  // namespace

class TestUnattendedRun : public QObject {
    Q_OBJECT
private slots:
    void skipMenuItemShowsChoosesAndSaves();
    void skippedPhotosStayMarkedAndAreReportedOnce();
    void skippingWithWorkersAheadAndAStop();
    void withoutSkippingAFailureStillHaltsTheRun();
    void droppedFilesAndFoldersAreAddedInTheirOrder();
    void dropElsewhereOrOfNothingUsableIsRefused();
    void dragEnteringAtTheWindowsEdgeIsTaken_data();
    void dragEnteringAtTheWindowsEdgeIsTaken();
    void dropDuringARunIsAppended();
    void exitDuringARunSaysSoAtOnce();
};

void TestUnattendedRun::skipMenuItemShowsChoosesAndSaves() {
    Program p("[options]\nSkipFailedPhotos=1\n");
    auto* item = p.window->findChild<QAction*>("skipFailedAction");
    QVERIFY(item);
    // Among the added items of "Настройки", after the other earlier ones; the time shift follows.
    const QList<QAction*> settingsItems = p.ui.settingsMenu->actions();
    QCOMPARE(settingsItems.size() >= 2 ? settingsItems[settingsItems.size() - 2] : nullptr, item);
    QCOMPARE(settingsItems.last(), p.window->findChild<QAction*>("timeShiftAction"));
    QCOMPARE(item->text(), QString("Пропускать фото с ошибками"));
    QVERIFY(item->isCheckable() && item->isChecked());
    item->trigger();
    QVERIFY(!p.window->settings().SkipFailedPhotos);
    p.window->saveSettings();
    StampSettings saved;
    LoadINI(p.iniPath, saved);
    QVERIFY(!saved.SkipFailedPhotos);

    Program fresh;  // no key: stop at a failing photo, as ever
    QVERIFY(!fresh.window->findChild<QAction*>("skipFailedAction")->isChecked());
    QVERIFY(!fresh.window->settings().SkipFailedPhotos);
}

void TestUnattendedRun::skippedPhotosStayMarkedAndAreReportedOnce() {
    Program p("[options]\nSkipFailedPhotos=1\n");
    MainWindow& f = *p.window;
    f.setRunWorkers(1);
    f.show();
    // Eight entries: six photos, two files that are no JPEG and one file that is gone.
    std::vector<std::string> good;
    QStringList entries;
    for (int i = 1; i <= 6; ++i) {
        good.push_back(p.Photo("g" + std::to_string(i) + ".jpg"));
        entries << QString::fromStdString(good.back());
        if (i == 2 || i == 5) {
            const std::string bad = p.folder + "/bad" + std::to_string(i) + ".jpg";
            WriteFile(bad, kNotAJpeg);
            entries << QString::fromStdString(bad);
        }
    }
    const std::string gone = p.folder + "/gone.jpg";
    entries.insert(3, QString::fromStdString(gone));
    p.ui.photoList->addItems(entries);
    const std::string out = p.folder + "/out/";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));

    test::ErrorBoxRecorder boxes;
    QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
    QTRY_COMPARE(boxes.texts().size(), 1);
    QCOMPARE(f.runState(), RunState::Idle);
    QTRY_VERIFY(RunOf(f).quiet());
    QCOMPARE(boxes.texts().size(), 1);  // one message for the whole run, none per photo

    for (const auto& path : good) QVERIFY2(Exists(out + OutputName(path)), path.c_str());
    QCOMPARE(Entries(p.ui.photoList), (QStringList{entries[2], entries[3], entries[7]}));
    // A JPEG error's number with its reason in the window's language.
    const QString notJpeg = "JPEG error #53: это не файл JPEG.";
    QCOMPARE(p.ui.photoList->item(0)->toolTip(), notJpeg);
    QVERIFY(p.ui.photoList->item(1)->toolTip().startsWith("Cannot open file \"" + entries[3] + "\"."));
    QCOMPARE(p.ui.photoList->item(2)->toolTip(), notJpeg);
    for (int i = 0; i < 3; ++i) QVERIFY(Marked(p.ui.photoList->item(i)));
    for (const char* name : {"bad2.jpg", "gone.jpg", "bad5.jpg"}) QVERIFY(!Exists(out + name));

    // How many failed and why, the same message once with its count.
    const QString summary = boxes.texts().first();
    QCOMPARE(boxes.titles().first(), QString("Stampora"));
    QVERIFY2(summary.startsWith("Не обработано фото: 3 из 9."), qPrintable(summary));
    QVERIFY2(summary.contains("\n\n2 фото: JPEG error #53: это не файл JPEG.\n\n1 фото: Cannot open file \"" +
                              entries[3]),
             qPrintable(summary));
    QCOMPARE(p.ui.photoCount->text(), QString("3"));
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
    QVERIFY(p.ui.photoList->isEnabled() && p.ui.addPhotosButton->isEnabled());
    QCOMPARE(f.windowTitle(), QString("Stampora v3.2"));
    QCOMPARE(p.ui.progressBar->value(), 0);

    // The next "GO!" tries them again: the one mended meanwhile is written, the rest stay.
    WriteFile(entries[2].toStdString(), MakePhoto({}));
    QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
    QTRY_COMPARE(boxes.texts().size(), 2);
    QVERIFY2(boxes.texts().last().startsWith("Не обработано фото: 2 из 3."),
             qPrintable(boxes.texts().last()));
    QVERIFY(Exists(out + "bad2.jpg"));
    QCOMPARE(Entries(p.ui.photoList), (QStringList{entries[3], entries[7]}));
    QVERIFY(Marked(p.ui.photoList->item(0)) && Marked(p.ui.photoList->item(1)));
}

void TestUnattendedRun::skippingWithWorkersAheadAndAStop() {
    Program p("[options]\nSkipFailedPhotos=1\n");
    MainWindow& f = *p.window;
    f.setRunWorkers(2);
    f.show();
    // bad, good, bad, good, good, good.
    QStringList entries;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "w" + std::to_string(i) + ".jpg";
        if (i == 1 || i == 3) {
            WriteFile(p.folder + "/" + name, kNotAJpeg);
            entries << QString::fromStdString(p.folder + "/" + name);
        } else {
            entries << QString::fromStdString(p.Photo(
                name, PhotoSpec{.width = 640, .height = 480, .dateTimeOriginal = "2015:07:01 08:00:00"}));
        }
    }
    p.ui.photoList->addItems(entries);
    const std::string out = p.folder + "/out/";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));
    test::ErrorBoxRecorder boxes;
    // Five left once the second is written: the press is handled before the fourth photo.
    AtListCount stop(p.ui.photoList, 5,
                     [&] { QMetaObject::invokeMethod(p.ui.goStopButton, "click", Qt::QueuedConnection); });
    QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
    QTRY_COMPARE(boxes.texts().size(), 1);
    QVERIFY(stop.Done());
    QCOMPARE(f.runState(), RunState::Idle);
    QTRY_VERIFY(RunOf(f).quiet());
    // The failed ones ahead of those not reached; nothing prepared ahead is written after the stop.
    QCOMPARE(Entries(p.ui.photoList), (QStringList{entries[0], entries[2]} << entries.mid(3)));
    QVERIFY(Marked(p.ui.photoList->item(0)) && Marked(p.ui.photoList->item(1)));
    QVERIFY(Exists(out + "w2.jpg"));
    for (int i = 2; i < 5; ++i) {
        QVERIFY(!Marked(p.ui.photoList->item(i)));
        QVERIFY(!Exists(out + OutputName(p.ui.photoList->item(i)->text().toStdString())));
    }
    QVERIFY2(boxes.texts().first().startsWith("Не обработано фото: 2 из 3."),
             qPrintable(boxes.texts().first()));
}

void TestUnattendedRun::withoutSkippingAFailureStillHaltsTheRun() {
    Program p("[options]\nSkipFailedPhotos=0\n");
    MainWindow& f = *p.window;
    f.show();
    const std::string bad = p.folder + "/bad.jpg";
    WriteFile(bad, kNotAJpeg);
    p.ui.photoList->addItem(QString::fromStdString(p.Photo("a.jpg")));
    p.ui.photoList->addItem(QString::fromStdString(bad));
    p.ui.photoList->addItem(QString::fromStdString(p.Photo("c.jpg")));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    {
        ErrorBoxCatcher box;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_VERIFY(box.Shown());
        QCOMPARE(box.Text(), QString("JPEG error #53."));
        QCOMPARE(box.Icon(), QMessageBox::Critical);
    }
    QCOMPARE(f.runState(), RunState::Halted);
    QCOMPARE(p.ui.goStopButton->text(), QString("STOP!"));
    QCOMPARE(p.ui.photoList->count(), 2);
    QCOMPARE(p.ui.photoList->item(0)->text(), QString::fromStdString(bad));
    QVERIFY(!Exists(p.folder + "/out/c.jpg"));
    test::ErrorBoxRecorder boxes;
    f.startOrStopRun();  // "STOP!": back to idle, and no summary (it would be open before this returns)
    QCOMPARE(f.runState(), RunState::Idle);
    QVERIFY(boxes.texts().isEmpty());
    QVERIFY(!Marked(p.ui.photoList->item(0)));
}

void TestUnattendedRun::droppedFilesAndFoldersAreAddedInTheirOrder() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    const std::string b = p.Photo("b.jpg"), a = p.Photo("a.JPEG");
    std::filesystem::create_directory(p.folder + "/trip");
    for (const char* name : {"x.jpg", "y.JPG", "z.jpeg"}) p.Photo(std::string("trip/") + name);
    WriteFile(p.folder + "/trip/notes.txt", {'n'});
    WriteFile(p.folder + "/readme.txt", {'r'});
    const QString earlier = QString::fromStdString(p.Photo("earlier.jpg"));
    p.ui.photoList->addItem(earlier);

    QCOMPARE(
        DragAndDrop(p.ui.photoList, {Local(b), Local(p.folder + "/trip"), Local(p.folder + "/readme.txt"),
                                     QUrl("https://example.org/c.jpg"), Local(a)}),
        QString("1 1 1"));
    // Added once the drop is over.
    QTRY_COMPARE(p.ui.photoList->count(), 5);
    const QStringList trip = FolderEntries(p.folder + "/trip");
    QCOMPARE(trip.size(), 2);  // the folder's *.jpg only
    QCOMPARE(Entries(p.ui.photoList),
             (QStringList{earlier, QString::fromStdString(b)} << trip << QString::fromStdString(a)));
    QCOMPARE(p.ui.photoCount->text(), QString("5"));
    QCOMPARE(p.ui.photoList->currentRow(), 0);

    // The list's own area takes the drop too.
    p.ui.photoList->clear();
    QCOMPARE(DragAndDrop(p.ui.photoList->viewport(), {Local(a)}), QString("1 1 1"));
    QTRY_COMPARE(Entries(p.ui.photoList), QStringList{QString::fromStdString(a)});
    QTRY_VERIFY(!p.ui.previewPicture->isEmpty());  // the first entry previewed, as after the add commands
}

void TestUnattendedRun::dropElsewhereOrOfNothingUsableIsRefused() {
    Program p;
    p.window->show();
    const std::string photo = p.Photo("p.jpg");
    WriteFile(p.folder + "/t.txt", {'t'});
    QCOMPARE(DragAndDrop(p.ui.photoList, {Local(p.folder + "/t.txt"), QUrl("https://example.org/p.jpg")}),
             QString("0 0 0"));
    QCOMPARE(DragAndDrop(p.ui.previewFrame, {}), QString("0 0 0"));
    QCoreApplication::processEvents();  // a drop taken would have its adding posted by now
    QCOMPARE(p.ui.photoList->count(), 0);
    QCOMPARE(p.ui.photoCount->text(), QString("0"));
}

// A real drag crosses the window's margin and other controls before it reaches the list (or never
// does): it is taken wherever it enters, and the drop adds the photos wherever it is let go. Nothing
// usable is refused all the way.
void TestUnattendedRun::dragEnteringAtTheWindowsEdgeIsTaken_data() {
    QTest::addColumn<QString>("dropOn");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<bool>("duringRun");
    QTest::newRow("onto the list") << "list" << true << false;
    QTest::newRow("onto the preview") << "preview" << true << false;
    QTest::newRow("onto a button") << "button" << true << false;
    QTest::newRow("onto the locked list during a run") << "list" << true << true;
    QTest::newRow("nothing usable") << "list" << false << false;
}

void TestUnattendedRun::dragEnteringAtTheWindowsEdgeIsTaken() {
    QFETCH(QString, dropOn);
    QFETCH(bool, usable);
    QFETCH(bool, duringRun);
    Program p("[options]\nSkipFailedPhotos=1\n");
    MainWindow& f = *p.window;
    f.setRunWorkers(1);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const std::string photo = p.Photo("dragged.jpg");
    WriteFile(p.folder + "/notes.txt", {'n'});
    const QList<QUrl> urls = usable ? QList<QUrl>{Local(photo), Local(p.folder + "/notes.txt")}
                                    : QList<QUrl>{Local(p.folder + "/notes.txt")};
    // In at the left edge, level with the list's middle, across the preview, then to the drop's place.
    const int middle = InWindow(p.ui.photoList, p.ui.photoList->rect().center()).y();
    QWidget* target = dropOn == "preview"  ? static_cast<QWidget*>(p.ui.previewFrame)
                      : dropOn == "button" ? static_cast<QWidget*>(p.ui.clearListButton)
                                           : static_cast<QWidget*>(p.ui.photoList);
    const std::vector<QPoint> path{QPoint(0, middle), QPoint(3, middle),
                                   InWindow(p.ui.previewFrame, p.ui.previewFrame->rect().center()),
                                   InWindow(target, target->rect().center())};
    QVERIFY(f.rect().contains(path.front()));
    QVERIFY(!p.ui.photoList->rect().contains(p.ui.photoList->mapFrom(&f, path.front())));

    QString taken;
    if (duringRun) {
        // A failing photo passed over, then the drag arrives while the run is at the next photo.
        const std::string bad = p.folder + "/r0.jpg";
        WriteFile(bad, kNotAJpeg);
        p.ui.photoList->addItem(QString::fromStdString(bad));
        for (int i = 1; i <= 2; ++i)
            p.ui.photoList->addItem(QString::fromStdString(p.Photo("r" + std::to_string(i) + ".jpg")));
        p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
        AtListCount drag(p.ui.photoList, 2, [&] { taken = PlatformDrag(&f, urls, path); });
        test::ErrorBoxRecorder boxes;
        QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
        QTRY_VERIFY(!boxes.texts().isEmpty());
        QVERIFY2(boxes.texts().first().startsWith("Не обработано фото: 1 из 3."),
                 qPrintable(boxes.texts().first()));
        QVERIFY(drag.Done());
        QTRY_COMPARE(p.ui.photoList->count(), 2);
        QCOMPARE(p.ui.photoList->item(1)->text(), QString::fromStdString(photo));
    } else {
        taken = PlatformDrag(&f, urls, path);
        if (usable)
            QTRY_COMPARE(Entries(p.ui.photoList), QStringList{QString::fromStdString(photo)});
    }
    QCOMPARE(taken, usable ? QString("1 1 1 1 drop 1") : QString("0 0 0 0 drop 0"));
    if (!usable) {
        QCoreApplication::processEvents();
        QCOMPARE(p.ui.photoList->count(), 0);
    }
}

void TestUnattendedRun::dropDuringARunIsAppended() {
    Program p("[options]\nSkipFailedPhotos=1\n");
    MainWindow& f = *p.window;
    f.setRunWorkers(1);
    f.show();
    const std::string bad = p.folder + "/r0.jpg";
    WriteFile(bad, kNotAJpeg);
    p.ui.photoList->addItem(QString::fromStdString(bad));
    for (int i = 1; i <= 3; ++i)
        p.ui.photoList->addItem(QString::fromStdString(p.Photo("r" + std::to_string(i) + ".jpg")));
    std::filesystem::create_directory(p.folder + "/late");
    const std::string late = p.Photo("late/l1.jpg");
    const std::string single = p.Photo("l2.jpg");
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    // While the run is at the second photo (the bad one passed over, list locked), a folder and a file
    // are dropped on the list.
    QString taken;
    bool locked = false;
    AtListCount drop(p.ui.photoList, 3, [&] {
        locked = !p.ui.photoList->isEnabled();
        taken = DragAndDrop(p.ui.photoList, {Local(p.folder + "/late"), Local(single)});
    });
    test::ErrorBoxRecorder boxes;
    QMetaObject::invokeMethod(&f, "startOrStopRun", Qt::QueuedConnection);
    QTRY_COMPARE(boxes.texts().size(), 1);
    QVERIFY(drop.Done());
    QVERIFY(locked);
    QCOMPARE(taken, QString("1 1 1"));
    // The run's own photos are done; the dropped ones wait behind the one passed over.
    QCOMPARE(Entries(p.ui.photoList), (QStringList{QString::fromStdString(bad), QString::fromStdString(late),
                                                   QString::fromStdString(single)}));
    QVERIFY(Marked(p.ui.photoList->item(0)) && !Marked(p.ui.photoList->item(1)));
    QVERIFY(Exists(p.folder + "/out/r3.jpg"));
    QVERIFY(!Exists(p.folder + "/out/l1.jpg") && !Exists(p.folder + "/out/l2.jpg"));
    QCOMPARE(p.ui.photoCount->text(), QString("3"));
}

void TestUnattendedRun::exitDuringARunSaysSoAtOnce() {
    Program p;
    MainWindow& f = *p.window;
    f.show();
    for (int i = 1; i <= 3; ++i)
        p.ui.photoList->addItem(QString::fromStdString(p.Photo("x" + std::to_string(i) + ".jpg")));
    p.ui.outputFolderEdit->setText(QString::fromStdString(p.folder + "/out"));
    const QString note = " — программа закроется, когда обработка закончится";
    QStringList titles;
    QObject::connect(&f, &QWidget::windowTitleChanged, [&](const QString& title) { titles << title; });
    QString before, atOnce;
    AtListCount quit(p.ui.photoList, 2, [&] {
        before = f.windowTitle();
        p.window->findChild<QAction*>("quitAction")->trigger();
        atOnce = f.windowTitle();
    });
    QVERIFY(RunToEnd(f));
    QVERIFY(quit.Done());
    QCOMPARE(atOnce, before + note);
    // The photos after it keep saying so.
    QVERIFY2(titles.contains("Stampora v3.2 3/3" + note), qPrintable(titles.join('|')));
    QCOMPARE(titles.last(), QString("Stampora v3.2"));
    QVERIFY(!f.isVisible());  // closed once the run was over
    QVERIFY(Exists(p.folder + "/out/x3.jpg"));
}

int main(int argc, char** argv) {
    StamporaApplication app(argc, argv);
    TestUnattendedRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_unattendedrun.moc"
