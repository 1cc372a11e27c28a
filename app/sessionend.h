// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The end of the desktop session and the signals that end the program from outside (SIGTERM, as a
// session or `kill` sends it, and SIGHUP, as a closed terminal sends it): the window's settings are
// saved as "Выход" saves them, and the program ends.

#include <QObject>

class QSessionManager;

namespace stampora {

class MainWindow;

// Catches SIGTERM and SIGHUP for its life (the previous handlers come back afterwards) and reports
// each from the event loop: the handler itself only writes a byte to a pipe. One at a time.
class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;

signals:
    void received(int signal);

private:
    void readSignal();
};

// Ends the program as the session or a signal asks, for `window` and its settings: on the session
// manager's request to save, date.ini is written; on SIGTERM or SIGHUP, date.ini is written at once
// and the program ends, a run finishing the photo in flight first as "STOP!" does. Made after the
// application, before its event loop.
class SessionEnd : public QObject {
    Q_OBJECT
public:
    explicit SessionEnd(MainWindow& window);

private:
    void saveForSession(QSessionManager& manager);

    MainWindow& window_;
};

}  // namespace stampora
