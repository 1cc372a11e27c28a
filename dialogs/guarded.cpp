// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/guarded.h"

#include "dialogs/windowstyle.h"

#include <optional>
#include <string>

namespace stampora {

std::optional<std::string> ErrorBoxMessage(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("Unknown error");
    }
    return std::nullopt;
}

namespace {

// Runs `work`; the message of the box that its exception calls for, if any.
std::optional<std::string> run(const std::function<void()>& work, bool& finished) noexcept {
    finished = false;
    try {
        work();
        finished = true;
    } catch (...) {
        return ErrorBoxMessage(std::current_exception());
    }
    return std::nullopt;
}

}  // namespace

bool guarded(const std::function<void()>& work) noexcept {
    bool finished = false;
    if (const std::optional<std::string> message = run(work, finished)) {
        try {
            showErrorBox(*message);
        } catch (...) {
            // No box can be shown (out of memory): the handler ends all the same.
        }
    }
    return finished;
}

bool guardedShowingLater(QObject* context, const std::function<void()>& work) noexcept {
    bool finished = false;
    if (const std::optional<std::string> message = run(work, finished)) {
        try {
            QMetaObject::invokeMethod(
                context, [message = *message] { guarded([&] { showErrorBox(message); }); },
                Qt::QueuedConnection);
        } catch (...) {}
    }
    return finished;
}

}  // namespace stampora
