// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way out of a window's handler for an exception: every slot, connected lambda and
// event handler that can throw runs its work through guarded(), so no exception crosses Qt's
// event loop.

#include <QObject>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace stampora {

// Ends a handler without an error box.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// The message the standard error box shows for `error`: its what(), "Unknown error" for one that
// is no std::exception, nothing for SilentAbort.
std::optional<std::string> ErrorBoxMessage(std::exception_ptr error) noexcept;

// Runs `work`. An exception that leaves it goes no further: its message is shown in the
// standard error box (showErrorBox; "Unknown error" for one that is no std::exception,
// nothing for SilentAbort) before guarded returns. The work stops where it raised and what
// it changed before stays changed. Returns true when the work ran to its end.
bool guarded(const std::function<void()>& work) noexcept;

// As guarded, but the error box opens from the event loop once the current event is over,
// while `context` still exists: for an event handler whose window must be up before a box
// can stand over it (a dialog's show event).
bool guardedShowingLater(QObject* context, const std::function<void()>& work) noexcept;

}  // namespace stampora
