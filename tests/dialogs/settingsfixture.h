// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A settings record built in full, and a readable form of it for comparisons.

#include "settings/settings.h"

#include <QString>

namespace stampora::test {

// Every field given, so no default of the record (and no file) is involved.
inline StampSettings StoredSettings() {
    return StampSettings{
        .DatePos = "rightbottom",
        .ColorDate = 255,
        .Compression = 100,
        .font = "MS Sans Serif",
        .FontStyle = 0,
        .ShowDate = true,
        .ShowTime = true,
        .DateFormat = "dd.mm.yyyy",
        .TimeFormat = "hh:nn",
        .useOtherDate = false,
        .OtherDate = "",
        .OutDir = "/nonexistent/stampora-out/",
    };
}

inline QString Describe(const StampSettings& s) {
    return QStringLiteral(
               "DatePos=%1 ColorDate=0x%2 Compression=%3 font=%4 FontStyle=%5 ShowDate=%6 "
               "ShowTime=%7 DateFormat=%8 TimeFormat=%9 useOtherDate=%10 OtherDate=%11 OutDir=%12")
        .arg(QString::fromStdString(s.DatePos))
        .arg(static_cast<quint32>(s.ColorDate), 8, 16, QLatin1Char('0'))
        .arg(s.Compression)
        .arg(QString::fromStdString(s.font))
        .arg(s.FontStyle)
        .arg(s.ShowDate)
        .arg(s.ShowTime)
        .arg(QString::fromStdString(s.DateFormat))
        .arg(QString::fromStdString(s.TimeFormat))
        .arg(s.useOtherDate)
        .arg(QString::fromStdString(s.OtherDate))
        .arg(QString::fromStdString(s.OutDir));
}

}  // namespace stampora::test
