// SPDX-License-Identifier: GPL-3.0-or-later
// stampora-cli stamp run as a program: what it writes, what it prints, and how it exits.

#include "heiffixtures.h"
#include "photofixtures.h"
#include "tests/cli/clirun.h"
#include "jpeg/jpegpicture.h"

#include "cli/stampoptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace stampora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using clitest::Quoted;
using clitest::RunResult;
using clitest::Slurp;

// Matches `part` literally and case-sensitively anywhere in the text. An empty `part` is found in
// any text, so a check with one would pass without testing anything.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A photo of `width` x `height`; an empty date gives none, orientation 0 no tag.
PhotoSpec Spec(int width, int height, const std::string& date = "", int orientation = 0) {
    // Fields not set here keep the defaults of PhotoSpec, so tests that need a digitized date or a
    // file date set those on the returned value.
    PhotoSpec spec;
    spec.width = width;
    spec.height = height;
    spec.dateTimeOriginal = date;
    spec.orientation = orientation;
    return spec;
}

// With the base settings of Ini() the default date is stamped as "06.05.2004 07:08": day before
// month, and the seconds dropped by the format hh:nn. The dry-run tests compare against exactly
// this text, so changing the default breaks them.
PhotoSpec DatedPhoto(const std::string& date = "2004:05:06 07:08:09") { return Spec(320, 240, date); }

// The modifiers take the spec by value and hand back the changed copy. They can therefore be
// wrapped around Spec() or DatedPhoto(), as in Gray(Spec(300, 200, ...)), without changing a spec
// another photo uses.
PhotoSpec Gray(PhotoSpec spec) {
    spec.grayscale = true;
    return spec;
}
PhotoSpec Progressive(PhotoSpec spec) {
    spec.progressive = true;
    return spec;
}
// The date given to the spec stays in its field, but the photo made from it has no EXIF block to
// carry it. WithoutExif(DatedPhoto()) is therefore how the tests get an undated photo.
PhotoSpec WithoutExif(PhotoSpec spec) {
    spec.exif = false;
    return spec;
}

// The settings every test starts from; a case overrides single keys.
using IniKeys = std::map<std::string, std::string>;

// Each test works in a temporary folder of its own, which holds its photos, settings files,
// outputs and captured text. The program runs as a child process, so the helpers speak to it
// through arguments, files and the environment alone, and judge it by its exit code, its two
// output streams and the files it leaves.
class StampCliTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder("stampora-cli-stamp"); }
    void TearDown() override { RemoveTree(folder_); }

    // Plain joining, without normalising. Some expectations rely on this: Path("out/\n") gives the
    // folder, a slash and a line break, which is just how the summary line ends.
    std::string Path(const std::string& relative) const { return folder_ + "/" + relative; }

    // Writes a photo at `relative` (parent folders made) and returns its path.
    std::string Photo(const std::string& relative, const PhotoSpec& spec = DatedPhoto()) const {
        const std::string path = Path(relative);
        // The parents are made first because opening a file for writing does not create folders.
        // Folders that exist already are no error, so several photos can go into the same one.
        fs::create_directories(fs::path(path).parent_path());
        WriteFile(path, MakePhoto(spec));
        return path;
    }

    // date.ini with the base settings, `changes` applied; returns its path.
    std::string Ini(const std::string& name, const IniKeys& changes = {}) const {
        // The settings are written out in full, so a test does not depend on the program's
        // defaults for these keys. OutDir is an absolute path in the test's folder; a run without
        // --out therefore writes to Path("out"), whatever its working folder.
        IniKeys keys = {{"Language", "en"},      {"DatePos", "rightbottom"},
                        {"ColorDate", "255"},    {"Compression", "90"},
                        {"font", "DejaVu Sans"}, {"ShowDate", "1"},
                        {"ShowTime", "1"},       {"DateFormat", "dd.mm.yyyy"},
                        {"TimeFormat", "hh:nn"}, {"useOtherDate", "0"},
                        {"OtherDate", ""},       {"OutDir", Path("out")}};
        // Assigning through the key replaces a base value or adds a key the base lacks, such as
        // KeepExif, Lossless or StampEdge. With {{"Compression", "55"}} the file has one
        // Compression line, with 55, and not a second line after the 90.
        for (const auto& [key, value] : changes) keys[key] = value;
        // Opening truncates, so calling Ini() again with the same name replaces the earlier
        // settings. The stream is closed when the method returns, so the file is complete before a
        // run can read it.
        std::ofstream ini(Path(name));
        ini << "[options]\n";
        for (const auto& [key, value] : keys) ini << key << '=' << value << '\n';
        return Path(name);
    }

    // The captured streams go to files in the test's own folder whose names start with "run-", the
    // prefix Tree() leaves out. `inFile` is used by the tests to feed a photo list as standard
    // input, `workDir` to let relative paths such as "./" and "b.jpg" be resolved in a chosen
    // folder.
    RunResult Run(const std::vector<std::string>& args, const std::string& inFile = std::string(),
                  const std::string& workDir = std::string()) const {
        return clitest::RunCli(args, Path("run-stdout.txt"), Path("run-stderr.txt"), inFile, workDir);
    }

    // Every entry under the test's folder but the captured output: regular files by their bytes,
    // links by their target, folders as such.
    std::map<std::string, std::string> Tree() const {
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            const std::string name = fs::relative(entry.path(), folder_).string();
            // rfind with position 0 can match at the start alone, so this is a prefix test.
            // Without it a comparison of the tree before and after a run would differ by the
            // captured output itself. The name is relative to the test's folder, so a file
            // "in/run-x" would still be listed.
            if (name.rfind("run-", 0) == 0)
                continue;
            // The link test has to come first: is_regular_file follows a symbolic link and would
            // report the file behind it. The iterator does not descend into linked folders by
            // default, so a link appears as one entry.
            if (entry.is_symlink())
                tree[name] = "link to " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                tree[name] = Slurp(entry.path().string());
            else
                tree[name] = "folder";
        }
        return tree;
    }

    std::string Summary(const std::string& counts, const std::string& out) const {
        // Adds the closing slash and line break itself, so `out` is passed without a slash.
        // Summary("1 stamped, 0 failed", Path("q")) ends in "output folder .../q/".
        return "stampora-cli stamp: " + counts + "; output folder " + out + "/\n";
    }

    // The stamped bytes of one photo with the given settings file and extra arguments.
    Bytes StampedBytes(const std::string& photo, const std::string& ini, std::vector<std::string> args = {}) {
        // The counter gives every call a fresh output folder: once-1, once-2 and so on. Stamping
        // the same photo twice into one folder would be refused, since the program does not
        // replace an existing file without --overwrite.
        const std::string out = Path("once-" + std::to_string(++runs_));
        // The fixed arguments go in front, the extra ones follow and the photo comes last. --out
        // here takes the place of the OutDir in the settings file, so the settings may name any
        // folder.
        args.insert(args.begin(), {"stamp", "--settings", ini, "--out", out});
        args.push_back(photo);
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The output is looked up under the photo's own file name. This suits JPEG photos without
        // --suffix; a .heic photo's output is named differently and would not be found.
        return ReadFile(out + "/" + fs::path(photo).filename().string());
    }

    // File name -> bytes of every file in a folder.
    static std::map<std::string, Bytes> FolderFiles(const std::string& folder) {
        // The listing does not go into sub-folders and treats each entry as a file, so it is meant
        // for flat output folders. A folder that does not exist makes the iterator throw, which
        // fails the test.
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = ReadFile(entry.path().string());
        return files;
    }

    std::string folder_;
    int runs_ = 0;
};

// The names come in the map's order, by byte value: capitals before small letters, and a blank
// before both. Expected lists have to be written that way, such as B.JPG, D.JpEg, a.jpg, c.jpeg,
// e.jpg.
std::vector<std::string> Names(const std::map<std::string, Bytes>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
}

// ---- Photos and folders -----------------------------------------------------------------------

TEST_F(StampCliTest, StampsNamedPhotosAndTheJpegFilesOfAFolderIntoANewDeepFolder) {
    // Four of the entries in the folder count: a.jpg, B.JPG, c.jpeg and D.JpEg, so the extension
    // is matched in any letter case. With the photo named singly that makes the five in the
    // summary.
    Photo("in/a.jpg");
    Photo("in/B.JPG");
    Photo("in/c.jpeg");
    Photo("in/D.JpEg");
    Photo("in/e.jpe");      // neither *.jpg nor *.jpeg
    Photo("in/sub/d.jpg");  // sub-folders only with -r
    std::ofstream(Path("in/notes.txt")) << "not a photo";
    // The one photo without a date, and of another size. The size lets the loop below tell that
    // the output e.jpg comes from this photo and not from one in the folder.
    const std::string single = Photo("elsewhere/e.jpg", Spec(200, 150));
    const std::string out = Path("out/x/y");

    const RunResult run = Run({"stamp", "--settings", Ini("date.ini"), "--out", out, Path("in"), single});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The whole text is compared, not a part of it. So the run may print one line for the undated
    // photo and the summary, and nothing about the files of the folder it passed over.
    EXPECT_EQ(run.err, single + ": no shooting date; written without a date\n" +
                           "stampora-cli stamp: 5 stamped (1 without a date), 0 failed; output folder " +
                           out + "/\n");
    const auto files = FolderFiles(out);
    EXPECT_EQ(Names(files), (std::vector<std::string>{"B.JPG", "D.JpEg", "a.jpg", "c.jpeg", "e.jpg"}));
    for (const auto& [name, bytes] : files) {
        // Ends the test before bytes[3] would read past the end of a short output.
        ASSERT_GT(bytes.size(), 4u);
        // A JPEG file starts with FF D8, then FF and the type of the first segment. E0 there is
        // the JFIF header and E1 would be an EXIF block, so the fourth byte shows which of the two
        // comes first.
        EXPECT_EQ(bytes[3], 0xE0) << name << ": a JFIF without the EXIF block";
        JpegPicture picture;
        picture.LoadFromMemory(bytes);
        EXPECT_EQ(picture.Width(), name == "e.jpg" ? 200 : 320) << name;
    }
}

