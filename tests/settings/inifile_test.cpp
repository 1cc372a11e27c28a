// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/inifile.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stampora {
namespace {

using test::ReadFile;
using test::RuntimeErrorOf;
using test::TempDir;
using test::WriteFile;

// ---- Reading text -----------------------------------------------------------------

struct LookupCase {
    // Passed to gtest as the test's name by the lambda at the end of the table, so each one must
    // be unique and hold nothing but letters, digits and underscores.
    const char* name;
    std::string text;
    // An empty optional means that no such key was found. An empty string means that the key is
    // there without a value; the two must stay distinct, since a default replaces just the first.
    std::optional<std::string> expected;  // value of options/DatePos
};

// gtest finds this by argument-dependent lookup, so it has to live in the namespace of LookupCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class IniLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookupTest, FindsDatePosInOptions) {
    // Compares optionals, so a missing key reported as an empty string fails as well.
    EXPECT_EQ(IniLookup(GetParam().text, "options", "DatePos"), GetParam().expected);
}

// The rows fix the order of the reading steps: blanks around the value go first, then one matching
// pair of quotes, so "  left top " in quotes keeps its inner blanks. A lone quote cannot be both
// ends of a pair and stays, as do two quotes of different kinds. The search ends with the first
// section whose name matches, ignoring case: a key that stands only under a second [Options] is
// not found.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniLookupTest,
    ::testing::Values(
        LookupCase{"Plain", "[options]\nDatePos=lefttop\n", "lefttop"},
        LookupCase{"NamesIgnoreCase", "[OPTIONS]\ndatepos=lefttop\n", "lefttop"},
        LookupCase{"BlanksAroundEverything", "  [ options ]  \n  DatePos =  left top  \n", "left top"},
        LookupCase{"TabsAndCrLf", "[options]\r\nDatePos=\tlefttop\t\r\n", "lefttop"},
        LookupCase{"DoubleQuotesKeepInnerBlanks", "[options]\nDatePos=\"  left top \"\n", "  left top "},
        LookupCase{"SingleQuotes", "[options]\nDatePos='lefttop'\n", "lefttop"},
        LookupCase{"QuotesThatDoNotMatch", "[options]\nDatePos=\"lefttop'\n", "\"lefttop'"},
        LookupCase{"LoneQuote", "[options]\nDatePos=\"\n", "\""},
        LookupCase{"EmptyQuotes", "[options]\nDatePos=\"\"\n", ""},
        LookupCase{"PresentButEmpty", "[options]\nDatePos=\n", ""},
        LookupCase{"OnlyBlanks", "[options]\nDatePos=   \n", ""},
        LookupCase{"EqualsInValue", "[options]\nDatePos=a=b\n", "a=b"},
        LookupCase{"NoFinalNewline", "[options] ; the only section\nDatePos=lefttop", "lefttop"},
        LookupCase{"ByteOrderMark", "\xEF\xBB\xBF[options]\nDatePos=lefttop\n", "lefttop"},
        LookupCase{"Cyrillic", "[options]\nDatePos=слева сверху\n", "слева сверху"},
        LookupCase{"FirstOfDuplicateKeys", "[options]\nDatePos=first\nDatePos=second\n", "first"},
        LookupCase{"BrokenSectionLineDoesNotEndSection", "[options]\n[broken\nDatePos=lefttop\n", "lefttop"},
        LookupCase{"MissingKey", "[options]\nColorDate=1\n", std::nullopt},
        LookupCase{"MissingSection", "[other]\nDatePos=lefttop\n", std::nullopt},
        LookupCase{"EmptyText", "", std::nullopt},
        LookupCase{"KeyBeforeAnySection", "DatePos=lefttop\n[options]\n", std::nullopt},
        LookupCase{"KeyOfTheNextSection", "[options]\nA=1\n[other]\nDatePos=lefttop\n", std::nullopt},
        LookupCase{"OnlyTheFirstSectionOfAName", "[options]\nA=1\n[Options]\nDatePos=lefttop\n",
                   std::nullopt},
        LookupCase{"Comment", "[options]\n;DatePos=lefttop\n  ; DatePos=lefttop\n", std::nullopt},
        LookupCase{"LineWithoutEquals", "[options]\nDatePos\n", std::nullopt},
        LookupCase{"PrefixOfKeyName", "[options]\nDatePosition=lefttop\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share its suite name with the parameterized tests above, because those are
// registered with the prefix Rules/ and so form another suite.
TEST(IniLookupTest, CutsLongValuesAt2047Characters) {
    const std::string ascii(3000, 'a');
    std::string cyrillic;
    // This letter takes two bytes in UTF-8, so 3000 of them make 6000 bytes and the expected cut
    // falls at byte 4094. A cut at 2047 bytes would end in the middle of a letter, 2047 being odd.
    for (int i = 0; i < 3000; ++i) cyrillic += "ж";
    std::string cyrillic2047;
    for (int i = 0; i < 2047; ++i) cyrillic2047 += "ж";

    EXPECT_EQ(IniLookup("[o]\nk=" + ascii + "\n", "o", "k"), std::string(2047, 'a'));
    // Exactly at the limit nothing is lost.
    EXPECT_EQ(IniLookup("[o]\nk=" + std::string(2047, 'b') + "\n", "o", "k"), std::string(2047, 'b'));
    // The quotes must come off before the cut. Cutting first would keep the opening quote and 2046
    // letters, and with the closing quote gone there would be no pair left to remove.
    EXPECT_EQ(IniLookup("[o]\nk=\"" + ascii + "\"\n", "o", "k"), std::string(2047, 'a'));
    // Characters, not bytes, and never half a character.
    EXPECT_EQ(IniLookup("[o]\nk=" + cyrillic + "\n", "o", "k"), cyrillic2047);
}

// ---- Integers and booleans -----------------------------------------------------------

struct IntegerCase {
    const char* value;  // as it stands after "ColorDate="
    std::int32_t expected;
};

// No valid row of the table below yields 7, so a row that expects it passes by way of the default
// and not through a number that was read by chance.
constexpr std::int32_t kDefault = 7;

// These rows have no name function and gtest just numbers them; this text tells which value a
// number belongs to.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << "ColorDate=" << c.value; }

class IniIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniIntegerTest, ReadsByTheIntegerRules) {
    // The value goes in raw, so its blanks and quotes pass through the same reading of lines as
    // those of a real file.
    const IniText ini("[options]\nColorDate=" + std::string(GetParam().value) + "\n");
    // The square brackets in the message make blanks at either end of the value visible.
    EXPECT_EQ(ini.ReadInteger("options", "ColorDate", kDefault), GetParam().expected)
        << "value: [" << GetParam().value << "]";
}

// Hexadecimal digits are taken as a 32-bit pattern: $FFFFFFFF is -1, and a minus sign negates
// that, so -$FFFFFFFF is 1. Decimal numbers must fit the signed range, which is why 2147483648
// gives the default while $80000000 gives INT32_MIN. Leading zeros do not count towards the size:
// 0x0000000000FF is 255, but $100000000 needs a 33rd bit and is refused. Blanks may stand before
// the number, even inside quotes, but not after it or between sign and digits.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniIntegerTest,
    ::testing::Values(
        IntegerCase{"255", 255}, IntegerCase{" 255", 255}, IntegerCase{"0xFF", 255}, IntegerCase{"0XfF", 255},
        IntegerCase{"$FF", 255}, IntegerCase{"x1F", 31}, IntegerCase{"X1f", 31},
        IntegerCase{"-16777208", -16777208}, IntegerCase{"+5", 5}, IntegerCase{"-0x10", -16},
        IntegerCase{"-$10", -16}, IntegerCase{"000000000000255", 255}, IntegerCase{"\" 12\"", 12},
        IntegerCase{"'0x1F'", 31}, IntegerCase{"2147483647", INT32_MAX},
        IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"$FFFFFFFF", -1},
        IntegerCase{"$80000000", INT32_MIN}, IntegerCase{"0x0000000000FF", 255}, IntegerCase{"-$FFFFFFFF", 1},
        // Everything below breaks the rules and gives the default.
        IntegerCase{"", kDefault}, IntegerCase{"0x", kDefault}, IntegerCase{"$", kDefault},
        IntegerCase{"x", kDefault}, IntegerCase{"-", kDefault}, IntegerCase{"- 5", kDefault},
        IntegerCase{"+-5", kDefault}, IntegerCase{"12abc", kDefault}, IntegerCase{"\"12 \"", kDefault},
        IntegerCase{"1.5", kDefault}, IntegerCase{"true", kDefault}, IntegerCase{"$-1", kDefault},
        IntegerCase{"0x0x1", kDefault}, IntegerCase{"$fG", kDefault}, IntegerCase{"2147483648", kDefault},
        IntegerCase{"-2147483649", kDefault}, IntegerCase{"99999999999999999999999", kDefault},
        IntegerCase{"$100000000", kDefault}, IntegerCase{"0x123456789", kDefault}));

