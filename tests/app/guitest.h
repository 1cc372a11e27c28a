// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for driving windows the way a user does: modal dialogs are answered from a timer.

#include "dialogs/folderpicker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace stampora::testing {

// Waits (through the event loop) for the next modal window and hands it to `answer`.
// Keep the object alive until the dialog has been answered.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || answered_)
                return;
            answered_ = true;
            timer_.stop();
            answer_(modal);
        });
        timer_.start();
    }
    bool Answered() const { return answered_; }

private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    bool answered_ = false;
};

// Runs `action` once, the first time the run lets messages through with `count` entries left.
class AtListCount {
public:
    AtListCount(QListWidget* list, int count, std::function<void()> action) : action_(std::move(action)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this, list, count] {
            if (list->count() != count || done_)
                return;
            done_ = true;
            timer_.stop();
            action_();
        });
        timer_.start();
    }
    bool Done() const { return done_; }

private:
    std::function<void()> action_;
    QTimer timer_;
    bool done_ = false;
};

// Records the text of the next error box and closes it.
class ErrorBoxCatcher {
public:
    ErrorBoxCatcher()
        : answerer_([this](QWidget* w) {
              if (auto* box = qobject_cast<QMessageBox*>(w)) {
                  title_ = box->windowTitle();
                  text_ = box->text();
                  icon_ = box->icon();
                  box->accept();
              } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
                  dialog->reject();
              }
          }) {}
    bool Shown() const { return answerer_.Answered(); }
    const QString& Text() const { return text_; }
    const QString& Title() const { return title_; }
    QMessageBox::Icon Icon() const { return icon_; }

private:
    ModalAnswerer answerer_;
    QString text_, title_;
    QMessageBox::Icon icon_ = QMessageBox::NoIcon;
};

// Answers the open-photos dialog with `files` (all in one folder), or cancels when empty.
inline void AnswerOpenDialog(QWidget* w, const QStringList& files) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    QVERIFY(dialog);
    if (files.isEmpty()) {
        dialog->reject();
        return;
    }
    QStringList quoted;
    for (const QString& f : files) quoted << '"' + QFileInfo(f).fileName() + '"';
    dialog->setDirectory(QFileInfo(files.first()).absolutePath());
    // The dialog's list keeps the files chosen the time before; the list's choice outranks
    // the typed names.
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->selectionModel())
            view->selectionModel()->clearSelection();
    }
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(edit);
    edit->setText(files.size() == 1 ? QFileInfo(files.first()).fileName() : quoted.join(' '));
    static_cast<QDialog*>(dialog)->accept();
}

// The one folder picker that `owner` has open now; nullptr (and a failed check) otherwise.
inline QFileDialog* OpenFolderPicker(const FolderPicker& owner) {
    const QList<QFileDialog*> open = owner.openPickers();
    [&] { QCOMPARE(open.size(), 1); }();
    return open.size() == 1 ? open.first() : nullptr;
}

// Answers the open folder picker of `owner` with `folder`, or cancels when it is empty,
// and lets the caller's answer to the picker run.
inline void AnswerFolderPicker(FolderPicker& owner, const QString& folder) {
    QFileDialog* picker = OpenFolderPicker(owner);
    QVERIFY(picker);
    if (folder.isEmpty()) {
        picker->reject();
    } else {
        picker->setDirectory(folder);
        picker->selectFile(folder);
        static_cast<QDialog*>(picker)->accept();
    }
    QCoreApplication::sendPostedEvents(&owner, QEvent::MetaCall);
}

}  // namespace stampora::testing
