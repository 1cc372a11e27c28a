// SPDX-License-Identifier: GPL-3.0-or-later
#include "safetytest.h"

#include "photofixtures.h"
#include "jpeg/jpegpicture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stampora::safety {

namespace {

// Reads at most one buffer per call, so the caller goes back to poll and neither pipe waits while
// the other is emptied. End of file, or a read error other than EINTR, clears `open`; EINTR leaves
// it set and the next poll tries again.
void Drain(int fd, std::string& into, bool& open) {
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0)
        into.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
        open = false;
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildSetup& setup) {
    // `all` owns the bytes that `argv` points into. Both are built before the fork, because
    // allocating memory between fork and exec is not async-signal-safe.
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // The close-on-exec flag shuts the original pipe ends in the started program. The copies dup2
    // makes do not inherit the flag, so stdout and stderr stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // An ignored or default disposition survives execv, so this is what the program starts
        // with. When SIGXFSZ is ignored, a write past the limit fails with EFBIG instead of
        // killing the process.
        struct sigaction action {};
        action.sa_handler = setup.ignoreSigxfsz ? SIG_IGN : SIG_DFL;
        ::sigaction(SIGXFSZ, &action, nullptr);
        if (setup.fileSizeLimit >= 0) {
            // The current limits are read first so that the hard limit is passed back unchanged
            // and only the soft one moves.
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(setup.fileSizeLimit);
            // Exit code 126 marks a limit that could not be set, 127 a program that could not be
            // started. _exit skips the exit handlers and stdio buffers copied from the parent.
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);

    ChildResult result;
    bool outOpen = true, errOpen = true;
    // Both pipes are served in one loop: reading one to its end first could deadlock once the
    // child fills the other. End of file arrives only because the parent closed its own write ends
    // above.
    while (outOpen || errOpen) {
        // poll skips a negative descriptor and reports no events for it, so a finished pipe drops
        // out while the indices stay fixed.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event counts, not just POLLIN: a closed pipe with nothing left reports POLLHUP
        // alone, and the read returning 0 is what ends the loop.
        if (fds[0].revents)
            Drain(out[0], result.out, outOpen);
        if (fds[1].revents)
            Drain(err[0], result.err, errOpen);
    }
    ::close(out[0]);
    ::close(err[0]);

    int status = 0;
    rusage usage{};
    // wait4 reaps the child and also returns its resource usage, which is where the peak memory
    // comes from.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed");
    }
    result.exited = WIFEXITED(status);
    // The exit status means something only after a normal exit. A child killed by SIGTERM gives
    // exitCode -1 and signal 15; one that returns 2 gives exitCode 2 and signal 0.
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.maxRssKb = usage.ru_maxrss;
    return result;
}

std::string Describe(const ChildResult& r) {
    return "exit " + std::to_string(r.exitCode) + ", signal " + std::to_string(r.signal) + "\nstdout:\n" +
           r.out + "stderr:\n" + r.err;
}

ChildResult RunStamper(const std::string& outDir, const std::vector<std::string>& photos,
                       const ChildSetup& setup, const std::vector<std::string>& options) {
    // Options go first because the child recognises `--readonly-mount` only as its first argument
    // and takes what remains as the output folder and photos.
    std::vector<std::string> args = options;
    args.push_back(outDir);
    args.insert(args.end(), photos.begin(), photos.end());
    return RunChild(STAMPORA_SAFETY_CHILD, args, setup);
}

const std::string& CliSettingsFile() {
    static TempFolder folder;
    // Initialised once, on the first call, so later calls share the file. `folder` is constructed
    // earlier and therefore outlives `path` at exit.
    static const std::string path = [] {
        const std::string file = folder / "date.ini";
        const std::string text =
            "[options]\nDatePos=rightbottom\nColorDate=255\nCompression=90\nfont=DejaVu Sans\n"
            "ShowDate=1\nShowTime=1\nDateFormat=dd.mm.yyyy\nTimeFormat=hh:nn\nuseOtherDate=0\n";
        testing::WriteFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
        return file;
    }();
    return path;
}

