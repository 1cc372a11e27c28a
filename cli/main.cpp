// SPDX-License-Identifier: GPL-3.0-or-later
// stampora-cli: dispatches to the subcommand named by the first argument.

#include "cli/commands.h"
#include "cli/stamp.h"

#include "stampora/version.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Looks the first argument up in a table of commands and runs the match with the arguments behind
// it, passing its result on as the exit code; the help and version words are tested before the
// table, so no command can take those names.
struct Command {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"info", "show the EXIF fields read from each JPEG file", stampora::cli::RunInfo},
    {"stamp", "print the shooting date onto photos, several at a time", stampora::cli::RunStamp},
};

void PrintUsage(std::ostream& out) {
    out << "Usage: stampora-cli COMMAND [ARGUMENTS...]\n"
           "       stampora-cli --help | --version\n"
           "\n"
           "Commands:\n";
    // Pads names to ten columns; a longer name would make the unsigned subtraction wrap around.
    for (const Command& command : kCommands)
        out << "  " << command.name << std::string(10 - std::strlen(command.name), ' ') << command.summary
            << "\n";
    out << "\n"
           "Run 'stampora-cli COMMAND --help' for the arguments of a command.\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace stampora::cli;
    if (argc < 2) {
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(std::cout);
        return kExitOk;
    }
    if (name == "--version") {
        std::cout << "stampora-cli " STAMPORA_VERSION "\n";
        return kExitOk;
    }
    for (const Command& command : kCommands) {
        // With no further arguments argc is 2, both pointers are equal and the command gets an
        // empty list.
        if (name == command.name)
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::cerr << "stampora-cli: unknown command '" << Escaped(name) << "'\n\n";
    PrintUsage(std::cerr);
    return kExitUsage;
}
