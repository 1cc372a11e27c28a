// SPDX-License-Identifier: GPL-3.0-or-later
// Writing without replacing: each way of putting the new file in place, forced as on a file system
// that refuses the ways before it, against a name that is free, taken meanwhile, held by an empty
// claim nobody holds, or claimed by a live writer; and two processes writing the same names.

#include "fileio/fileio.h"

#include "folderfixture.h"
#include "lockingchild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stampora::fileio {
namespace {

using testing::LockingChild;
using testing::ReadFile;
using testing::WriteFile;

const std::vector<std::uint8_t> kNewBytes = {0xFF, 0xD8, 7, 8, 9};

ReplaceResult WriteKeeping(const std::string& path, const std::function<void()>& beforeRename = {}) {
    return ReplaceFile(path, kNewBytes.data(), kNewBytes.size(), beforeRename, ExistingFile::Keep);
}

std::string Describe(const ReplaceResult& result) {
    return "step " + std::to_string(result.step) + ": " + SystemErrorText(result.error);
}

// What lstat shows of a file, to tell that it was left as it was.
struct Seen {
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    bool operator==(const Seen&) const = default;
};
Seen Look(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    return {info.st_ino, info.st_mode, info.st_size};
}

class NoReplace : public testing::FolderTest, public ::testing::WithParamInterface<NoReplaceStrategy> {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        ForceNoReplaceStrategyForTests(GetParam());
    }
    void TearDown() override {
        ForceNoReplaceStrategyForTests(NoReplaceStrategy::Automatic);
        FolderTest::TearDown();
    }
};

