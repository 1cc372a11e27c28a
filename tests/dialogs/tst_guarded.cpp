// SPDX-License-Identifier: GPL-3.0-or-later
// An exception from each kind of entry point of the event loop (a slot, a lambda, an event
// handler) shows the error box, ends that handler where it raised, and the program goes on.

#include "dialogs/guarded.h"

#include "modalhelper.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <stdexcept>

using namespace stampora;

namespace {

// Counts the steps of its handlers; each throws between its first and second step.
class Target : public QWidget {
    Q_OBJECT
public:
    int steps = 0;
    std::function<void()> failure;

    void work() {
        guarded([this] {
            ++steps;
            failure();
            ++steps;
        });
    }

public slots:
    void handle() { work(); }

protected:
    void keyPressEvent(QKeyEvent*) override { work(); }
};

void Enter(Target& target, const QString& entry) {
    if (entry == "slot") {
        QMetaObject::invokeMethod(&target, "handle", Qt::QueuedConnection);
    } else if (entry == "lambda") {
        QTimer::singleShot(0, &target, [&target] { target.work(); });
    } else {
        QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    }
}

}  // namespace

class TestGuarded : public QObject {
    Q_OBJECT
private slots:
    void exceptionShowsTheBoxAndTheProgramGoesOn_data();
    void exceptionShowsTheBoxAndTheProgramGoesOn();
    void finishedWorkReportsSo();
};

void TestGuarded::exceptionShowsTheBoxAndTheProgramGoesOn_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("boxes");
    for (const char* entry : {"slot", "lambda", "event handler"}) {
        QTest::addRow("%s, std::exception", entry) << entry << "std" << QStringList{"photo failed."};
        QTest::addRow("%s, other exception", entry) << entry << "other" << QStringList{"Unknown error."};
        QTest::addRow("%s, silent abort", entry) << entry << "silent" << QStringList{};
    }
}

void TestGuarded::exceptionShowsTheBoxAndTheProgramGoesOn() {
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QFETCH(QStringList, boxes);
    test::ErrorBoxRecorder recorder;
    Target target;
    target.show();
    target.failure = [kind] {
        if (kind == "std")
            throw std::runtime_error("photo failed");
        if (kind == "other")
            throw 42;
        throw SilentAbort();
    };

    Enter(target, entry);
    // The handler stopped where it raised; the box was answered before it returned.
    QTRY_COMPARE(target.steps, 1);
    QCOMPARE(recorder.texts(), boxes);
    for (const QString& title : recorder.titles()) QCOMPARE(title, QStringLiteral("Stampora"));

    // The event loop goes on: the same entry runs again, to its end this time.
    target.failure = [] {};
    Enter(target, entry);
    QTRY_COMPARE(target.steps, 3);
    QCOMPARE(recorder.texts(), boxes);
}

void TestGuarded::finishedWorkReportsSo() {
    int runs = 0;
    QVERIFY(guarded([&] { ++runs; }));
    QVERIFY(!guarded([&] {
        ++runs;
        throw SilentAbort();
    }));
    QCOMPARE(runs, 2);
}

QTEST_MAIN(TestGuarded)
#include "tst_guarded.moc"
