// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sessionend.h"

#include "app/mainwindow.h"
#include "dialogs/guarded.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stampora {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP};

// At file scope because a signal handler receives nothing but the signal's number. The handler
// writes to [1], the notifier watches [0].
int signalPipe[2] = {-1, -1};
struct sigaction previousActions[2];
QSocketNotifier* signalNotifier = nullptr;

// Only async-signal-safe work is allowed here. errno is put back because the interrupted code may
// be about to read it.
extern "C" void OnEndSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The end is non-blocking: with a full buffer the byte is lost, but the handler does not hang.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent) {
    // The pipe and the saved handlers exist once per process, so a second object would overwrite
    // them.
    if (signalNotifier)
        throw std::logic_error("the end signals are watched already");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        throw std::runtime_error("Cannot watch the signals that end the program");
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    // The notifier is in place before the handlers are installed, so no signal finds the pipe
    // unopened.
    signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier, &QSocketNotifier::activated, this, &EndSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) ::sigaction(kEndSignals[i], &action, &previousActions[i]);
}

EndSignals::~EndSignals() {
    // The handlers go back first, so none can write to a closed descriptor; the notifier goes
    // before the descriptor it watches.
    for (int i = 0; i < 2; ++i) ::sigaction(kEndSignals[i], &previousActions[i], nullptr);
    delete signalNotifier;
    signalNotifier = nullptr;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void EndSignals::readSignal() {
    // One byte per activation. If more are waiting, the notifier fires again, so two signals give
    // two `received`.
    unsigned char byte = 0;
    if (::read(signalPipe[0], &byte, 1) == 1)
        emit received(byte);
}

SessionEnd::SessionEnd(MainWindow& window) : window_(window) {
    auto* endSignals = new EndSignals(this);
    connect(endSignals, &EndSignals::received, &window_, &MainWindow::endNow);
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &SessionEnd::saveForSession);
}

void SessionEnd::saveForSession(QSessionManager& manager) {
    // The session may not wait for an answer to an error box.
    if (manager.allowsInteraction()) {
        guarded([this] { window_.saveSettings(); });
        // Ends the interaction that allowsInteraction granted, so that other programs can have
        // their turn.
        manager.release();
        return;
    }
    try {
        window_.saveSettings();
    } catch (const std::exception& error) {
        std::cerr << "stampora: " << error.what() << '\n';
    }
}

}  // namespace stampora
