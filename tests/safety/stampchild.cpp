// SPDX-License-Identifier: GPL-3.0-or-later
// A small front end over the one-photo code for the safety tests: stamps each photo into OUTDIR
// with StampPhoto, the code every front end runs, in a process of its own so that a test can set
// a file size limit on it, kill it, or give it a mount namespace.
//
//   safety_stamp_child [--readonly-mount FOLDER] OUTDIR PHOTO...
//   safety_stamp_child --readonly-mount FOLDER --exec PROGRAM ARGUMENT...
//
// Prints "stamped <path>" on stdout for each photo written and "failed <path>: <message>" on
// stderr for each that failed; exits 0 when every photo was stamped, 1 otherwise, 77 when the
// read-only mount could not be set up (not permitted here), 2 for a usage error. With --exec it
// runs PROGRAM (another front end) in the namespace with the read-only folder instead.

#include "datetext/datetext.h"
#include "pipeline/pipeline.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr int kNotPermitted = 77;

bool WriteFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// Makes `folder` read-only for this process only: a private mount namespace (a user namespace
// first when not privileged) with the folder bind-mounted onto itself and remounted read-only.
bool MountReadOnly(const std::string& folder) {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        WriteFile("/proc/self/setgroups", "deny");
        if (!WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--readonly-mount") {
        if (!MountReadOnly(args[1])) {
            std::fprintf(stderr, "read-only mount not permitted: %s\n", std::strerror(errno));
            return kNotPermitted;
        }
        args.erase(args.begin(), args.begin() + 2);
        if (args.size() >= 2 && args[0] == "--exec") {
            std::vector<char*> argvOut;
            for (std::size_t i = 1; i < args.size(); ++i) argvOut.push_back(args[i].data());
            argvOut.push_back(nullptr);
            ::execv(argvOut[0], argvOut.data());
            std::fprintf(stderr, "cannot run %s: %s\n", argvOut[0], std::strerror(errno));
            return 127;
        }
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: safety_stamp_child [--readonly-mount FOLDER] OUTDIR PHOTO...\n");
        return 2;
    }

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    stampora::DateTextContext context(stampora::LocaleInfo::English());
    stampora::StampJobSettings settings;
    settings.date.dateTimeFormat = "dd.mm.yyyy hh:nn";
    settings.style.datePos = "rightbottom";
    settings.style.colorDate = 255;
    settings.style.font = "DejaVu Sans";
    settings.quality = 90;
    settings.outDir = stampora::WithTrailingSeparator(args[0]);

    int status = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        try {
            stampora::StampPhoto(args[i], settings, context);
            std::printf("stamped %s\n", args[i].c_str());
            std::fflush(stdout);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed %s: %s\n", args[i].c_str(), e.what());
            status = 1;
        }
    }
    return status;
}
