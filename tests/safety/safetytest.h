// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the safety tests: a child process with limits, file fingerprints, folder listings.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace stampora::safety {

// How to start the child: a file size limit (none when negative) and what SIGXFSZ does.
struct ChildSetup {
    long long fileSizeLimit = -1;
    bool ignoreSigxfsz = true;
};

struct ChildResult {
    bool exited = false;  // false: ended by a signal
    int exitCode = -1;
    int signal = 0;
    std::string out, err;
    long maxRssKb = 0;  // the child's peak resident memory
};

// Runs `program` with `args` and collects everything it printed. Output goes through pipes,
// which no file size limit touches.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildSetup& setup = {});

// Exit, signal and everything printed, for a failing check's message.
std::string Describe(const ChildResult& r);

// Settings for stampora-cli, in a folder of their own for the whole test program.
const std::string& CliSettingsFile();

// Runs `stampora-cli stamp` with the tests' settings file and `options`.
ChildResult RunCli(const std::vector<std::string>& options);

// The safety tests' front end over StampPhoto (tests/safety/stampchild.cpp).
ChildResult RunStamper(const std::string& outDir, const std::vector<std::string>& photos,
                       const ChildSetup& setup = {}, const std::vector<std::string>& options = {});

// A front end that stamps a batch of photos in a child process: the tests' own one over
// StampPhoto, or `stampora-cli stamp -j 2` (with settings of its own, never the user's).
class Stamper {
public:
    enum Kind { OwnFrontEnd, CommandLine };
    explicit Stamper(Kind kind) : kind_(kind) {}

    const char* Name() const { return kind_ == OwnFrontEnd ? "StampPhoto" : "Cli"; }
    // How many photos it writes at a time.
    int Jobs() const { return kind_ == OwnFrontEnd ? 1 : 2; }
    // `readOnlyFolder`, when given, is made read-only for the child alone (exit 77: not permitted).
    ChildResult Run(const std::string& outDir, const std::vector<std::string>& photos,
                    const ChildSetup& setup = {}, const std::string& readOnlyFolder = {}) const;
    // Whether it reported `path` as failed with `message`.
    bool ReportedFailure(const ChildResult& r, const std::string& path, const std::string& message) const;
    // How many photos it reported as stamped.
    int StampedCount(const ChildResult& r) const;

private:
    Kind kind_;
};
inline void PrintTo(const Stamper& stamper, std::ostream* os) { *os << stamper.Name(); }

// Size and a 64-bit FNV-1a hash of a file's bytes; "missing" when it cannot be read.
std::string Fingerprint(const std::string& path);
std::map<std::string, std::string> Fingerprints(const std::vector<std::string>& paths);

// Every entry of a folder, hidden ones included, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

// A fresh temporary folder, removed with everything in it at the end of the scope.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// "photo.jpg" of a folder: is it a JPEG that decodes, and to what size (0 x 0 when it does not)?
struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
};
Decoded DecodeFile(const std::string& path);

}  // namespace stampora::safety