TEST(IniIntegerTest, MissingKeyGivesTheDefault) {
    // The section exists and is empty, so it is the missing key alone that brings in the caller's
    // default.
    EXPECT_EQ(IniText("[options]\n").ReadInteger("options", "ColorDate", -3), -3);
}

struct BoolCase {
    const char* value;  // nullptr: no such key
    bool defaultValue;
    bool expected;
};

// A null pointer must not be streamed as a C string, hence the replacement text for the missing
// key.
void PrintTo(const BoolCase& c, std::ostream* os) {
    *os << "ShowDate=" << (c.value ? c.value : "(missing)") << " default " << c.defaultValue;
}

class IniBoolTest : public ::testing::TestWithParam<BoolCase> {};

TEST_P(IniBoolTest, ReadsThroughIntegers) {
    std::string text = "[options]\n";
    // A null value leaves the line out altogether, while an empty one writes "ShowDate=". Both
    // have to end at the default.
    if (GetParam().value)
        text += "ShowDate=" + std::string(GetParam().value) + "\n";
    EXPECT_EQ(IniText(text).ReadBool("options", "ShowDate", GetParam().defaultValue), GetParam().expected);
}

// Each number other than zero counts as true, so 2 and -1 turn a false default into true. Words
// are not integers: "true" is tried with both defaults and gives back whichever was passed.
INSTANTIATE_TEST_SUITE_P(Rules, IniBoolTest,
                         ::testing::Values(BoolCase{"0", true, false}, BoolCase{"2", false, true},
                                           BoolCase{"-1", false, true}, BoolCase{"0x0", true, false},
                                           BoolCase{"true", true, true}, BoolCase{"true", false, false},
                                           BoolCase{"yes", false, false}, BoolCase{"", true, true},
                                           BoolCase{nullptr, true, true}, BoolCase{nullptr, false, false}));

