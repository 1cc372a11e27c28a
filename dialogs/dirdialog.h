#pragma once
// TDirDialog: the folder picker. A non-visual component owned by the window that uses it.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QFileDialog;

namespace stampora {

class TDirDialog : public QObject {
    Q_OBJECT
public:
    explicit TDirDialog(QObject* owner = nullptr);

    QString Title;  // the prompt above the folder tree; each caller sets it before each use

    // The folder chosen by the last use that ended with a choice; empty at first.
    const QString& DirName() const { return dirName_; }

    // Lets the user pick one existing folder. Opens the picker at the home folder with
    // nothing preselected and returns at once: the program's windows stay usable while it
    // is open. Once the user has closed it, `done` runs from the event loop with true when
    // a folder was chosen (DirName then holds it) and false on cancel (DirName unchanged).
    // Nothing runs when the component goes away first.
    void Execute(std::function<void(bool chosen)> done);

    // The pickers of this component that are open now.
    QList<QFileDialog*> OpenPickers() const;

private:
    QString dirName_;
};

}  // namespace stampora
