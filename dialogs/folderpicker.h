// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder picker. A non-visual component owned by the window that uses it.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QFileDialog;

namespace stampora {

class FolderPicker : public QObject {
    Q_OBJECT
public:
    explicit FolderPicker(QObject* owner = nullptr);

    // The prompt above the folder tree; each caller sets it before each use.
    const QString& title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }

    // The folder chosen by the last use that ended with a choice; empty at first.
    const QString& folder() const { return folder_; }

    // Lets the user pick one existing folder. Opens the picker at the home folder with
    // nothing preselected and returns at once: the program's windows stay usable while it
    // is open. Once the user has closed it, `done` runs from the event loop with true when
    // a folder was chosen (folder() then holds it) and false on cancel (folder() unchanged);
    // an exception that leaves it shows in the error box.
    // Nothing runs when the component goes away first.
    void choose(std::function<void(bool chosen)> done);

    // The pickers of this component that are open now.
    QList<QFileDialog*> openPickers() const;

private:
    QString title_;
    QString folder_;
};

}  // namespace stampora
