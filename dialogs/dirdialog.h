#pragma once
// TDirDialog: the folder picker. A non-visual component owned by the window that uses it.

#include <QObject>
#include <QString>

namespace stampora {

class TDirDialog : public QObject {
    Q_OBJECT
public:
    explicit TDirDialog(QObject* owner = nullptr);

    QString Title;  // the prompt above the folder tree; each caller sets it before each use

    // The folder chosen by the last Execute that returned true; empty at first.
    const QString& DirName() const { return dirName_; }

    // Lets the user pick one existing folder. Returns false on cancel, DirName unchanged.
    // The picker opens with nothing preselected and does not block the program's windows.
    bool Execute();

private:
    QString dirName_;
};

}  // namespace stampora