// ---- Writing text ---------------------------------------------------------------------

struct WriteCase {
    const char* name;
    // The complete text with its line endings and byte order mark, as is the text in `after`; the
    // test compares byte for byte.
    std::string before;
    std::string key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyTheKey) {
    IniText ini(GetParam().before);
    // The section is the same for all rows, so a row tests another section name through its
    // `before` text, such as [Options] or [other].
    ini.WriteString("options", GetParam().key, GetParam().value);
    // Comparing the whole text and not just the key read back also catches damage to comments,
    // other sections and line endings.
    EXPECT_EQ(ini.Text(), GetParam().after);
}

// A replaced line loses its indentation, its old spelling of the key and its blanks, but keeps its
// line ending: "  datepos = old \r\n" becomes "DatePos=new\r\n". A new key goes behind the last
// line of the section that is not blank, so blank lines before the next section stay where they
// are. If the text does not end in a newline, one is added first, or the new line would run on
// from the old one.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniWriteTest,
    ::testing::Values(
        WriteCase{"ReplacesKeepingEveryOtherLine",
                  "; settings\r\n[other]\r\nDatePos=keep\r\n[Options]\r\n  datepos = old \r\nUnknown=1\r\n",
                  "DatePos", "new",
                  "; settings\r\n[other]\r\nDatePos=keep\r\n[Options]\r\nDatePos=new\r\nUnknown=1\r\n"},
        WriteCase{"AddsAtEndOfSectionBeforeBlankAndNextSection", "[options]\nA=1\n\n[other]\nB=2\n", "C", "3",
                  "[options]\nA=1\nC=3\n\n[other]\nB=2\n"},
        WriteCase{"AddsAfterLoneSectionLine", "[options]\n[other]\n", "C", "3", "[options]\nC=3\n[other]\n"},
        WriteCase{"AddsAfterLastLineWithoutNewline", "[options]\nA=1", "C", "3", "[options]\nA=1\nC=3\n"},
        WriteCase{"AddsAfterCommentedOutKey", "[options]\n;C=1\n", "C", "3", "[options]\n;C=1\nC=3\n"},
        WriteCase{"AddsSectionAtEnd", "[other]\nB=2\n", "C", "3", "[other]\nB=2\n[options]\nC=3\n"},
        WriteCase{"AddsSectionAfterLastLineWithoutNewline", "[other]\nB=2", "C", "3",
                  "[other]\nB=2\n[options]\nC=3\n"},
        WriteCase{"EmptyText", "", "C", "3", "[options]\nC=3\n"},
        WriteCase{"OnlyByteOrderMark", "\xEF\xBB\xBF", "C", "3", "\xEF\xBB\xBF[options]\nC=3\n"},
        WriteCase{"FirstOfDuplicateKeys", "[options]\nC=1\nC=2\n", "C", "3", "[options]\nC=3\nC=2\n"},
        WriteCase{"FirstOfDuplicateSections", "[options]\nA=1\n[options]\nC=1\n", "C", "3",
                  "[options]\nA=1\nC=3\n[options]\nC=1\n"},
        WriteCase{"EmptyValueKeepsTheKey", "[options]\nC=1\n", "C", "", "[options]\nC=\n"},
        WriteCase{"ValueThatReadingWouldChangeIsQuoted", "", "C", " x ", "[options]\nC=\" x \"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniWriteTest, EveryValueReadsBackUnchanged) {
    // Written bare, several of these would come back changed, as reading strips blanks at the ends
    // and takes off one matching pair of quotes. A lone quote and an equals sign are harmless to
    // reading but must not be upset by the quoting.
    for (const char* value : {"", "plain", " lead", "trail ", "\"quoted\"", "'single'", "\"", "a\"b", "\t",
                              "'", "''", "Фото ", "=x="}) {
        // A fresh text for each value. Neither "old" nor the "default" passed below is in the
        // list, so a write that did nothing and a key that was lost both show up.
        IniText ini("[options]\nC=old\n");
        ini.WriteString("options", "C", value);
        EXPECT_EQ(ini.ReadString("options", "C", "default"), value) << "file: " << ini.Text();
    }
}

TEST(IniWriteTest, RefusesLineBreaksThatWouldAddLines) {
    IniText ini("[options]\nC=old\n");
    // Written as it is, this value would end its own line and open a section of its own. The other
    // three calls are refused for the same kind of reason: a carriage return in the value, an
    // equals sign that would end the key early, and a bracket that would end the section name
    // early.
    EXPECT_THROW(ini.WriteString("options", "C", "a\n[evil]\nx=1"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("options", "C", "a\rb"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("options", "C=D", "x"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("opt]ions", "C", "x"), std::invalid_argument);
    // A refusal has to come before the first change, so after four of them the text is still the
    // original.
    EXPECT_EQ(ini.Text(), "[options]\nC=old\n");
}

TEST(IniWriteTest, IntegersAndBooleansAsDecimalText) {
    // Starts from no text at all: the first write makes the section line, and the later ones add
    // at the end of that section, so the keys stand in the order of the calls.
    IniText ini;
    ini.WriteInteger("options", "ColorDate", -16777208);
    ini.WriteInteger("options", "Compression", 0);
    ini.WriteBool("options", "ShowDate", true);
    ini.WriteBool("options", "ShowTime", false);
    EXPECT_EQ(ini.Text(), "[options]\nColorDate=-16777208\nCompression=0\nShowDate=1\nShowTime=0\n");
}

// ---- The file ---------------------------------------------------------------------------

TEST(IniFileTest, ReadingAMissingFileGivesDefaultsAndCreatesNothing) {
    TempDir dir;
    const IniFile ini(dir.File("date.ini"));
    EXPECT_EQ(ini.ReadString("options", "DatePos", "rightbottom"), "rightbottom");
    EXPECT_EQ(ini.ReadInteger("options", "ColorDate", 255), 255);
    EXPECT_TRUE(ini.ReadBool("options", "ShowDate", true));
    // Neither constructing the object nor reading may leave anything behind, be it an empty
    // date.ini or a temporary file.
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(IniFileTest, ReadingAFolderGivesDefaults) {
    TempDir dir;
    // On Linux a folder can be opened for reading and it is the read that fails, so this is
    // another failure than a missing file, with the same outcome.
    std::filesystem::create_directory(dir.File("date.ini"));
    EXPECT_EQ(IniFile(dir.File("date.ini")).ReadString("options", "DatePos", "d"), "d");
}

TEST(IniFileTest, EveryAccessSeesTheFileAsItIsNow) {
    TempDir dir;
    const std::string path = dir.File("date.ini");
    // One object serves the whole test, though the file changes behind its back, so text cached
    // from an earlier access would be noticed.
    IniFile ini(path);
    ini.WriteString("options", "DatePos", "lefttop");
    EXPECT_EQ(ReadFile(path), "[options]\nDatePos=lefttop\n");

    // Replaces the file from outside, with other content and other line endings than the object
    // wrote itself.
    WriteFile(path, "; mine\r\n[options]\r\nDatePos=righttop\r\n");
    EXPECT_EQ(ini.ReadString("options", "DatePos", ""), "righttop");
    ini.WriteInteger("options", "ColorDate", 1);
    // The write starts from the file's present text: the comment made outside survives, old lines
    // keep \r\n, and the added line ends in \n.
    EXPECT_EQ(ReadFile(path), "; mine\r\n[options]\r\nDatePos=righttop\r\nColorDate=1\n");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"date.ini"});
}

TEST(IniFileTest, ReplacingKeepsPermissionsAndSymbolicLinks) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    const std::string target = dir.File("real/date.ini");
    const std::string link = dir.File("date.ini");
    WriteFile(target, "[options]\nDatePos=lefttop\n");
    // 0640 is neither the 0600 that mkstemp gives nor the 0644 usual for new files, so a
    // replacement that did not take over the old mode would be seen.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, link);

    // Writes through the link. Renaming a new file onto the link's own path would turn the link
    // into a plain file and leave the target with the old text.
    IniFile(link).WriteString("options", "DatePos", "righttop");

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[options]\nDatePos=righttop\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type, which st_mode holds too, and leaves the permission, set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The upper folder holds just the link and the folder; a temporary file left beside the link
    // would appear here.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"date.ini", "real"}));
}

// The refusals below stop root as well: tests may well run as root.
TEST(IniFileTest, RefusedWriteReportsThePath) {
    TempDir dir;
    WriteFile(dir.File("plain-file"), "x");
    std::filesystem::create_directory(dir.File("folder-at-path"));
    // Three different obstacles: the parent is a plain file, the parent does not exist, and the
    // path itself is a folder. IniFile makes no missing parent folders.
    for (const std::string& path :
         {dir.File("plain-file/date.ini"), dir.File("missing/date.ini"), dir.File("folder-at-path")}) {
        IniFile ini(path);
        EXPECT_EQ(RuntimeErrorOf([&] { ini.WriteString("options", "DatePos", "x"); }),
                  "Unable to write to " + path);
    }
    // The folder must neither give way to a file nor receive a temporary one.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder-at-path")));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"plain-file", "folder-at-path"}));
}

TEST(IniFileTest, ValueWithLineBreakIsAWriteError) {
    TempDir dir;
    const std::string path = dir.File("date.ini");
    WriteFile(path, "[options]\nOutDir=/old/\n");
    IniFile ini(path);
    // IniText throws std::invalid_argument for such a value, which is not a runtime_error. IniFile
    // reports it like a failed write, so its callers have one kind of error to catch.
    EXPECT_EQ(RuntimeErrorOf([&] { ini.WriteString("options", "OutDir", "/a\n[x]"); }),
              "Unable to write to " + path);
    EXPECT_EQ(ReadFile(path), "[options]\nOutDir=/old/\n");
}

TEST(IniFileTest, WriteThatFailsHalfwayLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir.File("date.ini");
    const std::string before = "; kept\n[other]\nA=1\n[options]\nDatePos=lefttop\n";
    WriteFile(path, before);
    IniFile ini(path);

    // Declared outside the block, so that the message outlives the limit and the checks run after
    // the limit is gone.
    std::string error;
    {
        // The new text is longer than the limit: the system stops it midway.
        test::FileSizeLimit limit(before.size() + 4);
        // The old text has 45 bytes and the limit is 49. The new line takes 26 more, 71 in all, so
        // writing starts and then breaks off. Had the old file been overwritten directly, its text
        // would be lost by then.
        error = RuntimeErrorOf([&] { ini.WriteString("options", "OutDir", "/home/user/Photos/"); });
    }
    EXPECT_EQ(error, "Unable to write to " + path);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"date.ini"});
}

