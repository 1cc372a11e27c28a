// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files and folders dragged from a file manager onto the main window.
//
// The drop is taken anywhere on the window, wherever the drag enters it: a real drag crosses the
// window's margin, its buttons or the preview before it reaches the list, and a drag refused on
// entering is refused for good. The window takes it rather than the list, which is locked during a
// run (a locked widget is passed over by drops).

#include <QObject>
#include <QStringList>

#include <functional>

class QDropEvent;
class QMimeData;
class QWidget;

namespace stampora {

class PhotoDropTarget : public QObject {
    Q_OBJECT
public:
    // Takes drops anywhere on `window` and hands their paths to `dropped`, from the event loop once
    // the drop is over, while this object exists.
    PhotoDropTarget(QWidget* window, std::function<void(const QStringList&)> dropped);

    // The local files and folders of a drag, in its order; a file only if its name ends in ".jpg",
    // ".jpeg", ".heic", ".heif" or ".avif" in any letter case, as the open-photos dialog shows them. Empty
    // for nothing usable.
    static QStringList DroppedPaths(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<void(const QStringList&)> dropped_;
};

}  // namespace stampora