ChildResult RunCli(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"stamp", "--settings", CliSettingsFile()};
    args.insert(args.end(), options.begin(), options.end());
    return RunChild(STAMPORA_CLI_PATH, args);
}

ChildResult Stamper::Run(const std::string& outDir, const std::vector<std::string>& photos,
                         const ChildSetup& setup, const std::string& readOnlyFolder) const {
    std::vector<std::string> mount;
    if (!readOnlyFolder.empty())
        mount = {"--readonly-mount", readOnlyFolder};
    if (kind_ == OwnFrontEnd)
        return RunStamper(outDir, photos, setup, mount);

    // The photos are stamped in their own folder, over themselves, as the window does.
    std::vector<std::string> args = {
        STAMPORA_CLI_PATH, "stamp", "--in-place", "--overwrite",          "--settings", CliSettingsFile(),
        "--out",           outDir,  "-j",         std::to_string(Jobs()), "--"};
    args.insert(args.end(), photos.begin(), photos.end());
    if (mount.empty())
        return RunChild(args[0], {args.begin() + 1, args.end()}, setup);
    // The helper sets up the mount and then execs the CLI in the same process, so the limits,
    // signal disposition and exit status carry through. A refused mount shows up as the helper's
    // own exit code, 77.
    mount.push_back("--exec");
    mount.insert(mount.end(), args.begin(), args.end());
    return RunChild(STAMPORA_SAFETY_CHILD, mount, setup);
}

bool Stamper::ReportedFailure(const ChildResult& r, const std::string& path,
                              const std::string& message) const {
    // The closing newline keeps a longer message that merely begins with `message` from matching.
    const std::string line = (kind_ == OwnFrontEnd ? "failed " : "") + path + ": " + message + "\n";
    return r.err.find(line) != std::string::npos;
}

int Stamper::StampedCount(const ChildResult& r) const {
    if (kind_ == OwnFrontEnd) {
        int count = 0;
        // Only matches at the start of a line count, so "stamped /a/stamped b.jpg" adds one, not
        // two.
        for (std::size_t at = r.out.find("stamped "); at != std::string::npos;
             at = r.out.find("stamped ", at + 1))
            if (at == 0 || r.out[at - 1] == '\n')
                ++count;
        return count;
    }
    // "stampora-cli stamp: <n> stamped, <m> failed; output folder <dir>"
    const std::string prefix = "stampora-cli stamp: ";
    // The last occurrence is taken because warnings carry the same prefix ahead of the summary.
    // atoi stops at the first non-digit, so "3 stamped, 1 failed" gives 3.
    const std::size_t at = r.err.rfind(prefix);
    return at == std::string::npos ? 0 : std::atoi(r.err.c_str() + at + prefix.size());
}

std::string Fingerprint(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "missing";
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t size = 0;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it, ++size) {
        // Without the cast, a signed char of 0xFF would be sign-extended and flip the upper bits
        // of the hash too. The multiplication relies on unsigned wraparound modulo 2^64.
        hash ^= static_cast<unsigned char>(*it);
        hash *= 1099511628211ull;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%zu bytes, %016llx", size, static_cast<unsigned long long>(hash));
    return text;
}

std::map<std::string, std::string> Fingerprints(const std::vector<std::string>& paths) {
    std::map<std::string, std::string> result;
    for (const std::string& path : paths) result[path] = Fingerprint(path);
    return result;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list, the same as an empty folder.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting lets tests compare the result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TempFolder::TempFolder() : path_(testing::MakeTempFolder("stampora-safety")) {}

TempFolder::~TempFolder() { testing::RemoveTree(path_); }

Decoded DecodeFile(const std::string& path) {
    // An exception from loading or from decoding gives the default result, so a file that loads
    // but fails to decode is also reported as not ok, 0 x 0.
    try {
        JpegPicture picture;
        picture.LoadFromFile(path);
        picture.Decode();
        return {true, picture.Width(), picture.Height()};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace stampora::safety
