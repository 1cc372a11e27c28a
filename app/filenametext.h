// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names as the window's text and back, without losing a byte.
//
// A file name on Linux is any bytes. Qt's own conversions (QString::fromStdString,
// QFile::decodeName, QUrl::toLocalFile) turn bytes that are no valid UTF-8 into U+FFFD, and the
// name made from that text names no file. Here each such byte becomes the lone surrogate
// U+DC80..U+DCFF, which no valid UTF-8 gives, and turns back into its byte: a photo named
// "\xFF\xFE.jpg" is listed, opened and written under its own name. A name of valid UTF-8 is its
// plain text both ways.

#include <QString>

#include <string>

class QUrl;

namespace stampora {

// The text the window lists for the file name `name`.
QString TextOfFileName(const std::string& name);

// The file name that `text` stands for (the reverse of TextOfFileName). A lone surrogate that
// stands for no byte becomes U+FFFD.
std::string FileNameOfText(const QString& text);

// Whether `text` names a folder (or a link to one).
bool NamesFolder(const QString& text);

// The local file that a dropped `url` names (file:///path, %XX escapes as the bytes they stand
// for), as text.
QString TextOfLocalUrl(const QUrl& url);

// The file that a file dialog names by `text`. A dialog shows the bytes of no valid UTF-8 as
// U+FFFD; such a name, when no file is there, stands for the one entry of its folder whose name
// the dialog shows that way. Anything else is `text` as it is.
QString TextOfDialogFile(const QString& text);

}  // namespace stampora