// HEIF photos of a folder: taken in any letter case, written as JPEG files named .jpg in the case
// of their extension, shown so by --dry-run; beside a JPEG photo of the same name, refused.
TEST_F(StampCliTest, HeifPhotosAreWrittenAsJpegFilesNamedJpg) {
    const auto heif = [&](const std::string& relative, const stampora::testing::HeifSpec& spec) {
        fs::create_directories(fs::path(Path(relative)).parent_path());
        WriteFile(Path(relative), stampora::testing::MakeHeif(spec));
        return Path(relative);
    };
    // Orientation 6 means the stored picture has to be turned by a quarter. The stored 96 x 64
    // thus becomes 64 x 96 in the upright output, which is checked further down.
    heif("in/IMG_0001.HEIC",
         {.width = 96, .height = 64, .orientation = 6, .dateTimeOriginal = "2021:06:15 10:20:30"});
    heif("in/img.heic", {.width = 96, .height = 64, .dateTimeOriginal = "2021:06:15 10:20:30"});
    // The mixed-case extension is neither all capitals nor all small letters; its output is
    // expected as pic.jpg, while .HEIC gives .JPG.
    heif("in/pic.Avif", {.width = 96, .height = 64, .avif = true, .dateTimeOriginal = "2021:06:15 10:20:30"});
    const std::string out = Path("out");

    const RunResult dry =
        Run({"stamp", "--settings", Ini("date.ini"), "--out", out, "--dry-run", Path("in")});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find(out + "/IMG_0001.JPG"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(out + "/img.jpg"), std::string::npos) << dry.out;

    // Uses the same output folder as the dry run, without --overwrite. It would be refused if the
    // dry run had left a file there.
    const RunResult run =
        Run({"stamp", "--settings", Ini("date.ini"), "--out", out, "--lossless", Path("in")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // --lossless is asked for but a HEIF photo has no JPEG data to carry over, so all three are
    // counted as encoded anew, and the run still succeeds.
    EXPECT_NE(run.err.find("3 stamped (3 encoded anew)"), std::string::npos) << run.err;
    const auto files = FolderFiles(out);
    EXPECT_EQ(Names(files), (std::vector<std::string>{"IMG_0001.JPG", "img.jpg", "pic.jpg"}));
    JpegPicture turned;
    turned.LoadFromMemory(files.at("IMG_0001.JPG"));
    EXPECT_EQ(turned.Width(), 64) << "upright";
    EXPECT_EQ(turned.Height(), 96);

    // Now IMG_0001.HEIC and IMG_0001.JPG lie side by side and both would be written as
    // IMG_0001.JPG. The run has to refuse this as a whole, which is why even the output folder
    // must not exist afterwards.
    Photo("in/IMG_0001.JPG");
    const RunResult clash = Run({"stamp", "--settings", Ini("date.ini"), "--out", Path("out2"), Path("in")});
    EXPECT_NE(clash.exitCode, 0);
    EXPECT_NE(clash.err.find("a HEIF photo's output is named .jpg"), std::string::npos) << clash.err;
    EXPECT_FALSE(fs::exists(Path("out2")));
}

TEST_F(StampCliTest, RecursiveTakesSubFoldersButNotLinksNorTheOutputFolder) {
    Photo("in/a.jpg");
    Photo("in/sub/b.jpg");
    Photo("in/sub/deeper/c.jpg");
    // Lies inside the folder that is searched with -r. If the search took it, the second run would
    // count four photos instead of three.
    const std::string old = Photo("in/stamped/old.jpg");  // the output folder, from an earlier run
    const Bytes oldBytes = ReadFile(old);
    Photo("other/z.jpg");
    // The linked folder holds z.jpg. Following the link would add it to the recursive run, and the
    // count of three would no longer hold.
    fs::create_directory_symlink(Path("other"), Path("in/link"));
    const std::string ini = Ini("date.ini");

    const RunResult flat = Run({"stamp", "--settings", ini, "--out", Path("flat"), Path("in")});
    EXPECT_EQ(flat.exitCode, 0) << flat.err;
    EXPECT_EQ(Names(FolderFiles(Path("flat"))), (std::vector<std::string>{"a.jpg"}));

    // The output folder is below the input folder on purpose. The photos are a.jpg, sub/b.jpg and
    // sub/deeper/c.jpg; old.jpg stays out because it lies in the output folder.
    const RunResult deep = Run({"stamp", "-r", "--settings", ini, "--out", Path("in/stamped"), Path("in")});
    EXPECT_EQ(deep.exitCode, 0) << deep.err;
    EXPECT_EQ(deep.err, "stampora-cli stamp: 3 stamped, 0 failed; output folder " + Path("in/stamped/\n"));
    // The outputs keep the sub-folder tree.
    for (const char* output : {"in/stamped/a.jpg", "in/stamped/sub/b.jpg", "in/stamped/sub/deeper/c.jpg"})
        EXPECT_TRUE(fs::is_regular_file(Path(output))) << output;
    // Guards against the flat layout: the photos of sub-folders must not appear, or appear a
    // second time, directly in the output folder.
    EXPECT_FALSE(fs::exists(Path("in/stamped/b.jpg")));
    EXPECT_FALSE(fs::exists(Path("in/stamped/c.jpg")));
    EXPECT_EQ(ReadFile(old), oldBytes);
}

// ---- Options override one setting each ---------------------------------------------------------

struct OverrideCase {
    // A case pairs command-line arguments with the settings keys that should have the same effect.
    // The name becomes part of the test's name, so it has to be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    std::vector<std::string> args;
    IniKeys sameAs;  // the date.ini keys that give the same output
};

// googletest finds this overload through the struct's namespace and uses it to print the
// parameter. Without it a case would be shown as raw bytes. The same goes for the other PrintTo
// functions below.
void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture with googletest's parameter interface, which TEST_P needs for GetParam().
// Folder, photo and run helpers are inherited, and each case gets a folder of its own.
class OptionOverrideTest : public StampCliTest, public ::testing::WithParamInterface<OverrideCase> {};

// Stamps the same photo three times: with the option over the base settings, with the changed
// setting and no option, and with neither. Comparing whole files means that the picture data, the
// quality and the metadata must all agree.
TEST_P(OptionOverrideTest, GivesTheBytesOfTheSettingItOverrides) {
    const OverrideCase& c = GetParam();
    const std::string photo = Photo("in/p.jpg");
    const std::string base = Ini("base.ini");

    const Bytes withOption = StampedBytes(photo, base, c.args);
    const Bytes withSetting = StampedBytes(photo, Ini("changed.ini", c.sameAs));
    const Bytes plain = StampedBytes(photo, base);

    EXPECT_TRUE(withOption == withSetting) << "the option does not give the setting's output";
    // Equal outputs alone would also result if both the option and the setting were ignored. This
    // comparison rules that out, so a new case must choose a value that differs visibly from the
    // base settings.
    EXPECT_FALSE(withOption == plain) << "the option changed nothing";
}

// ColorDate holds red in the lowest byte: #00ff80 is 0x80FF00 = 128*65536 + 255*256 = 8453888. Sky
// blue, 15780518, is 0xF0CAA6, that is red A6, green CA, blue F0. A system colour has the top bit
// set and is stored as a signed number: 0xFF000005 - 2^32 = -16777211. Values are given both as
// "--corner=lefttop" and as a separate argument, so both spellings are covered.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionOverrideTest,
    ::testing::Values(
        OverrideCase{"Quality", {"--quality", "55"}, {{"Compression", "55"}}},
        OverrideCase{"Corner", {"--corner=lefttop"}, {{"DatePos", "lefttop"}}},
        OverrideCase{"ColorName", {"--color", " sky BLUE"}, {{"ColorDate", "15780518"}}},
        OverrideCase{"ColorHex", {"--color", "#00ff80"}, {{"ColorDate", "8453888"}}},
        OverrideCase{"ColorNumber", {"--color", "65535"}, {{"ColorDate", "65535"}}},
        OverrideCase{"SystemColorNumber", {"--color", "0xFF000005"}, {{"ColorDate", "-16777211"}}},
        OverrideCase{"SystemColorName", {"--color", "windowbackground"}, {{"ColorDate", "-16777211"}}},
        OverrideCase{"Font", {"--font", "DejaVu Serif"}, {{"font", "DejaVu Serif"}}},
        OverrideCase{"DateFormat", {"--date-format", "yyyy-mm-dd"}, {{"DateFormat", "yyyy-mm-dd"}}},
        OverrideCase{"TimeFormat", {"--time-format", "hh:nn:ss"}, {{"TimeFormat", "hh:nn:ss"}}},
        OverrideCase{"NoDate", {"--no-date"}, {{"ShowDate", "0"}}},
        OverrideCase{"NoTime", {"--no-time"}, {{"ShowTime", "0"}}},
        OverrideCase{"FixedDate",
                     {"--fixed-date", "24.12.2019"},
                     {{"useOtherDate", "1"}, {"OtherDate", "24.12.2019"}}},
        OverrideCase{"EdgeOutline", {"--edge", "outline"}, {{"StampEdge", "1"}}},
        OverrideCase{"EdgeShadow", {"--edge=shadow"}, {{"StampEdge", "2"}}},
        OverrideCase{"NoKeepExif", {"--no-keep-exif"}, {{"KeepExif", "0"}}},
        OverrideCase{"Lossless", {"--lossless"}, {{"Lossless", "1"}}}),
    [](const ::testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

// StampEdge 2 is the shadow, as the EdgeShadow case shows. The plain settings have no StampEdge
// key at all, so "none" must lead to the same bytes as a settings file that does not mention an
// edge.
TEST_F(StampCliTest, EdgeNoneTakesBackTheSettingsEdge) {
    const std::string photo = Photo("in/p.jpg");
    const Bytes plain = StampedBytes(photo, Ini("plain.ini"));
    const std::string shadowed = Ini("shadow.ini", {{"StampEdge", "2"}});
    EXPECT_TRUE(plain == StampedBytes(photo, shadowed, {"--edge", "none"}));
    // Shows that the setting does draw something on this photo; otherwise the equality above would
    // hold even if --edge none did nothing.
    EXPECT_FALSE(plain == StampedBytes(photo, shadowed));
    // A number the setting does not know draws no edge.
    EXPECT_TRUE(plain == StampedBytes(photo, Ini("odd.ini", {{"StampEdge", "9"}})));
}

// The photo is the same in all three runs and no settings key is involved. 96 has to match the run
// without the option byte for byte, and 192 has to differ, which shows that the option reaches the
// drawing.
TEST_F(StampCliTest, DpiSizesTheDateAndDefaultsTo96) {
    const std::string photo = Photo("in/p.jpg");
    const std::string ini = Ini("date.ini");
    const Bytes byDefault = StampedBytes(photo, ini);
    EXPECT_TRUE(byDefault == StampedBytes(photo, ini, {"--dpi", "96"}));
    EXPECT_FALSE(byDefault == StampedBytes(photo, ini, {"--dpi", "192"}));
}

// A face that is not installed is told about once, naming the face the photos got instead; the
// Windows faces the settings name and their metric aliases have documented stand-ins and are not.
TEST_F(StampCliTest, FontNotFoundIsToldOnceButStandInsAreNot) {
    // Three photos, stamped by two workers, so a warning given per photo or per worker would show
    // up more than once.
    const std::vector<std::string> photos = {Photo("in/a.jpg"), Photo("in/b.jpg"), Photo("in/c.jpg")};
    struct Case {
        const char* font;
        const char* usedInstead;  // nullptr: no warning
    };
    const Case cases[] = {
        {"Dejavu Sanz", "DejaVu Sans"}, {"No Such Face Stampora", "DejaVu Sans"},
        {"MS Sans Serif", nullptr},     {"Arial", nullptr},
        {"Times New Roman", nullptr},   {"DejaVu Serif", nullptr},
    };
    for (const Case& c : cases) {
        // An output folder for each face, blanks in the name included. With a shared one the
        // second run would be refused because a.jpg exists already.
        const std::string out = Path(std::string("out-") + c.font);
        std::vector<std::string> args = {"stamp",  "-j",   "2",     "--settings", Ini("date.ini"),
                                         "--font", c.font, "--out", out};
        args.insert(args.end(), photos.begin(), photos.end());
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The text is built for every case, also for those that expect no warning. The inner
        // choice avoids making a string from a null pointer, and the result is used only if a face
        // was given.
        const std::string warning = std::string("stampora-cli stamp: warning: font \"") + c.font +
                                    "\" not found; using \"" + (c.usedInstead ? c.usedInstead : "") + "\"\n";
        const std::size_t at = run.err.find("warning: font");
        if (c.usedInstead) {
            // rfind with position 0 finds the warning only if the captured text begins with it. A
            // result of 0 thus says both that the line is there and that nothing was printed
            // before it.
            EXPECT_EQ(run.err.rfind(warning, 0), 0u) << run.err;  // first, before the photos
            EXPECT_EQ(run.err.find("warning: font", at + 1), std::string::npos) << run.err;  // once
            // The photos are stamped in the face the warning names.
            EXPECT_TRUE(ReadFile(out + "/a.jpg") ==
                        StampedBytes(photos[0], Ini("used.ini", {{"font", c.usedInstead}})))
                << c.font;
        } else {
            EXPECT_EQ(at, std::string::npos) << c.font << ": " << run.err;
        }
    }
    // Like every warning, also with -q.
    const RunResult quiet = Run({"stamp", "-q", "--settings", Ini("date.ini"), "--font", "Dejavu Sanz",
                                 "--out", Path("q"), photos[0]});
    // -q leaves two lines: the warning and the summary. Comparing the whole text also shows that
    // no line about the photo itself comes between them.
    EXPECT_EQ(quiet.err,
              "stampora-cli stamp: warning: font \"Dejavu Sanz\" not found; using \"DejaVu Sans\"\n" +
                  Summary("1 stamped, 0 failed", Path("q")));
}

// ---- Bad options ------------------------------------------------------------------------------

struct UsageCase {
    // `message` is the start of what follows "stampora-cli stamp: ". A case may give just the
    // beginning of a message when another case checks its full wording.
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BadOptionTest : public StampCliTest, public ::testing::WithParamInterface<UsageCase> {};

// Every case has to fail while the arguments are read. The stamp command gets valid settings
// first, then the case's arguments, so the one mistake in the case is what stops the run.
TEST_P(BadOptionTest, ExitsWithTwoBeforeAnyPhotoIsTouched) {
    const UsageCase& c = GetParam();
    // The output folder is the photo's own: a photo stamped by mistake would change.
    const std::string photo = Photo("in/p.jpg");
    const Bytes before = ReadFile(photo);
    std::vector<std::string> args = {"stamp", "--settings", Ini("date.ini", {{"OutDir", Path("in")}})};
    // "PHOTO" stands for the photo's path. The cases are built when the suite is registered,
    // before the test has a folder, so they cannot hold the real path.
    for (const std::string& arg : c.args) args.push_back(arg == "PHOTO" ? photo : arg);

    const RunResult run = Run(args);

    // 2 is the exit code for a run that was refused as a whole. A run in which single photos
    // failed ends with 1 instead, as the failure tests show.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, std::string("stampora-cli stamp: ") + c.message)) << run.err;
    EXPECT_TRUE(Contains(run.err, "stampora-cli stamp --help")) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(photo), before);
    // The comparison above covers the photo; this one covers its folder. A second output or a
    // left-over file beside p.jpg would show here.
    EXPECT_EQ(Names(FolderFiles(Path("in"))), std::vector<std::string>{"p.jpg"});
}

// The values sit just outside what is allowed: 101 for a quality up to 100, five hex digits
// instead of six, 4294967296 = 2^32 for a 32-bit colour, 31 February, 0 jobs. "--out" stands last
// in MissingValue, because a following argument would be taken as its value. NoPath leaves out the
// placeholder, as the absent photo is the mistake it tests.
INSTANTIATE_TEST_SUITE_P(
    Usage, BadOptionTest,
    ::testing::Values(
        UsageCase{"QualityTooHigh",
                  {"--quality", "101", "PHOTO"},
                  "option '--quality' needs a whole number from 0 to 100, not '101'"},
        UsageCase{"QualityNotANumber", {"--quality=9x", "PHOTO"}, "option '--quality' needs a whole number"},
        UsageCase{"Corner",
                  {"PHOTO", "--corner", "middle"},
                  "option '--corner' needs lefttop, righttop, leftbottom or rightbottom, not 'middle'"},
        UsageCase{"ColorName",
                  {"--color", "chartreuse", "PHOTO"},
                  "option '--color' needs a colour name of the list, #RRGGBB or a number, not 'chartreuse'"},
        UsageCase{"ColorShortHex", {"--color", "#12345", "PHOTO"}, "option '--color' needs"},
        UsageCase{"ColorTooBig", {"--color", "4294967296", "PHOTO"}, "option '--color' needs"},
        UsageCase{"NoSuchDay",
                  {"--fixed-date", "31.02.2020", "PHOTO"},
                  "option '--fixed-date' needs a date written dd.mm.yyyy"},
        UsageCase{"DateNotPadded",
                  {"--fixed-date", "1.2.2003", "PHOTO"},
                  "option '--fixed-date' needs a date written dd.mm.yyyy"},
        UsageCase{"NoSuchFallback",
                  {"--date-fallback", "exif", "PHOTO"},
                  "option '--date-fallback' needs none, name or mtime, not 'exif'"},
        UsageCase{
            "TimeShiftWord",
            {"--time-shift", "tomorrow", "PHOTO"},
            "option '--time-shift' needs a time shift such as +1:30, -1d 3:00, +2d, +1y or -0:0:1 2:00:00 "
            "(years:months:days hours:minutes:seconds), not 'tomorrow'"},
        UsageCase{
            "TimeShiftPm", {"--time-shift=1:30pm", "PHOTO"}, "option '--time-shift' needs a time shift"},
        UsageCase{"TimeShiftTooManyParts",
                  {"--time-shift", "1:2:3:4 5", "PHOTO"},
                  "option '--time-shift' needs a time shift"},
        UsageCase{
            "TimeShiftSignAlone", {"--time-shift", "+", "PHOTO"}, "option '--time-shift' needs a time shift"},
        UsageCase{"NoSuchEdge",
                  {"--edge", "glow", "PHOTO"},
                  "option '--edge' needs none, outline or shadow, not 'glow'"},
        UsageCase{
            "EdgeByNumber", {"--edge=1", "PHOTO"}, "option '--edge' needs none, outline or shadow, not '1'"},
        UsageCase{"DpiZero", {"--dpi", "0", "PHOTO"}, "option '--dpi' needs a whole number from 1"},
        UsageCase{"NoJobs", {"-j", "0", "PHOTO"}, "option '-j' needs a whole number from 1"},
        UsageCase{"JobsAttached", {"-j0", "PHOTO"}, "option '-j' needs a whole number from 1"},
        UsageCase{"Unknown", {"--colour", "red", "PHOTO"}, "unknown option '--colour'"},
        UsageCase{"FlagWithValue", {"--dry-run=yes", "PHOTO"}, "option '--dry-run' takes no value"},
        UsageCase{"MissingValue", {"PHOTO", "--out"}, "option '--out' needs a value"},
        UsageCase{"EmptyOut", {"--out=", "PHOTO"}, "option '--out' needs a folder name"},
        UsageCase{"NoPath", {"--quality", "80"}, "no photo or folder given"},
        UsageCase{"SettingsMissing",
                  {"--settings", "/nonexistent/date.ini", "PHOTO"},
                  "cannot read the settings file '/nonexistent/date.ini'"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Every option the parser takes is described by the help text (and so the man page made from it)
// and offered by the bash completion; the list comes from the parser's own table.
TEST_F(StampCliTest, HelpAndCompletionNameEveryOption) {
    // The completion script is read from the source tree, not from an installed copy.
    // STAMPORA_SOURCE_DIR has to be a string literal, since it is joined with the rest of the path
    // when compiling.
    const std::vector<char> completionBytes = [] {
        std::ifstream file(STAMPORA_SOURCE_DIR "/cli/stampora-cli.bash", std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(file), {});
    }();
    const std::string completion(completionBytes.begin(), completionBytes.end());
    // A script that cannot be opened reads as empty. Stopping here gives one clear failure instead
    // of one for each option.
    ASSERT_FALSE(completion.empty());
    // Help is asked for alone and behind a photo name. x.jpg does not exist, so the second form
    // also shows that help is printed without looking at the photos.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"stamp", "--help"}, {"stamp", "x.jpg", "-h"}}) {
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("Usage: stampora-cli stamp [OPTIONS] PATH...\n", 0), 0u) << run.out;
        // The names go into the patterns unescaped, which works for letters, digits and hyphens.
        // For "--quiet" a line "  -q, --quiet" matches: the group takes "-q, " and the option
        // follows. The character after the name must end it, so a longer option that starts alike
        // does not count.
        for (const std::string& option : stampora::cli::StampOptionNames()) {
            // As an entry of the option list: indented, followed by a value, a comma or blanks.
            const std::regex entry("\n  (-[-a-z0-9]+, )*" + option + "[ ,=\n]");
            EXPECT_TRUE(std::regex_search(run.out, entry)) << option << " is not described";
            // In the completion script a name has to stand between blanks, quotes or line breaks.
            // Being part of a longer option is again not enough.
            const std::regex offered("[ '\n]" + option + "[ '\n]");
            EXPECT_TRUE(std::regex_search(completion, offered)) << option << " is not completed";
        }
        // Samples from the parts of the help that are not options: two colour names and the
        // section on exit codes.
        for (const char* text : {"Money Green", "3D Dark Shadow", "Exit status"})
            EXPECT_TRUE(Contains(run.out, text)) << text;
    }
    const RunResult top = Run({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_TRUE(Contains(top.out, "\n  stamp     ")) << top.out;
}

// ---- Outputs that would replace a photo or another file ----------------------------------------

struct RefusalCase {
    // One situation in which an output would fall on a file that must not be lost. The lists
    // describe the files to set up, `args` the run, and `named` with `option` what the refusal
    // must say.
    const char* name;
    std::vector<std::string> photos;  // made besides in/a.jpg, in/b.jpg and in/sub/x.jpg
    std::vector<std::pair<std::string, std::string>> links;  // symbolic link -> target
    std::vector<std::pair<std::string, std::string>> hardLinks;
    std::string workDir;            // relative; empty: the test's own
    std::vector<std::string> args;  // "@x" stands for the test folder's x
    std::string named;              // the path the refusal names ("@x" as above)
    const char* option;             // the option that would allow it
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public StampCliTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    // Turns "@in/a.jpg" into the path in this test's folder and leaves anything else alone, such
    // as "--out" or the relative "b.jpg". The cases need the mark because they are built before
    // the folder exists.
    std::string At(const std::string& arg) const {
        return arg.rfind('@', 0) == 0 ? Path(arg.substr(1)) : arg;
    }
};

// Sets up the files, takes a picture of the whole folder, runs the program and compares. The three
// photos made first are common to all cases; the case adds its own photos and links.
TEST_P(RefusalTest, RefusesBeforeAnythingIsWrittenAndNamesTheOption) {
    const RefusalCase& c = GetParam();
    for (const char* photo : {"in/a.jpg", "in/b.jpg", "in/sub/x.jpg"}) Photo(photo);
    // These get another date than the common photos, so their bytes differ. If one of them were
    // replaced by a stamped photo, the comparison at the end would notice.
    for (const std::string& photo : c.photos) Photo(photo, DatedPhoto("2019:01:01 01:01:01"));
    for (const auto& [link, target] : c.links) fs::create_directory_symlink(Path(target), Path(link));
    // Hard links come after the photos because their target has to exist. The link's folder, such
    // as out/ for "out/a.jpg", may not exist yet and is made here.
    for (const auto& [link, target] : c.hardLinks) {
        fs::create_directories(fs::path(Path(link)).parent_path());
        fs::create_hard_link(Path(target), Path(link));
    }
    std::vector<std::string> args = {"stamp", "--settings", Ini("date.ini")};
    for (const std::string& arg : c.args) args.push_back(At(arg));
    // Taken after the settings file is written and all links are made, so that the run is the one
    // thing that can cause a difference.
    const auto before = Tree();

    // An empty `workDir` is passed on as empty and not as Path(""), which would name the test's
    // folder. The case DotSlash needs "in" here, since its photos are given without a folder.
    const RunResult run = Run(args, "", c.workDir.empty() ? "" : Path(c.workDir));

    EXPECT_EQ(run.exitCode, 2) << run.err;
    // The blank after the path marks its end, so a longer path that starts alike does not pass.
    // The path has to appear in the form in which it was given, as "b.jpg" and not as a full path.
    EXPECT_TRUE(Contains(run.err, "stampora-cli stamp: " + At(c.named) + " ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.option)) << run.err;
    EXPECT_TRUE(Contains(run.err, "nothing was written")) << run.err;
    EXPECT_EQ(run.out, "");
    // Compares names, file bytes and link targets. A folder that was created and left empty would
    // also count as a change.
    EXPECT_TRUE(Tree() == before) << "a file changed";
}

// The option named depends on what is hit. A photo's own file asks for --in-place, a file outside
// the run for --overwrite, and two photos meeting at one name for --relative-to. With b.jpg given
// before a.jpg, DotSlash expects b.jpg to be named, so the order of the arguments counts. DotDot,
// the symbolic link and the hard link reach the same file by another path, which comparing the
// path texts would miss.
INSTANTIATE_TEST_SUITE_P(
    Outputs, RefusalTest,
    ::testing::Values(
        RefusalCase{"OutputFolderIsThePhotosOwn",
                    {},
                    {},
                    {},
                    "",
                    {"--out", "@in", "@in/a.jpg", "@in/b.jpg"},
                    "@in/a.jpg",
                    "--in-place"},
        RefusalCase{"DotSlash", {}, {}, {}, "in", {"--out", "./", "b.jpg", "a.jpg"}, "b.jpg", "--in-place"},
        RefusalCase{
            "DotDot", {}, {}, {}, "", {"--out", "@in/sub/..", "@in/b.jpg"}, "@in/b.jpg", "--in-place"},
        RefusalCase{"SymlinkedOutputFolder",
                    {},
                    {{"outlink", "in"}},
                    {},
                    "",
                    {"--out", "@outlink", "@in/a.jpg"},
                    "@in/a.jpg",
                    "--in-place"},
        RefusalCase{"TakenFromTheFolder",
                    {},
                    {},
                    {},
                    "",
                    {"--out", "@in/sub", "@in/sub"},
                    "@in/sub/x.jpg",
                    "--in-place"},
        RefusalCase{"AnotherPhotosOutput",
                    {"in2/a.jpg"},
                    {},
                    {},
                    "",
                    {"--out", "@in2", "@in/a.jpg", "@in2/a.jpg"},
                    "@in/a.jpg",
                    "--relative-to"},
        RefusalCase{"HardLinkToAPhoto",
                    {},
                    {},
                    {{"out/a.jpg", "in/b.jpg"}},
                    "",
                    {"--out", "@out", "@in/a.jpg", "@in/b.jpg"},
                    "@in/b.jpg",
                    "--in-place"},
        RefusalCase{"OverwriteDoesNotAllowInPlace",
                    {},
                    {},
                    {},
                    "",
                    {"--overwrite", "--out", "@in", "@in/a.jpg"},
                    "@in/a.jpg",
                    "--in-place"},
        RefusalCase{"DryRunRefusesLikewise",
                    {},
                    {},
                    {},
                    "",
                    {"--dry-run", "--out", "@in", "@in/b.jpg"},
                    "@in/b.jpg",
                    "--in-place"},
        RefusalCase{"ExistingFile",
                    {"out/b.jpg"},
                    {},
                    {},
                    "",
                    {"--out", "@out", "@in/a.jpg", "@in/b.jpg"},
                    "@out/b.jpg",
                    "--overwrite"},
        RefusalCase{"InPlaceDoesNotAllowOverwrite",
                    {"out/a.jpg"},
                    {},
                    {},
                    "",
                    {"--in-place", "--out", "@out", "@in/a.jpg"},
                    "@out/a.jpg",
                    "--overwrite"},
        RefusalCase{"SuffixedNameExists",
                    {"out/b_dated.jpg"},
                    {},
                    {},
                    "",
                    {"--suffix", "_dated", "--out", "@out", "@in/a.jpg", "@in/b.jpg"},
                    "@out/b_dated.jpg",
                    "--overwrite"},
        RefusalCase{"SuffixedNameIsAPhoto",
                    {"in/a_dated.jpg"},
                    {},
                    {},
                    "",
                    {"--suffix=_dated", "--out", "@in", "@in/a_dated.jpg", "@in/a.jpg"},
                    "@in/a_dated.jpg",
                    "--in-place"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(StampCliTest, InPlaceOverwriteAndSuffixWriteWhatTheyAllow) {
    const std::string a = Photo("in/a.jpg");
    const std::string b = Photo("in/b.jpg", DatedPhoto("2012:12:12 12:12:12"));
    const std::string ini = Ini("date.ini");
    // Read before any run, as the last step of this test replaces both files.
    const Bytes originalA = ReadFile(a), originalB = ReadFile(b);
    // The expected results, made in separate folders while the photos are still the originals. The
    // later steps must give these same bytes, whichever way the output is named or placed.
    const Bytes stampedA = StampedBytes(a, ini), stampedB = StampedBytes(b, ini);

    // Beside the originals, in their own folder: the originals stay.
    const RunResult suffixed = Run(
        {"stamp", "--settings", ini, "--suffix", "_dated", "--out", ".", "a.jpg", "b.jpg"}, "", Path("in"));
    EXPECT_EQ(suffixed.exitCode, 0) << suffixed.err;
    // The folder is shown as it was given, "." with a slash added, and not as a full path.
    EXPECT_EQ(suffixed.err, "stampora-cli stamp: 2 stamped, 0 failed; output folder ./\n");
    EXPECT_TRUE(ReadFile(Path("in/a_dated.jpg")) == stampedA);
    EXPECT_TRUE(ReadFile(Path("in/b_dated.jpg")) == stampedB);
    // The last step stamps these files again, so it depends on their being unchanged here. A photo
    // already stamped would get a second date.
    EXPECT_TRUE(ReadFile(a) == originalA && ReadFile(b) == originalB);

    // The same again finds last time's outputs: they are no photos of this run.
    const RunResult again =
        Run({"stamp", "--settings", ini, "--suffix", "_dated", "--out", Path("in"), a, b});
    // a_dated.jpg exists but is not among the photos given, so it counts as another file: the
    // refusal offers --overwrite and not --in-place.
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(Contains(again.err, Path("in/a_dated.jpg") + " exists already")) << again.err;
    EXPECT_TRUE(Contains(again.err, "--overwrite")) << again.err;

    // Last year's file in the output folder is replaced when told.
    const std::string old = Photo("out/a.jpg", DatedPhoto("2001:01:01 01:01:01"));
    // No --out is given, so the photo goes to the OutDir of the settings, where the older a.jpg
    // lies.
    const RunResult overwritten = Run({"stamp", "--settings", ini, "--overwrite", a});
    EXPECT_EQ(overwritten.exitCode, 0) << overwritten.err;
    EXPECT_TRUE(ReadFile(old) == stampedA);

    // In place: the photos themselves become the stamped ones.
    const RunResult inPlace =
        Run({"stamp", "--settings", ini, "--in-place", "--out", "./", "b.jpg", "a.jpg"}, "", Path("in"));
    // The program runs inside the photos' folder, with "./" as output folder. Both conditions of
    // in-place work are met: the output is the photo itself, and --in-place allows it.
    EXPECT_EQ(inPlace.exitCode, 0) << inPlace.err;
    // Equal to the copy stamped elsewhere, so the photo was read completely before its file was
    // replaced, and stamped once.
    EXPECT_TRUE(ReadFile(a) == stampedA);
    EXPECT_TRUE(ReadFile(b) == stampedB);
}

// ---- Photos without a date -------------------------------------------------------------------

struct UndatedCase {
    // The two flags are separate because -q hides the line about the photo while the summary still
    // counts it.
    const char* name;
    std::vector<std::string> args;
    bool warned;   // the line for the undated photo
    bool counted;  // "(1 without a date)" in the summary
};

void PrintTo(const UndatedCase& c, std::ostream* os) { *os << c.name; }

class UndatedTest : public StampCliTest, public ::testing::WithParamInterface<UndatedCase> {};

// Two photos, one with a date and one without, go through the same options. The dated one must
// never be mentioned, and both must be written, whatever the case.
TEST_P(UndatedTest, IsStampedAndToldAboutOnlyWhenADateWasWanted) {
    const UndatedCase& c = GetParam();
    const std::string dated = Photo("in/a.jpg");
    const std::string undated = Photo("in/b.jpg", WithoutExif(DatedPhoto()));
    std::vector<std::string> args = {"stamp", "--settings", Ini("date.ini")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {dated, undated});

    const RunResult run = Run(args);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string warning = undated + ": no shooting date; written without a date\n";
    // The full text is compared, so a missing warning is noticed as well as an extra one. The
    // count in brackets must be absent, not "0 without a date", when there is nothing to report.
    EXPECT_EQ(run.err,
              (c.warned ? warning : "") +
                  Summary(c.counted ? "2 stamped (1 without a date), 0 failed" : "2 stamped, 0 failed",
                          Path("out")));
    EXPECT_EQ(Names(FolderFiles(Path("out"))), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// With --no-time a date is still wanted, so the photo is reported. With neither date nor time
// wanted, or with a date from --fixed-date or the file's time, nothing is missing and the run says
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Dates, UndatedTest,
    ::testing::Values(UndatedCase{"DateWanted", {}, true, true},
                      UndatedCase{"DateAloneWanted", {"--no-time"}, true, true},
                      UndatedCase{"Quiet", {"-q"}, false, true},
                      UndatedCase{"NoDateNoTime", {"--no-date", "--no-time"}, false, false},
                      UndatedCase{"FixedDate", {"--fixed-date", "01.02.2003"}, false, false},
                      UndatedCase{"FallbackFindsOne", {"--date-fallback", "mtime"}, false, false}),
    [](const ::testing::TestParamInfo<UndatedCase>& info) { return std::string(info.param.name); });

TEST_F(StampCliTest, QuietPrintsOnlyFailuresAndTheSummary) {
    const std::string a = Photo("in/a.jpg");
    const std::string same = Photo("in/d.jpg");
    const std::string undated = Photo("in/b.jpg", WithoutExif(DatedPhoto()));
    const std::string bad = Path("in/c.jpg");
    // The file has a photo's name but does not start with a JPEG's FF D8, so it passes the
    // selection and fails when it is read.
    WriteFile(bad, {'B', 'M'});

    const RunResult run =
        Run({"stamp", "--quiet", "-j", "2", "--settings", Ini("date.ini"), a, same, undated, bad});

    // 1 tells that the run went through but at least one photo failed. The undated photo alone
    // would not change the exit code.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // The failure is printed in spite of --quiet; the undated photo shows up just as a number in
    // the summary. With one line before the summary the text is the same in whatever order the two
    // workers finish.
    EXPECT_EQ(run.err, bad + ": JPEG error #53: not a JPEG file\n" +
                           Summary("3 stamped (1 without a date), 1 failed", Path("out")));
}

// ---- Photo lists ------------------------------------------------------------------------------

TEST_F(StampCliTest, FilesFromTakesNulSeparatedNamesWithBlanksAndLineBreaks) {
    // The names hold blanks, a tab, and a line break, which would split the name in a list read by
    // lines. NUL cannot occur in a path, so it is the one separator that suits them all.
    const std::vector<std::string> photos = {Photo("in/with blank.jpg"), Photo("in/two\nlines.jpg"),
                                             Photo("in/ lead and tail .jpeg"), Photo("in/tab\there.jpg")};
    std::string list;
    // The separators are added as characters. As a string literal "\0" would add nothing, since it
    // ends at its first byte. The second NUL after each name leaves an empty name between two
    // photos.
    for (const std::string& photo : photos) list += photo + '\0' + '\0';  // empty names are left out
    // Both NULs after the last name are removed, so the list ends directly with the last letter of
    // a path.
    list.pop_back();                                                      // the last NUL may be missing
    list.pop_back();
    WriteFile(Path("list0"), Bytes(list.begin(), list.end()));
    const std::string ini = Ini("date.ini");

    const RunResult run = Run({"stamp", "--settings", ini, "--files-from", Path("list0"), "-0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, Summary("4 stamped, 0 failed", Path("out")));
    // The blank at the start and the one before the extension are kept, so names are not trimmed.
    // In the sorted list the name starting with a blank comes first.
    EXPECT_EQ(Names(FolderFiles(Path("out"))),
              (std::vector<std::string>{" lead and tail .jpeg", "tab\there.jpg", "two\nlines.jpg",
                                        "with blank.jpg"}));

    // From standard input, after a PATH argument; the dry run shows the order.
    const std::string first = Photo("other/first.jpg");
    const RunResult dry = Run({"stamp", "--dry-run", "--null", "--settings", ini, "--out", Path("out2"),
                               "--files-from", "-", first},
                              Path("list0"));
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    // A line of the dry run has four fields, parted by tabs: photo, date text, output path and the
    // source of the date.
    std::string expected = first + "\t06.05.2004 07:08\t" + Path("out2/first.jpg") + "\texif\n";
    for (const std::string& photo : photos) {
        std::string escaped;
        // Line breaks and tabs in a name are expected as \x0A and \x09. Written as they are, they
        // would break the format, where a tab parts the fields and a line break ends the entry.
        // Blanks stay.
        for (const char c : photo)
            escaped += c == '\n' ? std::string("\\x0A") : c == '\t' ? "\\x09" : std::string(1, c);
        // Cuts "in/" and all before it from the escaped path to get the file name. The length of
        // the unescaped prefix fits because the test's folder has no tab or line break in its
        // path.
        expected += escaped + "\t06.05.2004 07:08\t" + Path("out2/") + escaped.substr(Path("in/").size()) +
                    "\texif\n";
    }
    EXPECT_EQ(dry.out, expected);
}

TEST_F(StampCliTest, FilesFromTakesLinesAndFoldersAndRefusesAnUnreadableList) {
    Photo("in/a.jpg");
    Photo("in/B.JPEG");
    const std::string c = Photo("other/c.jpg");
    // The list starts with a blank line, has one in the middle, and ends without a line break. The
    // folder in it is searched for photos just like a folder given as an argument.
    const std::string text = "\n" + Path("in") + "\n\n" + c;  // blank lines are left out
    WriteFile(Path("list"), Bytes(text.begin(), text.end()));
    const std::string ini = Ini("date.ini");

    const RunResult run = Run({"stamp", "--settings", ini, "--files-from=" + Path("list")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Names(FolderFiles(Path("out"))), (std::vector<std::string>{"B.JPEG", "a.jpg", "c.jpg"}));

    // One list does not exist, the other is a folder, which can be opened on some systems but not
    // read as a list. Both must stop the run before the output folder is made.
    for (const std::string& list : {Path("missing-list"), Path("in")}) {
        const RunResult bad = Run({"stamp", "--settings", ini, "--out", Path("never"), "--files-from", list});
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_TRUE(Contains(bad.err, "stampora-cli stamp: cannot read the list '" + list + "'")) << bad.err;
        EXPECT_FALSE(fs::exists(Path("never")));
    }
}

// ---- Failures ---------------------------------------------------------------------------------

TEST_F(StampCliTest, FailingPhotosAreReportedAndTheOthersGoOn) {
    const std::string good1 = Photo("in/a.jpg");
    const std::string notJpeg = Path("in/bad.jpg");
    WriteFile(notJpeg, {'B', 'M', 0x3e, 0, 0, 0, 0, 0, 0, 0});
    const std::string missing = Path("in/missing.jpg");
    // Month 13 is not a date, so this photo fails. That differs from a photo without any date,
    // which is stamped and merely counted.
    const std::string badDate = Photo("in/baddate.jpg", DatedPhoto("2021:13:45 10:00:00"));
    const std::string good2 = Photo("in/z.jpg");

    // The bad photos stand between the two good ones, so the last photo is stamped only if the run
    // goes on after three failures.
    const RunResult run =
        Run({"stamp", "-j", "2", "--settings", Ini("date.ini"), good1, notJpeg, missing, badDate, good2});

    EXPECT_EQ(run.exitCode, 1);
    // The messages are looked up one by one, because with two workers their order is not fixed.
    EXPECT_TRUE(Contains(run.err, notJpeg + ": JPEG error #53: not a JPEG file\n")) << run.err;
    EXPECT_TRUE(
        Contains(run.err, missing + ": Cannot open file \"" + missing + "\". No such file or directory\n"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, badDate + ": '2021:13:45 10:00:00' is not a valid date and time\n"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "stampora-cli stamp: 2 stamped, 3 failed; output folder " + Path("out/\n")))
        << run.err;
    // A photo that failed must not leave an output, neither an empty file nor a part of one.
    EXPECT_EQ(Names(FolderFiles(Path("out"))), (std::vector<std::string>{"a.jpg", "z.jpg"}));
}

// An EXIF block that cannot be carried over is left out with a warning; the photo is written.
// --no-keep-exif overrides KeepExif=1.
// The reason after a JPEG error's number is in the settings' Language, else the messages' locale, else
// English.
TEST_F(StampCliTest, AJpegErrorsReasonFollowsTheLanguageSettingThenTheLocale) {
    const std::string notJpeg = Path("bad.jpg");
    WriteFile(notJpeg, {'B', 'M', 0x3e, 0, 0, 0, 0, 0, 0, 0});
    // Cut after its first bytes: the file ends before the picture does.
    const std::string cut = Path("cut.jpg");
    // The first 20 bytes of a real photo still start like a JPEG file. The error is therefore #51,
    // for the early end, and not #53 as for the file above, which gives the test two different
    // reasons to look for.
    std::vector<std::uint8_t> start = MakePhoto(DatedPhoto());
    start.resize(20);
    WriteFile(cut, start);
    struct Given {
        const char* setting;
        const char* lang;
    };
    struct Reasons {
        const char* notJpeg;
        const char* cut;
    };
    const Reasons english{"not a JPEG file", "the file ends before the picture does"};
    const Reasons russian{"это не файл JPEG", "файл обрывается раньше, чем снимок"};
    // An empty setting leaves the choice to the locale, and a setting beats it in both directions:
    // "en" under a Russian locale and "ru" under C.UTF-8. German and an empty LANG are expected to
    // give English.
    const std::vector<std::pair<Given, Reasons>> cases = {
        {{"", "ru_RU.UTF-8"}, russian},   {{"", "C"}, english},
        {{"", "de_DE.UTF-8"}, english},   {{"", ""}, english},
        {{"en", "ru_RU.UTF-8"}, english}, {{"ru", "C.UTF-8"}, russian},
    };
    // Copied into a string at once, since the pointer from getenv may become invalid when setenv
    // changes the variable. A LANG that is not set is remembered as empty.
    const std::string before = std::getenv("LANG") ? std::getenv("LANG") : "";
    for (const auto& [given, expected] : cases) {
        // LC_ALL and LC_MESSAGES take precedence over LANG for messages, so values from the
        // surrounding shell would hide the one under test. The program inherits the environment of
        // this process.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", given.lang, 1);
        const RunResult run =
            Run({"stamp", "--settings", Ini("lang.ini", {{"Language", given.setting}}), notJpeg, cut});
        EXPECT_TRUE(Contains(run.err, notJpeg + ": JPEG error #53: " + expected.notJpeg + "\n"))
            << given.setting << " " << given.lang << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, cut + ": JPEG error #51: " + expected.cut + "\n"))
            << given.setting << " " << given.lang << ": " << run.err;
    }
    // The tests of this program share one process, and with it the environment. Without this step
    // the last language tried would carry over to the runs that follow.
    setenv("LANG", before.c_str(), 1);
}

TEST_F(StampCliTest, KeepExifWarnsAboutABlockItLeavesOut) {
    // The block below is little-endian, as "II" says: 0x69, 0x87 is the tag 0x8769. Offsets count
    // from "II", not from "Exif", so the 8 in the entry's value leads back to the directory the
    // entry is in.
    stampora::testing::JpegEncoding encoding;
    // IFD0 at offset 8 with one entry, the EXIF IFD pointer, pointing at IFD0 itself.
    encoding.app1 = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                     0x69, 0x87, 4,   0,   1, 0, 0,   0,   8,  0, 0, 0, 0, 0, 0, 0};
    const std::string looping = Path("in/loop.jpg");
    fs::create_directories(Path("in"));
    // A row of 32 pixels with three components takes 96 bytes, which is the range filled with one
    // value. The picture itself does not matter here, just the block attached to it.
    WriteFile(looping,
              stampora::testing::EncodeJpeg(
                  32, 32, 3, [](int, std::uint8_t* row) { std::fill(row, row + 96, 150); }, encoding));
    // The fixed date means that the photo's date does not have to come from the looping block.
    // What is left to test is how the block is carried over.
    const std::string ini =
        Ini("keep.ini", {{"KeepExif", "1"}, {"useOtherDate", "1"}, {"OtherDate", "01.01.2020"}});

    const RunResult run = Run({"stamp", "--settings", ini, looping});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Contains(run.err, looping + ": warning: EXIF block left out: its IFDs form a loop\n"))
        << run.err;
    EXPECT_TRUE(Contains(run.err,
                         "stampora-cli stamp: 1 stamped (1 with metadata left out), 0 failed; "
                         "output folder "))
        << run.err;
    // Quiet runs say it too: the photo's data is at stake.
    const RunResult quiet = Run({"stamp", "-q", "--overwrite", "--settings", ini, looping});
    EXPECT_TRUE(Contains(quiet.err, looping + ": warning: EXIF block left out: its IFDs form a loop\n"))
        << quiet.err;
    // The file is now the one from the quiet run, which replaced the first output through
    // --overwrite.
    const Bytes kept = ReadFile(Path("out/loop.jpg"));

    const Bytes dropped = StampedBytes(looping, ini, {"--no-keep-exif"});
    EXPECT_TRUE(kept == dropped) << "a block left out leaves the output as without KeepExif";
    const Bytes withExif = StampedBytes(Photo("in/dated.jpg"), ini);
    // The counterpart with a sound EXIF block: here the option must make a difference. Without
    // this check the equality above would also hold if KeepExif had no effect.
    EXPECT_FALSE(withExif == StampedBytes(Path("in/dated.jpg"), ini, {"--no-keep-exif"}));
}

// A photo that cannot be stamped losslessly is encoded anew, named with the reason; the others
// are not named. --no-lossless overrides Lossless=1.
TEST_F(StampCliTest, LosslessNamesThePhotosItEncodedAnew) {
    // The components are stored as RGB, a form the lossless way does not take. The photo is
    // otherwise an ordinary dated one, so the colour space is the one reason for encoding it anew.
    stampora::testing::JpegEncoding rgb;
    rgb.rgbColorSpace = true;
    fs::create_directories(Path("in"));
    const std::string stored = Path("in/rgb.jpg");
    WriteFile(stored, stampora::testing::MakePhoto(DatedPhoto(), rgb));
    const std::string plain = Photo("in/plain.jpg");
    const std::string ini = Ini("lossless.ini", {{"Lossless", "1"}});

    const RunResult run = Run({"stamp", "--settings", ini, stored, plain});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Contains(run.err, stored +
                                      ": warning: encoded anew, not losslessly: its colour space is neither "
                                      "gray nor YCbCr\n"))
        << run.err;
    // The path with its colon is how a line about a photo begins. Its absence shows that the photo
    // stamped losslessly is not reported at all.
    EXPECT_FALSE(Contains(run.err, plain + ":")) << run.err;
    EXPECT_TRUE(Contains(run.err, "stampora-cli stamp: 2 stamped (1 encoded anew), 0 failed; output folder "))
        << run.err;
    // The fallback must give just what a run without the lossless setting gives. The line after it
    // shows the opposite for the plain photo, so the setting did take effect there.
    EXPECT_TRUE(ReadFile(Path("out/rgb.jpg")) == StampedBytes(stored, ini, {"--no-lossless"}));
    EXPECT_FALSE(ReadFile(Path("out/plain.jpg")) == StampedBytes(plain, ini, {"--no-lossless"}));
}

// ---- Workers ----------------------------------------------------------------------------------

TEST_F(StampCliTest, SameBytesWithOneOrTwoJobs) {
    // The list mixes orientations, gray, progressive, undated and differently sized photos, so a
    // worker gets a different kind with nearly each one. Data left over from the photo before
    // would then show in the output. At three bytes a pixel big1.jpg takes 2048*1408*3 = 8650752
    // bytes and big2.jpg 2400*1600*3 = 11520000.
    std::vector<std::string> photos = {
        Photo("in/p1.jpg", Spec(320, 240, "2001:01:01 01:01:01", 6)),
        Photo("in/p2.jpg", Gray(Spec(300, 200, "2002:02:02 02:02:02"))),
        Photo("in/p3.jpg", Progressive(Spec(640, 480, "2003:03:03 03:03:03"))),
        Photo("in/p4.jpg", WithoutExif(Spec(320, 240))),
        Photo("in/p5.jpg", Spec(256, 256, "2005:05:05 05:05:05", 3)),
        Photo("in/p6.jpg", Spec(480, 320, "2006:06:06 06:06:06", 8)),
        // Rasters of several megabytes go through the raster store, which reuses them.
        Photo("in/big1.jpg", Spec(2048, 1408, "2007:07:07 07:07:07", 6)),
        Photo("in/big2.jpg", Spec(2400, 1600, "2008:08:08 08:08:08")),
    };
    // A failing photo is part of the list, so the two runs must also agree after an error, and
    // both end with exit code 1.
    const std::string bad = Path("in/bad.jpg");
    WriteFile(bad, {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
    photos.push_back(bad);
    const std::string ini = Ini("date.ini", {{"DatePos", "lefttop"}});

    // Index 0 holds the outputs of one job, index 1 those of two.
    std::map<std::string, Bytes> outputs[2];
    for (const int jobs : {1, 2}) {
        const std::string out = Path("out" + std::to_string(jobs));
        std::vector<std::string> args = {"stamp", "-j", std::to_string(jobs), "--settings", ini,
                                         "--out", out};
        args.insert(args.end(), photos.begin(), photos.end());
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // The counts are the same in both runs: eight good photos, of which p4.jpg has no date,
        // and the bad one.
        EXPECT_TRUE(Contains(
            run.err,
            "stampora-cli stamp: 8 stamped (1 without a date), 1 failed; output folder " + out + "/\n"))
            << run.err;
        outputs[jobs - 1] = FolderFiles(out);
    }

    EXPECT_EQ(Names(outputs[0]), (std::vector<std::string>{"big1.jpg", "big2.jpg", "p1.jpg", "p2.jpg",
                                                           "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"}));
    // Goes by the names of the first run. A file absent from the second gives an empty entry in
    // its map, which differs from any real output.
    for (const auto& [name, bytes] : outputs[0])
        EXPECT_TRUE(bytes == outputs[1][name]) << name << " differs with -j 2";
}

// ---- Dry run and progress ---------------------------------------------------------------------

TEST_F(StampCliTest, DryRunPrintsDateTextAndTargetInListOrderAndWritesNothing) {
    const std::string a = Photo("in/a.jpg");
    const std::string noExif = Photo("in/b.jpg", WithoutExif(DatedPhoto()));
    const std::string bad = Path("in/c.jpg");
    WriteFile(bad, {'B', 'M'});
    const std::string d = Photo("in/d.jpg", DatedPhoto("1999:12:31 23:59:00"));
    const std::string ini = Ini("date.ini");
    const std::string out = Path("out");

    // Two workers may finish in any order, yet the lines are compared in the order of the
    // arguments. The dry run therefore has to put them back in order before printing.
    const RunResult run = Run({"stamp", "--dry-run", "-j", "2", "--settings", ini, a, noExif, bad, d});
    EXPECT_EQ(run.exitCode, 1);
    // The failed photo has no line here; it is reported on standard error. The photo without a
    // date has an empty second field, so the line still has its four fields.
    EXPECT_EQ(run.out, a + "\t06.05.2004 07:08\t" + out + "/a.jpg\texif\n" +  //
                           noExif + "\t\t" + out + "/b.jpg\tnone\n" +         //
                           d + "\t31.12.1999 23:59\t" + out + "/d.jpg\texif\n");
    // The dry run starts by saying which settings file it uses. Position 0 makes sure that this
    // comes before the messages about photos.
    EXPECT_EQ(run.err.rfind("stampora-cli stamp: settings from " + ini + "\n", 0), 0u) << run.err;
    EXPECT_TRUE(Contains(run.err, bad + ": JPEG error #53: not a JPEG file\n")) << run.err;
    EXPECT_TRUE(
        Contains(run.err, "stampora-cli stamp: 3 to stamp (dry run), 1 failed; output folder " + out + "/\n"))
        << run.err;
    // Not even the empty output folder may be made by a dry run.
    EXPECT_FALSE(fs::exists(out));

    const RunResult fixed =
        Run({"stamp", "--dry-run", "--fixed-date", "01.02.2003", "--no-time", "--settings", ini, a, noExif});
    EXPECT_EQ(fixed.exitCode, 0);
    // The text ends in a blank because date and time are joined by one, which stays when the time
    // is left out. A fixed date also serves the photo without EXIF, so both lines name "fixed".
    EXPECT_EQ(fixed.out, a + "\t01.02.2003 \t" + out + "/a.jpg\tfixed\n" + noExif + "\t01.02.2003 \t" + out +
                             "/b.jpg\tfixed\n");
    EXPECT_FALSE(fs::exists(out));
}

// The last column tells where each date comes from; the option and the setting choose alike.
TEST_F(StampCliTest, DryRunNamesTheSourceOfEachDate) {
    const std::string dated = Photo("in/dated.jpg");
    // A date of zeros is EXIF's way of saying that none was set, so the photo counts as undated
    // and not as failed. The spec below does the same with blanks.
    const std::string unset = Photo("in/unset.jpg", DatedPhoto("0000:00:00 00:00:00"));
    PhotoSpec scanned = DatedPhoto("    :  :     :  :  ");
    // The photo has no usable shooting date but a digitized one. The expectations below take it
    // only when a fallback is chosen; without one the photo stays undated.
    scanned.dateTimeDigitized = "2001:02:03 04:05:06";
    const std::string scan = Photo("in/scan.jpg", scanned);
    // This name holds a day and a time, the next just a day. The second therefore gives
    // "05.01.2023 " with nothing after the blank.
    const std::string named = Photo("in/IMG_20230105_142233.jpg", WithoutExif(DatedPhoto()));
    const std::string dayAlone = Photo("in/IMG-20230105-WA0001.jpg", WithoutExif(DatedPhoto()));
    const std::string plain = Photo("in/plain.jpg", WithoutExif(DatedPhoto()));
    // Both modified at 8 July 2021, 09:10:11 local time.
    for (const std::string& path : {unset, plain}) SetModifiedLocal(path, 2021, 7, 8, 9, 10, 11);
    const std::string out = Path("out");
    const std::string nameIni = Ini("name.ini", {{"DateFallback", "name"}});
    const std::vector<std::string> photos = {dated, unset, scan, named, dayAlone, plain};
    // Runs all six photos with a given settings file and options and returns the printed lines.
    // The output folder is not created by a dry run, so the same one can be used again and again.
    const auto dryRun = [&](const std::string& ini, const std::vector<std::string>& options) {
        std::vector<std::string> args = {"stamp", "--dry-run", "--settings", ini};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), photos.begin(), photos.end());
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    };
    // Builds an expected line from photo, date text and source. The output path follows from the
    // photo's file name, as all outputs go straight into one folder.
    const auto line = [&](const std::string& photo, const std::string& text, const std::string& source) {
        return photo + "\t" + text + "\t" + out + "/" + fs::path(photo).filename().string() + "\t" + source +
               "\n";
    };

    const std::string none = line(dated, "06.05.2004 07:08", "exif") + line(unset, "", "none") +
                             line(scan, "", "none") + line(named, "", "none") + line(dayAlone, "", "none") +
                             line(plain, "", "none");
    EXPECT_EQ(dryRun(Ini("date.ini"), {}), none);
    // The settings ask for the date from the name and the option takes that back, so the result
    // equals a run without any fallback.
    EXPECT_EQ(dryRun(nameIni, {"--date-fallback", "none"}), none);

    // With "name" the digitized date comes in for scan.jpg, still reported as "exif", and the
    // names for the two IMG photos. unset.jpg and plain.jpg have no date in their names and stay
    // without one.
    const std::string byName = line(dated, "06.05.2004 07:08", "exif") + line(unset, "", "none") +
                               line(scan, "03.02.2001 04:05", "exif") +
                               line(named, "05.01.2023 14:22", "name") +
                               line(dayAlone, "05.01.2023 ", "name") + line(plain, "", "none");
    EXPECT_EQ(dryRun(Ini("date.ini"), {"--date-fallback=name"}), byName);
    EXPECT_EQ(dryRun(nameIni, {}), byName);

    // "mtime" adds a step at the end and does not replace the others: scan.jpg and the IMG photos
    // keep the dates they had with "name". Only the two photos that were still undated get the
    // time of their file, shown without its seconds.
    EXPECT_EQ(dryRun(nameIni, {"--date-fallback", "mtime"}),
              line(dated, "06.05.2004 07:08", "exif") + line(unset, "08.07.2021 09:10", "mtime") +
                  line(scan, "03.02.2001 04:05", "exif") + line(named, "05.01.2023 14:22", "name") +
                  line(dayAlone, "05.01.2023 ", "name") + line(plain, "08.07.2021 09:10", "mtime"));

    // No date wanted: none, whatever the fallback.
    EXPECT_EQ(dryRun(Ini("date.ini"), {"--date-fallback", "mtime", "--no-date", "--no-time"}),
              line(dated, "", "none") + line(unset, "", "none") + line(scan, "", "none") +
                  line(named, "", "none") + line(dayAlone, "", "none") + line(plain, "", "none"));
}

// ---- Time shift, XMP and sidecar dates -----------------------------------------------------------

bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

// Runs exiftool with `args` (each quoted) and returns what it printed.
std::string Exiftool(const std::vector<std::string>& args) {
    // Quoting each argument keeps blanks, plus signs and colons in a value from being changed or
    // split by the shell.
    std::string command = "exiftool";
    for (const std::string& arg : args) command += " " + Quoted(arg);
    std::string out;
    // Error output is merged into the result, so a caller can compare it with an empty string to
    // learn that exiftool had nothing to complain about. If the command cannot be started the
    // result is empty too.
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// exiftool's tags of a file, "Group:Tag" (-G1) to the value as stored (-n).
std::map<std::string, std::string> ExiftoolTags(const std::string& path) {
    std::map<std::string, std::string> tags;
    std::istringstream lines(Exiftool({"-a", "-G1", "-s", "-n", path}));
    // Fits lines such as "[IFD0]  ModifyDate  : 2023:01:02 11:30:00". The value takes the rest of
    // the line, colons included. Lines of another form, such as messages, are passed over.
    const std::regex line(R"(^\[([^\]]+)\]\s+(\S+)\s+: (.*)$)");
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        // If a tag appears twice in the same group, the later line replaces the earlier one.
        if (std::regex_match(text, m, line))
            tags[m[1].str() + ":" + m[2].str()] = m[3].str();
    }
    return tags;
}

// The dry run's date text and source of each photo, by the other options.
class ShiftAndXmpTest : public StampCliTest {
protected:
    void SetUp() override {
        // The base set-up comes first, so that folder_ is set even when the test is skipped:
        // TearDown still runs then and removes the folder.
        StampCliTest::SetUp();
        if (!HaveExiftool())
            GTEST_SKIP() << "exiftool is not installed";
    }

    // A line of the dry run: path, text, output, source.
    std::map<std::string, std::pair<std::string, std::string>> DryRun(
        const std::vector<std::string>& photos, const std::vector<std::string>& options) {
        // The time is shown with seconds here, unlike in the base settings, so that a sidecar or a
        // shift can be checked to the second.
        std::vector<std::string> args = {"stamp", "--dry-run", "--settings",
                                         Ini("date.ini", {{"TimeFormat", "hh:nn:ss"}})};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), photos.begin(), photos.end());
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::map<std::string, std::pair<std::string, std::string>> lines;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            // Splitting at tabs keeps an empty field between two of them, so an undated photo
            // still gives four fields with an empty date text.
            for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
            // Lines with another number of fields are left out. A photo lost that way gives an
            // empty pair when looked up, and the comparison fails. The key is the bare file name,
            // so photos of one call need different names.
            if (fields.size() == 4)
                lines[fs::path(fields[0]).filename().string()] = {fields[1], fields[3]};
        }
        return lines;
    }
};

TEST_F(ShiftAndXmpTest, DryRunTakesXmpAndSidecarDatesAndTheShift) {
    // XMP only, as exiftool writes it: a date with its time and zone, and a day alone.
    const std::string xmpOnly = Photo("in/xmp.jpg", WithoutExif(DatedPhoto()));
    // The zone is part of the stored value, but the expected text is the local time as written:
    // 23:30:00, not converted.
    Exiftool({"-q", "-overwrite_original", "-XMP-exif:DateTimeOriginal=2022:12:31 23:30:00+03:00", xmpOnly});
    const std::string dayOnly = Photo("in/day.jpg", WithoutExif(DatedPhoto()));
    Exiftool({"-q", "-overwrite_original", "-XMP-photoshop:DateCreated=2024:02:29", dayOnly});
    // A sidecar by the photo's whole name correcting the camera, and one of the stem beside it.
    const std::string corrected = Photo("in/IMG_0001.JPG", DatedPhoto("2004:05:06 07:08:09"));
    // The two sidecars hold different dates, so the result tells which one was used. The expected
    // 09:08:09 comes from the one with the photo's whole name, IMG_0001.JPG.xmp.
    Exiftool({"-q", "-XMP-exif:DateTimeOriginal=2004:05:06 09:08:09", "-o", Path("in/IMG_0001.JPG.xmp")});
    Exiftool({"-q", "-XMP-exif:DateTimeOriginal=1999:01:01 00:00:00", "-o", Path("in/IMG_0001.xmp")});
    // The stem's sidecar repeating the camera's date.
    const std::string repeated = Photo("in/IMG_0002.JPG", DatedPhoto("2004:05:06 07:08:09"));
    // Says the same as the photo's EXIF date. Unshifted that makes no difference to the text, but
    // it matters below: such a sidecar is treated as the camera's date and not as a correction.
    Exiftool({"-q", "-XMP-xmp:CreateDate=2004:05:06 07:08:09", "-o", Path("in/IMG_0002.xmp")});
    const std::string exif = Photo("in/exif.jpg", DatedPhoto("2024:03:01 00:30:00"));
    const std::vector<std::string> photos = {xmpOnly, dayOnly, corrected, repeated, exif};

    using Line = std::pair<std::string, std::string>;
    auto lines = DryRun(photos, {});
    EXPECT_EQ(lines["xmp.jpg"], Line("31.12.2022 23:30:00", "xmp"));
    EXPECT_EQ(lines["day.jpg"], Line("29.02.2024 ", "xmp"));
    EXPECT_EQ(lines["IMG_0001.JPG"], Line("06.05.2004 09:08:09", "sidecar"));
    EXPECT_EQ(lines["IMG_0002.JPG"], Line("06.05.2004 07:08:09", "sidecar"));
    EXPECT_EQ(lines["exif.jpg"], Line("01.03.2024 00:30:00", "exif"));

    // Shifted: every camera date; the sidecar's correction stays.
    lines = DryRun(photos, {"--time-shift", "+1:30"});
    // 23:30:00 plus 1:30 is 01:00:00 on the next day, which here also turns the month and the
    // year.
    EXPECT_EQ(lines["xmp.jpg"], Line("01.01.2023 01:00:00", "xmp"));
    // A date without a time does not move by hours and minutes; only whole days, months or years
    // of the shift can change it.
    EXPECT_EQ(lines["day.jpg"], Line("29.02.2024 ", "xmp"));
    // The sidecar differs from the EXIF date, so it is taken as corrected already and not shifted
    // again. The next one repeats the EXIF date and moves with it, from 07:08:09 to 08:38:09.
    EXPECT_EQ(lines["IMG_0001.JPG"], Line("06.05.2004 09:08:09", "sidecar"));
    EXPECT_EQ(lines["IMG_0002.JPG"], Line("06.05.2004 08:38:09", "sidecar"));
    EXPECT_EQ(lines["exif.jpg"], Line("01.03.2024 02:00:00", "exif"));
    lines = DryRun(photos, {"--time-shift=-1y"});
    // 29 February does not exist in 2023, so the year shift ends on the last day of the month, the
    // 28th, and does not run over into March.
    EXPECT_EQ(lines["day.jpg"], Line("28.02.2023 ", "xmp"));
    EXPECT_EQ(lines["exif.jpg"], Line("01.03.2023 00:30:00", "exif"));
    // A fixed date never moves.
    lines = DryRun(photos, {"--time-shift", "+1d", "--fixed-date", "01.02.2003", "--no-time"});
    for (const char* name : {"xmp.jpg", "IMG_0001.JPG", "exif.jpg"})
        EXPECT_EQ(lines[name], Line("01.02.2003 ", "fixed")) << name;

    // The setting does the same; a bad one stops the run before any photo.
    const std::string shifted = Ini("shifted.ini", {{"TimeShift", "-1d 0:30"}, {"OutDir", Path("out")}});
    RunResult run = Run({"stamp", "--dry-run", "--settings", shifted, exif});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "\t29.02.2024 00:00\t")) << run.out;  // back over the leap day
    run = Run({"stamp", "--settings", Ini("bad.ini", {{"TimeShift", "soon"}}), exif});
    // A setting that cannot be read is treated like a bad option: exit code 2, and a message that
    // names both the key and the settings file. This run is no dry run, so the absent output
    // folder shows that nothing was stamped.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, "the setting TimeShift of '" + Path("bad.ini") + "' needs a time shift"))
        << run.err;
    EXPECT_FALSE(fs::exists(Path("out")));
    // The option overrides the bad setting.
    run = Run({"stamp", "--dry-run", "--time-shift", "0", "--settings", Path("bad.ini"), exif});
    // A shift of 0 is valid and stands in for the setting, so the unreadable value in bad.ini no
    // longer stops the run.
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// With EXIF kept, the stamped photo's camera dates move by the shift, EXIF and XMP alike (the
// zone kept); GPS and IPTC dates and every other tag stay; the original is untouched.
TEST_F(ShiftAndXmpTest, KeptExifAndXmpDatesAreShifted) {
    PhotoSpec spec = DatedPhoto("2022:12:31 23:30:00");
    // One second later than the shooting date, so that the two dates cannot be mistaken for each
    // other in the output.
    spec.dateTimeDigitized = "2022:12:31 23:30:01";
    spec.dateTime = "2023:01:02 10:00:00";
    spec.width = 640;
    spec.height = 480;
    const std::string photo = Photo("in/photo.jpg", spec);
    // The dates are written in different precision on purpose: with a zone, with a fraction of a
    // second, without seconds, and as a day alone. The shift has to keep the form of each.
    const std::string made = Exiftool(
        {"-q", "-overwrite_original", "-XMP-exif:DateTimeOriginal=2022:12:31 23:30:00+03:00",
         "-XMP-exif:DateTimeDigitized=2022:12:31 23:30:01.25", "-XMP-xmp:CreateDate=2022:12:31 23:30:00",
         "-XMP-xmp:ModifyDate=2023:01:02 10:00", "-XMP-photoshop:DateCreated=2022:12:31",
         "-GPS:GPSDateStamp=2022:12:31", "-GPS:GPSTimeStamp=20:30:00", "-IPTC:DateCreated=2022:12:31",
         "-IPTC:TimeCreated=23:30:00+03:00", photo});
    // With -q exiftool prints nothing on success. Any text means that a tag may not have been
    // written, and the checks below would then compare the wrong things.
    ASSERT_EQ(made, "");
    // Read after exiftool has changed the file, since this is the state the stamping must leave
    // alone.
    const Bytes original = ReadFile(photo);
    const std::map<std::string, std::string> before = ExiftoolTags(photo);
    ASSERT_EQ(before.at("XMP-photoshop:DateCreated"), "2022:12:31");

    // Both ways of writing the picture are tried, encoding anew and lossless, because the shifted
    // metadata must come out the same in both.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--lossless"}}) {
        const std::string out = Path(mode.empty() ? "out-anew" : "out-lossless");
        std::vector<std::string> args = {"stamp",        "--settings", Ini("date.ini"), "--keep-exif",
                                         "--time-shift", "+1:30",      "--out",         out};
        args.insert(args.end(), mode.begin(), mode.end());
        args.push_back(photo);
        const RunResult run = Run(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::map<std::string, std::string> after = ExiftoolTags(out + "/photo.jpg");
        // The dates of 31 December move to 01:00 on 1 January 2023, those of 2 January from 10:00
        // to 11:30. Zone, fraction and missing seconds stay as they were. The names on the left
        // are exiftool's, which differ from the EXIF names in two places.
        const std::map<std::string, std::string> shifted = {
            {"ExifIFD:DateTimeOriginal", "2023:01:01 01:00:00"},
            {"ExifIFD:CreateDate", "2023:01:01 01:00:01"},  // DateTimeDigitized
            {"IFD0:ModifyDate", "2023:01:02 11:30:00"},     // DateTime
            {"XMP-exif:DateTimeOriginal", "2023:01:01 01:00:00+03:00"},
            {"XMP-exif:DateTimeDigitized", "2023:01:01 01:00:01.25"},
            {"XMP-xmp:CreateDate", "2023:01:01 01:00:00"},
            {"XMP-xmp:ModifyDate", "2023:01:02 11:30"},
            {"XMP-photoshop:DateCreated", "2022:12:31"},  // a day alone: whole days only
        };
        for (const auto& [tag, value] : shifted) EXPECT_EQ(after[tag], value) << tag;
        // These dates are stored beside the camera's but are expected unchanged, so after the run
        // they show a time that no longer goes with the shifted ones.
        for (const char* kept :
             {"GPS:GPSDateStamp", "GPS:GPSTimeStamp", "IPTC:DateCreated", "IPTC:TimeCreated"})
            EXPECT_EQ(after[kept], before.at(kept)) << kept;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(ReadFile(photo), original);

    // Without a shift the dates stay as they were.
    const RunResult plain = Run({"stamp", "--settings", Ini("date.ini"), "--out", Path("out-plain"), photo});
    // The run gives no --keep-exif and the settings have no KeepExif key, yet the tags are looked
    // up with at(), which throws if one is absent. The EXIF block is thus expected to be kept by
    // default.
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::map<std::string, std::string> unshifted = ExiftoolTags(Path("out-plain/photo.jpg"));
    for (const char* tag : {"ExifIFD:DateTimeOriginal", "XMP-exif:DateTimeOriginal", "XMP-xmp:ModifyDate"})
        EXPECT_EQ(unshifted.at(tag), before.at(tag)) << tag;
}

TEST_F(StampCliTest, ProgressLineOnlyOnATerminal) {
    const std::string a = Photo("in/a.jpg"), b = Photo("in/b.jpg");
    const std::string ini = Ini("date.ini");

    const RunResult piped = Run({"stamp", "--settings", ini, a, b});
    // Standard error goes to a file here. The text has to be the summary and nothing else, so a
    // progress line or its carriage returns would make the comparison fail.
    EXPECT_EQ(piped.err, "stampora-cli stamp: 2 stamped, 0 failed; output folder " + Path("out/\n"));

    // Placed after the first half of the test, so that the piped run is checked even on a machine
    // without the tool.
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no 'script' to give a terminal";
    // script runs the command on a pseudo-terminal and copies what it shows to its own output.
    const std::string command = Quoted(STAMPORA_CLI_PATH) + " stamp --settings " + Quoted(ini) + " --out " +
                                Quoted(Path("tty-out")) + " " + Quoted(a) + " " + Quoted(b);
    const std::string screen = Path("screen.txt");
    // The inner command is quoted once more as a whole, since it passes through two shells: the
    // one started here and the one started by script. With -e script returns the exit code of the
    // command, which is checked below.
    const int status = std::system(
        ("script -qec " + Quoted(command) + " /dev/null >" + Quoted(screen) + " 2>&1 </dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = Slurp(screen);
    // After the second of two photos the bar is full, 30 marks long. The carriage return in front
    // puts each new state over the one before, so this text appears among earlier states of the
    // bar.
    EXPECT_TRUE(Contains(text, "\r[" + std::string(30, '#') + "] 2/2  ")) << text;
    EXPECT_TRUE(Contains(text, " photos/s")) << text;
    // Looked up without its line end, because a terminal turns a line break into a carriage return
    // and a line break.
    EXPECT_TRUE(Contains(text, "stampora-cli stamp: 2 stamped, 0 failed")) << text;
}

// ---- Interrupt --------------------------------------------------------------------------------

TEST_F(StampCliTest, CtrlCFinishesThePhotosInProgressAndStops) {
    // Forty large photos and a single worker make the run last long enough for the signal to
    // arrive while photos are still waiting.
    std::vector<std::string> photos;
    for (int i = 0; i < 40; ++i)
        photos.push_back(Photo("in/p" + std::to_string(i) + ".jpg", Spec(1200, 900, "2010:10:10 10:10:10")));
    const std::string out = Path("out");
    const std::string err = Path("interrupt-stderr.txt");
    // exec lets the program take the place of the shell. The child's process number is then that
    // of the program itself, so the signal reaches it directly and waitpid gives its own exit
    // status.
    std::string command =
        "exec " + Quoted(STAMPORA_CLI_PATH) + " stamp -j 1 --settings " + Quoted(Ini("date.ini"));
    for (const std::string& photo : photos) command += " " + Quoted(photo);
    command += " 2>" + Quoted(err) + " </dev/null";

    // RunCli is not used here, because it returns after the program has ended and the signal has
    // to be sent while it runs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit if the shell cannot be started. A normal exit would flush
    // buffers and run exit handlers copied from the test process. 127 is the shell's usual code
    // for a command that could not be run.
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Once the first photo is written, ask for a stop.
    int status = 0;
    bool exited = false;
    // Checks every millisecond for a first entry in the output folder. The existence test comes
    // first, as is_empty throws on a path that does not exist.
    while (!exited && !(fs::exists(out) && !fs::is_empty(out))) {
        ::usleep(1000);
        // With WNOHANG waitpid returns 0 while the child is still running, and its number once it
        // has ended. This keeps the loop from waiting forever for an output if the program stops
        // early.
        exited = ::waitpid(child, &status, WNOHANG) == child;
    }
    // The child has been collected by then, so its number may belong to another process and must
    // not be sent a signal.
    if (exited)
        GTEST_SKIP() << "the run ended before it could be interrupted";
    ::kill(child, SIGINT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // The program has to catch the signal and end by itself. Had the signal killed it, WIFEXITED
    // would be false and the exit code below would have no meaning.
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 + 2, the number of SIGINT, the customary code for a program stopped by Ctrl-C.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string text = Slurp(err);
    const auto files = FolderFiles(out);
    // If all forty photos were written, the signal had no effect, and the summary below would not
    // be the one for an interrupted run.
    EXPECT_LT(files.size(), photos.size());
    // The numbers are taken from the files found, as it is not known beforehand how far the run
    // gets. With 3 files the line reads "3 stamped, 0 failed, 37 not done (interrupted)". A photo
    // in progress has to be finished and counted.
    EXPECT_TRUE(Contains(text, "stampora-cli stamp: " + std::to_string(files.size()) +
                                   " stamped, 0 failed, " + std::to_string(photos.size() - files.size()) +
                                   " not done (interrupted); output folder " + out + "/\n"))
        << text;
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(name.find(".stampora-"), std::string::npos) << "a temporary file is left: " << name;
        JpegPicture picture;
        picture.LoadFromMemory(bytes);
        // Decoding goes through the picture data, so an output that was cut off in the middle
        // would be found here even if its header is complete.
        EXPECT_NO_THROW(picture.Decode()) << name;
    }
}

}  // namespace
}  // namespace stampora::testing
