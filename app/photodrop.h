#pragma once
// Files and folders dragged from a file manager onto the photo list.
//
// The list itself is locked during a run, and a locked widget is passed over by drops, so the
// drop is taken by the window around it: wherever the pointer is over the list's area, enabled or
// not.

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
    // Takes drops for `area` inside `window` and hands their paths to `dropped`, from the event
    // loop once the drop is over, while this object exists.
    PhotoDropTarget(QWidget* window, QWidget* area, std::function<void(const QStringList&)> dropped);

    // The local files and folders of a drag, in its order; a file only if its name ends in ".jpg",
    // ".jpeg", ".heic", ".heif" or ".avif" in any letter case, as the open-photos dialog shows them. Empty
    // for nothing usable.
    static QStringList DroppedPaths(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool overArea(const QDropEvent& event) const;

    QWidget* window_;
    QWidget* area_;
    std::function<void(const QStringList&)> dropped_;
};

}  // namespace stampora
