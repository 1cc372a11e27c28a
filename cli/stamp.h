// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// stampora-cli stamp PATH...: the window's batch run without a window, several photos at a time.

#include "cli/commands.h"

#include <string>
#include <vector>

namespace stampora::cli {

// Exit code when the run was stopped by Ctrl+C or SIGTERM (128 + SIGINT, as shells report it).
inline constexpr int kExitInterrupted = 130;

int RunStamp(const std::vector<std::string>& args);
// The text of 'stampora-cli stamp --help'.
const char* StampUsage();

}  // namespace stampora::cli
