// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// stampora-cli run as a program by the tests: its arguments quoted for the shell, its standard
// output and error captured through files, no standard input.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace stampora::clitest {

struct RunResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// `arg` in single quotes for /bin/sh.
inline std::string Quoted(const std::string& arg) {
    std::string quoted = "'";
    for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs STAMPORA_CLI_PATH with `args`; the output goes through the files `outFile` and `errFile`.
// Standard input is `inFile` (none when empty); the working folder is `workDir` (the test's own
// when empty).
inline RunResult RunCli(const std::vector<std::string>& args, const std::string& outFile,
                        const std::string& errFile, const std::string& inFile = std::string(),
                        const std::string& workDir = std::string()) {
    std::string command = workDir.empty() ? std::string() : "cd " + Quoted(workDir) + " && ";
    command += Quoted(STAMPORA_CLI_PATH);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    command += " >" + Quoted(outFile) + " 2>" + Quoted(errFile) + " <" +
               Quoted(inFile.empty() ? "/dev/null" : inFile);
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Slurp(outFile);
    result.err = Slurp(errFile);
    return result;
}

}  // namespace stampora::clitest
