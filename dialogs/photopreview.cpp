// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/photopreview.h"

#include "heif/heifpicture.h"
#include "jpeg/jpegfileio.h"

#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

namespace stampora {

namespace {

// A HEIF photo (which Qt's readers do not know) through libheif: its container's thumbnail when
// that covers the box, else the whole picture; upright either way.
QImage reducedHeifPicture(const QString& path, const QSize& box) {
    try {
        HeifPicture heif;
        heif.Load(jpegfileio::ReadWholeFile(QFile::encodeName(path).toStdString()),
                  HeifPicture::kPreviewMaxPixels);
        const QSize shown =
            QSize(heif.Width(), heif.Height()).scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        std::optional<WorkingBitmap> bitmap = heif.DecodeThumbnail(shown.width(), shown.height());
        if (!bitmap)
            bitmap = heif.Decode();
        const QImage picture(bitmap->pixels.data(), bitmap->width, bitmap->height,
                             static_cast<qsizetype>(bitmap->stride), QImage::Format_BGR888);
        if (picture.width() <= box.width() && picture.height() <= box.height())
            return picture.copy();
        return picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (const std::exception&) {
        return QImage();
    }
}

}  // namespace

QImage reducedPicture(const QString& path, const QSize& box) {
    if (!QFileInfo(path).isFile())
        return QImage();
    if (FileLooksLikeHeif(QFile::encodeName(path).toStdString()))
        return reducedHeifPicture(path, box);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return QImage();
    // The reader's size is the stored one; a quarter turn swaps the sides it is shown with.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize shown = turned ? size.transposed() : size;
    if (shown.width() > box.width() || shown.height() > box.height()) {
        shown = shown.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        reader.setScaledSize(turned ? shown.transposed() : shown);
    }
    return reader.read();
}

QLabel* addPhotoPreview(QFileDialog* dialog) {
    auto* pane = new QLabel(dialog);
    pane->setObjectName("PhotoPreview");
    pane->setFixedSize(kPhotoPreviewSize + QSize(4, 4));
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // The non-native dialog's grid: the folder row, then the file list; the pane stands
        // right of the list.
        grid->addWidget(pane, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
    }
    QObject::connect(dialog, &QFileDialog::currentChanged, pane, [pane](const QString& path) {
        const QImage picture = reducedPicture(path, kPhotoPreviewSize);
        if (picture.isNull()) {
            pane->clear();
        } else {
            pane->setPixmap(QPixmap::fromImage(picture));
        }
    });
    return pane;
}

}  // namespace stampora
