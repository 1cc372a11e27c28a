// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/filenametext.h"

#include "datetext/utf8.h"

#include <QByteArray>
#include <QUrl>

#include <cerrno>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>

namespace stampora {

namespace {

// Bytes of invalid UTF-8 travel through a QString as lone low surrogates in this range. Valid
// UTF-8 never decodes to a surrogate, so they can't be mistaken for real characters.
constexpr char16_t kFirstEscapedByte = 0xDC80;  // stands for the byte 0x80
constexpr char16_t kLastEscapedByte = 0xDCFF;

// Writes one code point as one to four bytes: U+0414 becomes 0xC0 | 0x10 = 0xD0, then 0x80 | 0x14
// = 0x94. Surrogates must not get here; FileNameOfText sorts them out first.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// lstat looks at the name itself, so a link whose target is gone still exists.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

// FileNameOfText turns the result back into the same bytes: 'a' followed by the byte 0xFF becomes
// 'a' and U+DCFF, and then 'a' and 0xFF again.
QString TextOfFileName(const std::string& name) {
    QString text;
    text.reserve(static_cast<qsizetype>(name.size()));
    for (std::size_t at = 0; at < name.size();) {
        std::size_t length = 0;
        // A byte of no valid sequence comes back as 0xDC00 + byte: the surrogate wanted.
        const char32_t c = utf8::Decode(name, at, length);
        if (c >= 0x10000) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(static_cast<char16_t>(c));
        }
        at += length;
    }
    return text;
}

std::string FileNameOfText(const QString& text) {
    std::string name;
    name.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A real pair must be taken whole, since its low half may lie in the escaped range:
        // U+1F480 is D83D DC80, and its second half alone would be written as the byte 0x80.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(name, QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else if (c >= kFirstEscapedByte && c <= kLastEscapedByte) {
            name += static_cast<char>(c - 0xDC00);
        } else if (QChar::isSurrogate(c)) {
            // Any other lone surrogate has no UTF-8 form and stands for no byte, so the
            // replacement character is written.
            AppendUtf8(name, 0xFFFD);
        } else {
            AppendUtf8(name, c);
        }
    }
    return name;
}

// stat follows links, so a link to a folder counts as one; a missing path gives false.
bool NamesFolder(const QString& text) {
    struct stat info {};
    return ::stat(FileNameOfText(text).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString TextOfLocalUrl(const QUrl& url) {
    // The encoded form keeps each %XX as it came: decoding it gives the file name's own bytes,
    // where toLocalFile() would give U+FFFD for bytes of no valid UTF-8.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    return (host.isEmpty() ? QString() : "//" + host) + TextOfFileName(path.toStdString());
}

// Looks for the real name behind a text in which U+FFFD has replaced bytes, by searching its
// folder for an entry that reads the same.
QString TextOfDialogFile(const QString& text) {
    const std::string name = FileNameOfText(text);
    const std::size_t slash = name.rfind('/');
    if (!text.contains(QChar(0xFFFD)) || Exists(name) || slash == std::string::npos)
        return text;
    const std::string folder = name.substr(0, slash + 1);
    const QString shown = text.mid(text.lastIndexOf('/') + 1);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "/" : folder.c_str()),
                                                  ::closedir);
    if (!dir)
        return text;
    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string entryName = entry->d_name;
        // fromStdString also puts U+FFFD for invalid bytes, so both sides are compared in the same
        // lossy form. Names ending in 0xFE and 0xFF can then look alike; with two matches the text
        // is returned unchanged.
        if (QString::fromStdString(entryName) == shown) {
            found = entryName;
            ++matches;
        }
    }
    return matches == 1 ? TextOfFileName(folder + found) : text;
}

}  // namespace stampora