TEST_P(NoReplace, WritesAFreeNameWithOneNameAndNoTemporaryFile) {
    const ReplaceResult result = WriteKeeping(At("out.jpg"));
    ASSERT_TRUE(result.Ok()) << Describe(result);
    EXPECT_EQ(ReadFile(At("out.jpg")), kNewBytes);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.jpg"});
    struct stat info {};
    ASSERT_EQ(::stat(At("out.jpg").c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u) << "the temporary name is gone";
}

// Whatever takes the name after the caller looked (here: while the bytes are on their way) is left
// as it is, links included, whatever they point to.
TEST_P(NoReplace, KeepsWhatAppearedMeanwhile) {
    WriteFile(At("empty"), {});
    struct Appearing {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const std::vector<Appearing> cases = {
        {"a photo",
         [](const std::string& path) {
             WriteFile(path, {1, 2, 3});
         }},
        {"a link to nowhere",
         [](const std::string& path) { ASSERT_EQ(::symlink("missing.jpg", path.c_str()), 0); }},
        {"a link to an empty file",
         [](const std::string& path) { ASSERT_EQ(::symlink("empty", path.c_str()), 0); }},
        {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }},
    };
    std::vector<std::string> expected = {"empty"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string name = "out" + std::to_string(i) + ".jpg";
        const std::string path = At(name);
        Seen appeared;
        const ReplaceResult result = WriteKeeping(path, [&] {
            cases[i].make(path);
            appeared = Look(path);
        });
        EXPECT_EQ(result.step, ReplaceResult::Exists) << Describe(result);
        EXPECT_EQ(result.error, EEXIST);
        EXPECT_NE(appeared.inode, 0u);
        EXPECT_EQ(Look(path), appeared);
        expected.push_back(name);
    }
    EXPECT_EQ(ReadFile(At("out0.jpg")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadFile(At("empty")), std::vector<std::uint8_t>{});
    EXPECT_EQ(Names(), expected) << "no temporary file or claim left";
}

// An empty file nobody holds is a claim whose writer never finished: the name is free to take,
// whether the claim was there when the write began or appeared meanwhile.
TEST_P(NoReplace, ReplacesAnEmptyClaimNobodyHolds) {
    WriteFile(At("before.jpg"), {});
    const ReplaceResult before = WriteKeeping(At("before.jpg"));
    EXPECT_TRUE(before.Ok()) << Describe(before);
    const ReplaceResult meanwhile =
        WriteKeeping(At("meanwhile.jpg"), [&] { WriteFile(At("meanwhile.jpg"), {}); });
    EXPECT_TRUE(meanwhile.Ok()) << Describe(meanwhile);

    EXPECT_EQ(ReadFile(At("before.jpg")), kNewBytes);
    EXPECT_EQ(ReadFile(At("meanwhile.jpg")), kNewBytes);
    EXPECT_EQ(Names(), (std::vector<std::string>{"before.jpg", "meanwhile.jpg"}));
}

// An empty file another process holds a lock on is a live writer's claim: it stays until that
// writer is gone.
TEST_P(NoReplace, KeepsAnEmptyClaimAnotherProcessHolds) {
    WriteFile(At("out.jpg"), {});
    const Seen claim = Look(At("out.jpg"));
    LockingChild writer(At("out.jpg"));
    ASSERT_TRUE(writer.Locked());

    const ReplaceResult held = WriteKeeping(At("out.jpg"));
    EXPECT_EQ(held.step, ReplaceResult::Exists) << Describe(held);
    EXPECT_EQ(held.error, EEXIST);
    EXPECT_EQ(Look(At("out.jpg")), claim);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.jpg"});

    writer.Release();
    const ReplaceResult freed = WriteKeeping(At("out.jpg"));
    EXPECT_TRUE(freed.Ok()) << Describe(freed);
    EXPECT_EQ(ReadFile(At("out.jpg")), kNewBytes);
}

// Two processes write the same names at the same time, each its own bytes: every name ends up
// with the whole bytes of exactly one of them, and the other one learns that it did not get it.
TEST_P(NoReplace, TwoProcessesNeverReplaceEachOthersFiles) {
    constexpr int kNames = 30;
    const auto name = [](int i) { return "p" + std::to_string(100 + i) + ".jpg"; };
    const auto bytesOf = [](int writer, int i) {
        std::vector<std::uint8_t> bytes(4096 + 64 * i, static_cast<std::uint8_t>(writer));
        bytes[0] = static_cast<std::uint8_t>(i);
        return bytes;
    };
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    struct Writer {
        pid_t pid = -1;
        int results = -1;
    };
    Writer writers[2];
    for (int w = 0; w < 2; ++w) {
        int results[2];
        ASSERT_EQ(::pipe(results), 0);
        writers[w].pid = ::fork();
        ASSERT_GE(writers[w].pid, 0);
        if (writers[w].pid == 0) {
            ::close(go[1]);
            ::close(results[0]);
            char byte = 0;
            if (::read(go[0], &byte, 1) < 0)
                ::_exit(2);
            for (int i = 0; i < kNames; ++i) {
                const std::vector<std::uint8_t> bytes = bytesOf(w + 1, i);
                const ReplaceResult r =
                    ReplaceFile(At(name(i)), bytes.data(), bytes.size(), {}, ExistingFile::Keep);
                const char outcome = r.Ok() ? 'D' : r.step == ReplaceResult::Exists ? 'E' : 'F';
                if (::write(results[1], &outcome, 1) != 1)
                    ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(results[1]);
        writers[w].results = results[0];
    }
    ::close(go[0]);
    ::close(go[1]);  // both start now

    std::string outcomes[2];
    for (int w = 0; w < 2; ++w) {
        char buffer[kNames];
        ssize_t got = 0;
        while (got < kNames) {
            const ssize_t n =
                ::read(writers[w].results, buffer + got, static_cast<std::size_t>(kNames - got));
            if (n <= 0)
                break;
            got += n;
        }
        outcomes[w].assign(buffer, static_cast<std::size_t>(got));
        ::close(writers[w].results);
        int status = 0;
        ASSERT_EQ(::waitpid(writers[w].pid, &status, 0), writers[w].pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w;
    }
    ASSERT_EQ(outcomes[0].size(), static_cast<std::size_t>(kNames));
    ASSERT_EQ(outcomes[1].size(), static_cast<std::size_t>(kNames));
    std::vector<std::string> expected;
    for (int i = 0; i < kNames; ++i) {
        SCOPED_TRACE(name(i));
        const std::string both = {outcomes[0][static_cast<std::size_t>(i)],
                                  outcomes[1][static_cast<std::size_t>(i)]};
        ASSERT_TRUE(both == "DE" || both == "ED") << both;
        EXPECT_EQ(ReadFile(At(name(i))), bytesOf(both == "DE" ? 1 : 2, i));
        expected.push_back(name(i));
    }
    EXPECT_EQ(Names(), expected) << "no temporary file or claim left";
}

INSTANTIATE_TEST_SUITE_P(Ways, NoReplace,
                         ::testing::Values(NoReplaceStrategy::Automatic, NoReplaceStrategy::RenameNoReplace,
                                           NoReplaceStrategy::HardLink, NoReplaceStrategy::ExclusiveClaim),
                         [](const ::testing::TestParamInfo<NoReplaceStrategy>& info) {
                             switch (info.param) {
                             case NoReplaceStrategy::Automatic:
                                 return "Automatic";
                             case NoReplaceStrategy::RenameNoReplace:
                                 return "RenameNoReplace";
                             case NoReplaceStrategy::HardLink:
                                 return "HardLink";
                             case NoReplaceStrategy::ExclusiveClaim:
                                 return "ExclusiveClaim";
                             }
                             return "Unknown";
                         });

using Keeping = testing::FolderTest;

// A file (or link) there at the start is kept at once: nothing is written, no temporary file made.
// A folder or FIFO is refused as when replacing.
TEST_F(Keeping, AFileThereAtTheStartIsKeptBeforeAnythingIsWritten) {
    WriteFile(At("out.jpg"), {1, 2, 3});
    ASSERT_EQ(::symlink("out.jpg", At("link.jpg").c_str()), 0);
    ASSERT_EQ(::mkdir(At("folder").c_str(), 0755), 0);
    bool wrote = false;
    for (const char* name : {"out.jpg", "link.jpg"}) {
        const ReplaceResult result = WriteKeeping(At(name), [&] { wrote = true; });
        EXPECT_EQ(result.step, ReplaceResult::Exists) << name;
        EXPECT_EQ(result.error, EEXIST) << name;
    }
    EXPECT_FALSE(wrote);
    const ReplaceResult folder = WriteKeeping(At("folder"));
    EXPECT_EQ(folder.step, ReplaceResult::Create);
    EXPECT_EQ(folder.error, EISDIR);
    EXPECT_EQ(ReadFile(At("out.jpg")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "link.jpg", "out.jpg"}));
}

// Without Keep a file that appeared meanwhile is replaced, as before.
TEST_F(Keeping, IsNotTheDefault) {
    const std::string path = At("out.jpg");
    const ReplaceResult result = ReplaceFile(path, kNewBytes.data(), kNewBytes.size(), [&] {
        WriteFile(path, {1, 2, 3});
    });
    EXPECT_TRUE(result.Ok()) << Describe(result);
    EXPECT_EQ(ReadFile(path), kNewBytes);
}

using EmptyClaim = testing::FolderTest;

TEST_F(EmptyClaim, IsAnEmptyRegularFileNobodyHolds) {
    WriteFile(At("empty"), {});
    WriteFile(At("photo"), {1});
    WriteFile(At("held"), {});
    ASSERT_EQ(::symlink("empty", At("link").c_str()), 0);
    ASSERT_EQ(::mkdir(At("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);  // would block an open without O_NONBLOCK
    LockingChild writer(At("held"));
    ASSERT_TRUE(writer.Locked());

    const std::vector<std::pair<const char*, bool>> cases = {
        {"empty", true},   {"photo", false}, {"held", false},    {"link", false},
        {"folder", false}, {"pipe", false},  {"missing", false},
    };
    for (const auto& [name, claim] : cases) EXPECT_EQ(IsEmptyClaim(At(name)), claim) << name;

    // Looking takes no lock that outlives the look.
    LockingChild afterLook(At("empty"));
    EXPECT_TRUE(afterLook.Locked());
    afterLook.Release();
    writer.Release();
    EXPECT_TRUE(IsEmptyClaim(At("held")));
}

}  // namespace
}  // namespace stampora::fileio
