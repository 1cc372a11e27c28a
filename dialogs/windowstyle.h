// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The look that every window of the program shares, and the text of its error box.

#include <QColor>
#include <QFont>

#include <string>

class QWidget;

namespace stampora {

// Caption of the error box and the program's title.
inline constexpr const char* kApplicationTitle = "Stampora";

// clMoneyGreen, 0x00C0DCC0.
QColor windowBackgroundColor();
// "MS Sans Serif" at 8 points; a face of about its width stands in where it is not installed.
QFont windowFont();

// Background colour and font of the program's windows, a fixed client size and,
// for a top-level window, a place in the middle of the desktop.
void applyWindowStyle(QWidget* w, int clientWidth, int clientHeight);
// Centres a top-level window on its screen's available area, by its client size.
void centerOnScreen(QWidget* w);

// The message with a full stop appended when the code of its last character is
// greater than that of "." (so "abc" and "x:" get one, "abc." "ok!" "(x)" "a " do not).
// Works on UTF-8: any non-ASCII last character ends in a byte above '.'.
std::string errorBoxText(const std::string& message);

// The standard error box: errorBoxText(message), caption "Stampora", error icon, OK.
void showErrorBox(const std::string& message);

}  // namespace stampora
