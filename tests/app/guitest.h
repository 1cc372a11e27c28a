#pragma once
// Helpers for driving windows the way a user does: modal dialogs are answered from a timer.

#include <QApplication>
#include <QMessageBox>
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
            if (!modal || answered_) return;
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

}  // namespace stampora::testing
