// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/photodrop.h"

#include "app/filenametext.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace stampora {

// The window is also the QObject parent, so this filter is deleted along with it.
PhotoDropTarget::PhotoDropTarget(QWidget* window, std::function<void(const QStringList&)> dropped)
    : QObject(window), window_(window), dropped_(std::move(dropped)) {
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
}

QStringList PhotoDropTarget::DroppedPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = TextOfLocalUrl(url);
        // The folder test comes first, so a folder is taken whatever its name ends in, while a
        // file has to match a suffix. A file "A.JPG" passes; a file "a.png" is skipped without
        // spoiling the rest of the drag.
        if (NamesFolder(path) || path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
            path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive) ||
            path.endsWith(QLatin1String(".heic"), Qt::CaseInsensitive) ||
            path.endsWith(QLatin1String(".heif"), Qt::CaseInsensitive) ||
            path.endsWith(QLatin1String(".avif"), Qt::CaseInsensitive))
            paths << path;
    }
    return paths;
}

bool PhotoDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. The paths are
        // tested on moves too, because a move is answered separately from the entering.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!DroppedPaths(drag->mimeData()).isEmpty()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // A refused drag is consumed as well, so the window's own handlers do not answer it a
        // second time.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Taken out now and copied into the lambda below, since the mime data belongs to the drag
        // and may be gone when the queued call runs.
        const QStringList paths = DroppedPaths(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The photos are added once the drag is over: adding lets the window answer meanwhile.
        QMetaObject::invokeMethod(
            this, [this, paths] { dropped_(paths); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace stampora
