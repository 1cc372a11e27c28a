// SPDX-License-Identifier: GPL-3.0-or-later
// The photo list box under the commands that fill and empty it: long and short entries in
// either order, photos and folders, removal and clearing. The program must survive each,
// its pending events must come to an end, the horizontal scroll bar must follow the
// list's extent, and a run afterwards must write the photos.

#include "app/application.h"
#include "app/mainwindow.h"
#include "app/widgets.h"
#include "guitest.h"
#include "program.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <filesystem>

using namespace stampora;
using namespace stampora::testing;

namespace {

// Counts the layout work of a list box: layout requests and resizes of the box, its
// viewport and its scroll bars, and the scroll bars being shown or hidden.
class LayoutCounter : public QObject {
public:
    explicit LayoutCounter(QAbstractScrollArea* area) {
        for (QObject* o : std::initializer_list<QObject*>{area, area->viewport(), area->horizontalScrollBar(),
                                                          area->verticalScrollBar()})
            o->installEventFilter(this);
    }
    int Count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            ++count_;
            break;
        default:
            break;
        }
        return false;
    }

private:
    int count_ = 0;
};

// Lets the pending events through, round after round, until a round adds no layout work.
// Returns the number of rounds that were needed, or -1 when the work never stopped.
int Settle(const LayoutCounter& counter, int maxRounds = 100) {
    for (int round = 1; round <= maxRounds; ++round) {
        const int before = counter.Count();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (counter.Count() == before)
            return round;
    }
    return -1;
}

const QString kLongLatin = QStringLiteral(
    "holiday-photo-from-the-summer-trip-to-the-seaside-with-the-whole-family-and-friends-0001-final.jpg");
const QString kLongCyrillic =
    QStringLiteral("Дача — день рождения бабушки, вся семья в саду на закате 2023.jpg");
const QString kShort = QStringLiteral("short.jpg");
const QString kImg = QStringLiteral("IMG_0001.jpg");

}  // namespace

class TestPhotoList : public QObject {
    Q_OBJECT
private slots:
    void commandsSettleAndTheScrollBarFollowsTheExtent_data();
    void commandsSettleAndTheScrollBarFollowsTheExtent();
    void rowsAreThirteenPixelsHigh();
};

// Each step: "photos:a|b" (chosen together in the open-photos dialog), "folder:sub:a|b" (a
// folder holding those files), "remove:i" (select entry i, then "Удалить"), "clear".
void TestPhotoList::commandsSettleAndTheScrollBarFollowsTheExtent_data() {
    QTest::addColumn<QStringList>("steps");
    const QString L = kLongLatin, C = kLongCyrillic, S = kShort, I = kImg;
    QTest::newRow("photos: short and long") << QStringList{"photos:" + S + "|" + L};
    QTest::newRow("photos: Cyrillic long and short") << QStringList{"photos:" + C + "|" + S};
    QTest::newRow("photos one by one: short, then long") << QStringList{"photos:" + S, "photos:" + L};
    QTest::newRow("photos one by one: long, then short") << QStringList{"photos:" + L, "photos:" + S};
    QTest::newRow("folder: short listed, long in the folder")
        << QStringList{"photos:" + I, "folder:dacha:" + C};
    QTest::newRow("folder: long listed, short in the folder")
        << QStringList{"photos:" + C, "folder:img:" + I};
    QTest::newRow("folder holding both") << QStringList{"folder:both:" + I + "|" + C};
    QTest::newRow("remove the long first entry") << QStringList{"photos:" + L, "photos:" + S, "remove:0"};
    QTest::newRow("remove the long entry, then add a short one")
        << QStringList{"photos:" + S, "photos:" + L, "remove:1", "photos:" + I};
    QTest::newRow("clear, then short and long again")
        << QStringList{"photos:" + C + "|" + S, "clear", "photos:" + S + "|" + L};
    QTest::newRow("many short entries and a long one") << QStringList{"many:40", "photos:" + L};
    QTest::newRow("many entries, the widest just fitting without a vertical bar")
        << QStringList{"many:40", "edge"};
}

