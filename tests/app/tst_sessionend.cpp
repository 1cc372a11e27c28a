// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM and SIGHUP sent to a real window program: the settings changed in the window are saved,
// and a run stops after the photo in flight instead of going on to its end.

#include "app/application.h"
#include "app/mainwindow.h"
#include "app/sessionend.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/datesettingsdialog.h"
#include "dialogs/qualitydialog.h"
#include "dialogs/waitwindow.h"
#include "photofixtures.h"
#include "settings/settings.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <iostream>

using namespace stampora;
using namespace stampora::testing;

namespace {

// The child: the program's windows on `ini`, "Сохранять EXIF" switched off as a user does, and with
// photos, a run of them into `out` with one worker. Prints "ready" once the window is up, or once
// the run has written its first photo.
int RunChild(const QString& ini, const QString& out, const QStringList& photos, int argc, char** argv) {
    StamporaApplication app(argc, argv);
    MainWindow window(ini, 96);
    AboutDialog about;
    WaitWindow wait;
    DateSettingsDialog dateSettings(window.settings(), window.dateContext());
    QualityDialog quality(window.settings());
    window.setWindows(&about, &wait, &dateSettings, &quality);
    SessionEnd sessionEnd(window);
    window.setRunWorkers(1);
    window.show();
    window.findChild<QAction*>("keepExifAction")->setChecked(false);
    auto* list = window.findChild<QListWidget*>("photoList");
    for (const QString& photo : photos) list->addItem(photo);
    window.findChild<QLineEdit*>("outputFolderEdit")->setText(out);
    QTimer ready;
    ready.setInterval(1);
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!photos.isEmpty() && QDir(out).entryList({"*.jpg"}, QDir::Files).isEmpty())
            return;
        ready.stop();
        std::cout << "ready" << std::endl;
    });
    ready.start();
    if (!photos.isEmpty())
        QMetaObject::invokeMethod(&window, "startOrStopRun", Qt::QueuedConnection);
    const int result = app.exec();
    window.saveSettings();
    return result;
}

}  // namespace

class TestSessionEnd : public QObject {
    Q_OBJECT
private slots:
    void signalSavesTheSettingsAndEnds_data();
    void signalSavesTheSettingsAndEnds();
};

void TestSessionEnd::signalSavesTheSettingsAndEnds_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("photos");
    // Broken photos at the head of the list, passed over (SkipFailedPhotos=1) before the first
    // photo is written: the run's summary of them must not wait for an answer.
    QTest::addColumn<int>("broken");
    QTest::newRow("SIGTERM, idle") << int(SIGTERM) << 0 << 0;
    QTest::newRow("SIGHUP, idle") << int(SIGHUP) << 0 << 0;
    QTest::newRow("SIGTERM during a run") << int(SIGTERM) << 40 << 0;
    QTest::newRow("SIGTERM during a run that passed photos over") << int(SIGTERM) << 40 << 2;
}

void TestSessionEnd::signalSavesTheSettingsAndEnds() {
    QFETCH(int, signal);
    QFETCH(int, photos);
    QFETCH(int, broken);
    const std::string folder = MakeTempFolder("stampora-sessionend");
    const auto cleanup = qScopeGuard([&] { RemoveTree(folder); });
    const QString ini = QString::fromStdString(folder + "/date.ini");
    const std::string options = broken > 0 ? "[options]\nSkipFailedPhotos=1\n" : "[options]\n";
    WriteFile(folder + "/date.ini", std::vector<std::uint8_t>(options.begin(), options.end()));
    const QString out = QString::fromStdString(folder + "/out");
    QStringList arguments{"--child", ini, out};
    PhotoSpec large;
    large.width = 1600;
    large.height = 1200;
    for (int i = 0; i < photos; ++i) {
        const std::string path = folder + "/p" + std::to_string(i) + ".jpg";
        if (i < broken)
            WriteFile(path, {0xFF, 0xD8, 0xFF, 0xE0, 0x00});  // ends inside its first segment
        else
            WriteFile(path, MakePhoto(large));
        arguments << QString::fromStdString(path);
    }

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(child.waitForStarted());
    while (!child.canReadLine()) QVERIFY2(child.waitForReadyRead(60000), "the window never got ready");
    QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
    ::kill(static_cast<pid_t>(child.processId()), signal);
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    StampSettings saved;
    LoadINI(ini.toStdString(), saved);
    QVERIFY(!saved.KeepExif);  // changed in the window (the default keeps it)
    QCOMPARE(QDir::cleanPath(QString::fromStdString(saved.OutDir)), out);
    if (photos > 0) {
        // The run stopped long before its end; every photo written is whole, no temporary file left.
        const QStringList written = QDir(out).entryList(QDir::Files);
        QVERIFY2(!written.isEmpty() && written.size() < photos / 2, qPrintable(written.join(' ')));
        for (const QString& name : written) {
            QVERIFY2(name.endsWith(".jpg"), qPrintable(name));
            const std::vector<std::uint8_t> bytes = ReadFile((out + '/' + name).toStdString());
            QVERIFY(bytes.size() > 4 && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9);
        }
    }
}

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child") {
        QStringList photos;
        for (int i = 4; i < argc; ++i) photos << QString::fromLocal8Bit(argv[i]);
        int appArgc = 1;
        return RunChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), photos, appArgc,
                        argv);
    }
    QCoreApplication app(argc, argv);
    TestSessionEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionend.moc"
