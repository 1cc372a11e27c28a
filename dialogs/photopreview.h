// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture preview pane of the open-photos dialog: a small copy of the photo that is
// selected in the file list, beside the list.

#include <QImage>
#include <QSize>
#include <QString>

class QFileDialog;
class QLabel;

namespace stampora {

// The pane's size in pixels.
inline constexpr QSize kPhotoPreviewSize{160, 120};

// The picture at `path` scaled down in proportion to fit `box` (a smaller one keeps its
// size), turned upright as its EXIF orientation says, and decoded at that reduced size.
// A null image when the file cannot be read as a picture.
QImage reducedPicture(const QString& path, const QSize& box);

// Adds the pane to a non-native file dialog; it follows the dialog's current file.
// Returns the pane, a child of the dialog named "PhotoPreview".
QLabel* addPhotoPreview(QFileDialog* dialog);

}  // namespace stampora