void TestPhotoList::commandsSettleAndTheScrollBarFollowsTheExtent() {
    QFETCH(QStringList, steps);
    Program p;
    MainWindow& f = *p.window;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    PhotoListBox& list = *p.ui.photoList;
    const QFontMetrics metrics(list.font());
    LayoutCounter counter(&list);
    QStringList expected;  // the entries the list must hold
    int extent = 0;        // the extent by the list's rule
    int manyIndex = 0;

    const auto measureAll = [&] {
        int widest = 0;
        for (const QString& e : expected) widest = std::max(widest, metrics.horizontalAdvance(e));
        extent = widest + 2;
    };
    const auto addPhotos = [&](const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            p.Photo(name.toStdString());
            paths << QString::fromStdString(p.folder) + "/" + name;
        }
        ModalAnswerer answer([&](QWidget* w) { AnswerOpenDialog(w, paths); });
        f.addPhotos();
        QVERIFY(answer.Answered());
        // In the order the dialog gives them.
        QStringList added;
        for (int i = static_cast<int>(expected.size()); i < list.count(); ++i) added << list.item(i)->text();
        added.sort();
        paths.sort();
        QCOMPARE(added, paths);
        for (int i = static_cast<int>(expected.size()); i < list.count(); ++i)
            expected << list.item(i)->text();
        measureAll();
    };

    for (const QString& step : steps) {
        const QStringList parts = step.split(':');
        if (parts[0] == "photos") {
            addPhotos(parts[1].split('|'));
        } else if (parts[0] == "many") {
            QStringList names;
            for (int i = 0; i < parts[1].toInt(); ++i) names << QStringLiteral("m%1.jpg").arg(manyIndex++);
            addPhotos(names);
        } else if (parts[0] == "edge") {
            // An entry whose extent lies between the visible width with and without the
            // vertical scroll bar: the two bars' needs depend on each other here.
            const int full = list.maximumViewportSize().width();
            const int narrow = full - list.verticalScrollBar()->sizeHint().width();
            QString name = QStringLiteral("e.jpg");
            const QString folder = QString::fromStdString(p.folder) + "/";
            while (metrics.horizontalAdvance(folder + name) + 2 <= narrow) name.prepend('e');
            QVERIFY(metrics.horizontalAdvance(folder + name) + 2 <= full);
            addPhotos({name});
        } else if (parts[0] == "folder") {
            const std::string dir = p.folder + "/" + parts[1].toStdString();
            std::filesystem::create_directories(dir);
            for (const QString& name : parts[2].split('|'))
                WriteFile(dir + "/" + name.toStdString(), MakePhoto({}));
            f.addFolder();
            AnswerFolderPicker(*p.ui.folderPicker, QString::fromStdString(dir));
            QStringList added;
            for (int i = static_cast<int>(expected.size()); i < list.count(); ++i)
                added << list.item(i)->text();
            QCOMPARE(added.size(), parts[2].split('|').size());
            expected << added;
            measureAll();
        } else if (parts[0] == "remove") {
            list.setCurrentRow(parts[1].toInt());
            f.removeSelectedPhoto();
            expected.removeAt(parts[1].toInt());  // the extent stays
        } else if (parts[0] == "clear") {
            f.clearList();
            expected.clear();
            extent = 0;
        }
        QVERIFY2(Settle(counter) > 0, qPrintable("no end to the layout work after " + step));

        QStringList shown;
        for (int i = 0; i < list.count(); ++i) shown << list.item(i)->text();
        QCOMPARE(shown, expected);
        QCOMPARE(list.horizontalExtent(), extent);
        QCOMPARE(p.ui.photoCount->text(), QString::number(expected.size()));

        const QScrollBar* bar = list.horizontalScrollBar();
        const int visible = list.viewport()->width();
        QCOMPARE(bar->isVisible(), extent > visible);
        QCOMPARE(bar->maximum(), std::max(0, extent - visible));
        // Every entry shows in full over the extent's width.
        for (int i = 0; i < list.count(); ++i)
            QVERIFY(list.visualRect(list.model()->index(i, 0)).width() >=
                    metrics.horizontalAdvance(expected[i]));
    }

    // The window answers and a run writes every listed photo.
    const std::string out = p.folder + "/out";
    p.ui.outputFolderEdit->setText(QString::fromStdString(out));
    QVERIFY(RunToEnd(f));
    QCOMPARE(list.count(), 0);
    for (const QString& path : expected) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        QVERIFY2(std::filesystem::exists(out + "/" + name), name.c_str());
    }
    QCOMPARE(p.ui.goStopButton->text(), QString("GO!"));
}

void TestPhotoList::rowsAreThirteenPixelsHigh() {
    Program p;
    p.window->show();
    PhotoListBox& list = *p.ui.photoList;
    for (const QString& e : {kShort, kLongCyrillic, kImg}) list.addItem("/p/" + e);
    QCoreApplication::processEvents();
    for (int i = 0; i < 3; ++i) {
        const QRect row = list.visualRect(list.model()->index(i, 0));
        QCOMPARE(row.height(), 13);
        QCOMPARE(row.top(), 13 * i);
    }
}

int main(int argc, char** argv) {
    StamporaApplication app(argc, argv);
    TestPhotoList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_photolist.moc"