// Exit codes of the child processes below.
constexpr int kWritten = 0;
constexpr int kUnableToWrite = 1;
// A runtime_error with another message than the expected one, kept apart so that a changed wording
// does not pass for a proper refusal.
constexpr int kOtherOutcome = 2;
// Leads to a skipped test and not a failure, since a mount namespace takes privileges that a test
// run may lack.
constexpr int kNoMountNamespace = 3;

// Runs `body` in a child process with a mount namespace of its own, where bind
// mounts make a file that cannot be replaced and folders that are read-only,
// also for root. Gives the child's exit code.
template <typename Body>
int InMountNamespace(Body&& body) {
    // The namespace belongs to the child alone: its mounts are invisible to the parent and vanish
    // when the child ends, so nothing has to be unmounted.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The new namespace starts as a copy in which mounts may still be shared with the system.
        // Making them private, recursively from the root, keeps the bind mounts below from
        // spreading back. Both ways out use _exit, which skips the exit handlers and output
        // buffers copied from the parent.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNoMountNamespace);
        ::_exit(body());
    }
    int status = 0;
    // -1 covers a failed fork, a failed wait and a child ended by a signal. It equals none of the
    // codes above, so the caller's comparison fails.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    // An exit status carries 8 bits, so what `body` returns has to lie between 0 and 255.
    return WEXITSTATUS(status);
}

bool BindMount(const std::string& from, const std::string& to, bool readOnly) {
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    // The kernel ignores MS_RDONLY in the call that makes a bind mount, so a second call has to
    // remount it as read-only. The flag belongs to this mount and not to the files beneath it.
    return !readOnly || ::mount(nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Runs in the child, which can hand back no more than a number; the exception is therefore turned
// into one of the exit codes here.
int WriteDatePos(const std::string& path) {
    try {
        IniFile(path).WriteString("options", "DatePos", "righttop");
        return kWritten;
    } catch (const std::runtime_error& error) {
        // The right side is a std::string, so this compares the text and not two pointers.
        return error.what() == "Unable to write to " + path ? kUnableToWrite : kOtherOutcome;
    }
}

struct NoTempFileCase {
    const char* name;
    bool folderReadOnly;  // no temporary file can be made beside the file
    bool fileMounted;     // the file is a mount point: it cannot be replaced, only rewritten
    // Either kWritten or kUnableToWrite; it also decides which content the file must have
    // afterwards.
    int expectedOutcome;
};

void PrintTo(const NoTempFileCase& c, std::ostream* os) { *os << c.name; }

class IniFileNoTempTest : public ::testing::TestWithParam<NoTempFileCase> {};

TEST_P(IniFileNoTempTest, RewritesInPlaceOnlyWhenNothingElseWorks) {
    TempDir dir;
    const std::string before = "; kept\n[options]\nDatePos=lefttop\nColorDate=1\n";
    std::filesystem::create_directory(dir.File("folder"));
    const std::string path = dir.File("folder/date.ini");
    // The file that really holds the settings. With a mounted file that is one outside the folder,
    // and the parent has to look there, because for the parent `path` remains the empty file under
    // the mount.
    const std::string content = GetParam().fileMounted ? dir.File("mounted.ini") : path;
    // A file can only be bind-mounted onto an existing file, so an empty one is put there as the
    // mount point.
    WriteFile(path, GetParam().fileMounted ? "" : before);
    WriteFile(content, before);

    const int outcome = InMountNamespace([&] {
        // Binding the folder onto itself makes it a mount that can be read-only on its own. This
        // must come before the file is mounted: a plain bind does not carry along mounts inside
        // the folder, so done afterwards it would hide the mounted file.
        if (GetParam().folderReadOnly && !BindMount(dir.File("folder"), dir.File("folder"), true))
            return kNoMountNamespace;
        // The file is a mount of its own and stays writable even in a read-only folder. Renaming
        // another file onto a mount point fails, so rewriting in place is what is left.
        if (GetParam().fileMounted && !BindMount(content, path, false))
            return kNoMountNamespace;
        return WriteDatePos(path);
    });
    if (outcome == kNoMountNamespace)
        GTEST_SKIP() << "no private mount namespace here";

    EXPECT_EQ(outcome, GetParam().expectedOutcome);
    // A successful write changes the one value and keeps the comment and ColorDate; a refused one
    // leaves the text as it was.
    if (GetParam().expectedOutcome == kWritten)
        EXPECT_EQ(ReadFile(content), "; kept\n[options]\nDatePos=righttop\nColorDate=1\n");
    else
        EXPECT_EQ(ReadFile(content), before);
    EXPECT_EQ(std::filesystem::directory_iterator(dir.File("folder"))->path(), path)
        << "no temporary file is left";
}

// In the first row a temporary file can be made but not moved into place, so it has to be removed
// again before the rewrite. In the second there is no room for one. In the third neither way is
// open, and the error must be reported.
INSTANTIATE_TEST_SUITE_P(Mounts, IniFileNoTempTest,
                         ::testing::Values(NoTempFileCase{"FileIsAMountPoint", false, true, kWritten},
                                           NoTempFileCase{"ReadOnlyFolderWritableFile", true, true, kWritten},
                                           NoTempFileCase{"ReadOnlyFolderAndFile", true, false,
                                                          kUnableToWrite}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stampora
