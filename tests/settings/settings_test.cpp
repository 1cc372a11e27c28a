// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace stampora {
namespace {

using test::ReadFile;
using test::RuntimeErrorOf;
using test::TempDir;
using test::WriteFile;

// Every test gets its own folder as $HOME, so that OutDir's default is known.
class SettingsTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the folder exists by now, and before the test body, so
    // each StampSettings made there sees this HOME. The 1 overwrites a HOME that is already set.
    void SetUp() override { ::setenv("HOME", dir.Path().c_str(), 1); }

    // Must stay the first member: members are initialised in the order of declaration, and the two
    // below are made from it.
    TempDir dir;
    // Just the path; the file does not exist until a test writes it.
    const std::string iniPath = dir.File("date.ini");
    const std::string defaultOutDir = dir.Path().string() + "/Photos/";
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndSavingCreatesAllKeysInOrder) {
    StampSettings settings;
    settings.OtherDate = "01.02.2003";  // a missing key keeps what the record holds
    // The file is missing, so each key takes its default, with the exception of OtherDate, which
    // keeps the value set above.
    LoadINI(iniPath, settings);

    EXPECT_EQ(settings.DatePos, "rightbottom");
    EXPECT_EQ(settings.ColorDate, 255);
    EXPECT_EQ(settings.Compression, 100);
    EXPECT_EQ(settings.font, "MS Sans Serif");
    EXPECT_EQ(settings.FontStyle, 0);
    EXPECT_TRUE(settings.ShowDate);
    EXPECT_TRUE(settings.ShowTime);
    EXPECT_EQ(settings.DateFormat, "dd.mm.yyyy");
    EXPECT_EQ(settings.TimeFormat, "hh:nn");
    EXPECT_FALSE(settings.useOtherDate);
    EXPECT_EQ(settings.OtherDate, "01.02.2003");
    EXPECT_EQ(settings.OutDir, defaultOutDir);
    // A newly made record already holds the default folder, so callers that never load a file get
    // the same one.
    EXPECT_EQ(StampSettings().OutDir, defaultOutDir);
    EXPECT_EQ(settings.DateFallback, "none");
    EXPECT_EQ(settings.StampEdge, 0);
    EXPECT_TRUE(settings.KeepExif);  // a missing key keeps the photo's metadata
    EXPECT_EQ(settings.Language, "");
    EXPECT_FALSE(settings.Lossless);
    EXPECT_FALSE(settings.SkipFailedPhotos);
    EXPECT_EQ(settings.TimeShift, "");  // no shift
    // Loading must not create the file; that is left to the first save.
    EXPECT_FALSE(std::filesystem::exists(iniPath));

    // Saves a new record and not the one loaded above, which is why OtherDate is empty in the
    // expected text.
    SaveToINI(iniPath, StampSettings());
    // Fixes the order of the keys, booleans written as 0 and 1, and that an empty value still gets
    // its line. A new setting has to be added here at the place where SaveToINI writes it.
    EXPECT_EQ(ReadFile(iniPath),
              "[options]\n"
              "DatePos=rightbottom\n"
              "ColorDate=255\n"
              "Compression=100\n"
              "font=MS Sans Serif\n"
              "FontStyle=0\n"
              "ShowDate=1\n"
              "ShowTime=1\n"
              "DateFormat=dd.mm.yyyy\n"
              "TimeFormat=hh:nn\n"
              "useOtherDate=0\n"
              "OtherDate=\n"
              "OutDir=" +
                  defaultOutDir +
                  "\n"
                  "DateFallback=none\n"
                  "StampEdge=0\n"
                  "KeepExif=1\n"
                  "Language=\n"
                  "Lossless=0\n"

                  "SkipFailedPhotos=0\n"
                  "TimeShift=\n");
}

struct LoadCase {
    // One complete line of the [options] section, key included, so that rows can also vary the
    // spelling of the key and the blanks around it.
    const char* line;
    // Applied to a record with default values. An empty function means that loading ends at the
    // defaults, because the value was refused or equals the default.
    std::function<void(StampSettings&)> change;  // from the defaults to what loading gives
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.line; }

// Takes WithParamInterface and not TestWithParam, because SettingsTest already derives from
// ::testing::Test and a second copy of that base would make the class ambiguous.
class LoadLineTest : public ::testing::WithParamInterface<LoadCase>, public SettingsTest {};

TEST_P(LoadLineTest, OneLineChangesOneField) {
    WriteFile(iniPath, "[options]\n" + std::string(GetParam().line) + "\n");
    StampSettings expected;
    // The expected record is built from the defaults and not from the file, so the two sides meet
    // only in the comparison.
    GetParam().change(expected);

    StampSettings loaded;
    LoadINI(iniPath, loaded);
    // Compares whole records, so a line that also altered some other field would fail.
    EXPECT_EQ(loaded, expected) << GetParam().line;
}

// Loading does not judge values: Compression=150, StampEdge=7 and DatePos=middle arrive as
// written, so whoever uses them must cope with them. Text that is no integer, such as red or
// 12abc, gives the default. FontStyle keeps its low 8 bits: 263 is 256 + 7 and becomes 7, and -1
// becomes 255. ColorDate=$FF000008 is a 32-bit pattern, 4278190088 - 4294967296 = -16777208, the
// same colour as in the decimal row. ShowDate=2 counts as true, which is the default.
INSTANTIATE_TEST_SUITE_P(
    Lines, LoadLineTest,
    ::testing::Values(
        LoadCase{"ShowDate=0", [](StampSettings& s) { s.ShowDate = false; }},
        LoadCase{"ShowDate=2", [](StampSettings&) {}}, LoadCase{"ShowDate=true", [](StampSettings&) {}},
        LoadCase{"useOtherDate=yes", [](StampSettings&) {}},
        LoadCase{"useOtherDate=-1", [](StampSettings& s) { s.useOtherDate = true; }},
        LoadCase{"ColorDate=0xFF", [](StampSettings& s) { s.ColorDate = 255; }},
        LoadCase{"ColorDate=$00FF00", [](StampSettings& s) { s.ColorDate = 0xFF00; }},
        LoadCase{"ColorDate= 65280", [](StampSettings& s) { s.ColorDate = 0xFF00; }},
        LoadCase{"ColorDate=-16777208", [](StampSettings& s) { s.ColorDate = -16777208; }},
        LoadCase{"ColorDate=$FF000008", [](StampSettings& s) { s.ColorDate = -16777208; }},
        LoadCase{"ColorDate=red", [](StampSettings&) {}},
        LoadCase{"Compression=12abc", [](StampSettings&) {}},
        LoadCase{"Compression=150", [](StampSettings& s) { s.Compression = 150; }},
        LoadCase{"Compression=-5", [](StampSettings& s) { s.Compression = -5; }},
        LoadCase{"FontStyle=263", [](StampSettings& s) { s.FontStyle = 7; }},
        LoadCase{"FontStyle=-1", [](StampSettings& s) { s.FontStyle = 255; }},
        LoadCase{"FontStyle=0xF5", [](StampSettings& s) { s.FontStyle = 0xF5; }},
        LoadCase{"DatePos=", [](StampSettings& s) { s.DatePos = ""; }},
        LoadCase{"DatePos=middle", [](StampSettings& s) { s.DatePos = "middle"; }},
        LoadCase{"DateFormat=\"dd mmmm yyyy \"", [](StampSettings& s) { s.DateFormat = "dd mmmm yyyy "; }},
        LoadCase{"FONT = Arial ", [](StampSettings& s) { s.font = "Arial"; }},
        LoadCase{"OtherDate=", [](StampSettings& s) { s.OtherDate = ""; }},
        LoadCase{"OutDir=/srv/фото/", [](StampSettings& s) { s.OutDir = "/srv/фото/"; }},
        LoadCase{"datefallback = mtime", [](StampSettings& s) { s.DateFallback = "mtime"; }},
        LoadCase{"DateFallback=sometimes", [](StampSettings& s) { s.DateFallback = "sometimes"; }},
        LoadCase{"StampEdge=2", [](StampSettings& s) { s.StampEdge = 2; }},
        LoadCase{"StampEdge=7", [](StampSettings& s) { s.StampEdge = 7; }},
        LoadCase{"StampEdge=outline", [](StampSettings&) {}},
        LoadCase{"KeepExif=1", [](StampSettings& s) { s.KeepExif = true; }},
        LoadCase{"KeepExif=yes", [](StampSettings&) {}},
        LoadCase{"language = en", [](StampSettings& s) { s.Language = "en"; }},
        LoadCase{"Language=de", [](StampSettings& s) { s.Language = "de"; }},
        LoadCase{"Lossless=1", [](StampSettings& s) { s.Lossless = true; }},

        LoadCase{"SkipFailedPhotos=1", [](StampSettings& s) { s.SkipFailedPhotos = true; }},
        LoadCase{"SkipFailedPhotos=yes", [](StampSettings&) {}},
        LoadCase{"TimeShift=-1d 3:00", [](StampSettings& s) { s.TimeShift = "-1d 3:00"; }},
        LoadCase{"TimeShift = +1:30 ", [](StampSettings& s) { s.TimeShift = "+1:30"; }},
        LoadCase{"TimeShift=tomorrow", [](StampSettings& s) { s.TimeShift = "tomorrow"; }}));

TEST_F(SettingsTest, LoadKeepsOtherDateOnlyWhenTheKeyIsMissing) {
    StampSettings settings;
    settings.OtherDate = "24.12.2020";
    WriteFile(iniPath, "[options]\nDatePos=lefttop\n");
    LoadINI(iniPath, settings);
    EXPECT_EQ(settings.OtherDate, "24.12.2020");

    // The key is now present but empty. The record still holds 24.12.2020 from before, so the
    // empty result below can come from nowhere but the file.
    WriteFile(iniPath, "[options]\nOtherDate=\n");
    LoadINI(iniPath, settings);
    EXPECT_EQ(settings.OtherDate, "");
}

TEST_F(SettingsTest, EveryFieldSurvivesSaveAndLoad) {
    StampSettings saved;
    // Has to come back empty and not as the default rightbottom, so a key without a value must
    // differ from a missing key.
    saved.DatePos = "";
    // The constant is too large for a signed 32-bit integer; the cast keeps its bits and gives
    // -16777208, the number looked for in the file at the end of this test.
    saved.ColorDate = static_cast<std::int32_t>(0xFF000008u);  // the window-text system colour
    saved.Compression = 37;
    saved.font = "DejaVu Сериф";
    saved.FontStyle = 0xF5;  // bits without a style survive too
    saved.ShowDate = false;
    saved.ShowTime = false;
    saved.DateFormat = "d mmmm yyyy г.";
    // Reading strips blanks at the start of a value, so this one survives only if saving puts it
    // in quotes.
    saved.TimeFormat = " hh:nn:ss";
    saved.useOtherDate = true;
    saved.OtherDate = "09.05.1945";
    // The blank stands before the final slash, inside the value, where reading leaves it alone.
    saved.OutDir = "/home/пользователь/Фото для печати /";
    saved.DateFallback = "name";
    saved.StampEdge = 1;
    saved.KeepExif = true;
    saved.Language = "ru";
    saved.Lossless = true;
    saved.SkipFailedPhotos = true;
    saved.TimeShift = "-1:2:3 4:05:06";

    SaveToINI(iniPath, saved);
    StampSettings loaded;
    LoadINI(iniPath, loaded);
    EXPECT_EQ(loaded, saved);
    // Reading the record back would also succeed with a hexadecimal number; this pins the signed
    // decimal form in the file.
    EXPECT_NE(ReadFile(iniPath).find("ColorDate=-16777208\n"), std::string::npos);
}

TEST_F(SettingsTest, SavingKeepsWhatElseIsInTheFile) {
    WriteFile(iniPath,
              "; written by hand\r\n"
              "[Options]\r\n"
              "Compression=80\r\n"
              "Extra=kept\r\n"
              "\r\n"
              "[window]\r\n"
              "Left=10\r\n");
    // Built from the defaults and not loaded from the file first, so the keys missing there are
    // added with their default values.
    StampSettings settings;
    // Neither the 80 in the file nor the default 100, so the expected line can come only from this
    // record.
    settings.Compression = 90;
    // Set so that the expected text below does not depend on the test's home folder.
    settings.OutDir = "/out/";
    SaveToINI(iniPath, settings);

    // Compression is replaced where it stands and keeps its \r\n. The other keys are added behind
    // Extra, in saving order and ending in \n, but before the blank line that parts the section
    // from [window]. Comment, foreign key and foreign section stay as they were, and [Options] is
    // accepted despite its capital letter, so no second section appears.
    EXPECT_EQ(ReadFile(iniPath),
              "; written by hand\r\n"
              "[Options]\r\n"
              "Compression=90\r\n"
              "Extra=kept\r\n"
              "DatePos=rightbottom\n"
              "ColorDate=255\n"
              "font=MS Sans Serif\n"
              "FontStyle=0\n"
              "ShowDate=1\n"
              "ShowTime=1\n"
              "DateFormat=dd.mm.yyyy\n"
              "TimeFormat=hh:nn\n"
              "useOtherDate=0\n"
              "OtherDate=\n"
              "OutDir=/out/\n"
              "DateFallback=none\n"
              "StampEdge=0\n"
              "KeepExif=1\n"
              "Language=\n"
              "Lossless=0\n"
              "SkipFailedPhotos=0\n"
              "TimeShift=\n"
              "\r\n"
              "[window]\r\n"
              "Left=10\r\n");
}

TEST_F(SettingsTest, UnwritableFolderWritesNothing) {
    // A plain file stands where the folder should be. A folder that is merely missing would not
    // do, because SaveToINI creates it.
    WriteFile(dir.File("not-a-folder"), "");
    const std::string path = dir.File("not-a-folder/date.ini");
    EXPECT_EQ(RuntimeErrorOf([&] { SaveToINI(path, StampSettings()); }), "Unable to write to " + path);
    // The file in the way must be neither replaced by a folder nor written to.
    EXPECT_EQ(ReadFile(dir.File("not-a-folder")), "");
}

TEST_F(SettingsTest, RefusedWriteStopsAtThatKeyWithTheKeysBeforeItWritten) {
    // Saving puts the keys into the file one after another, each write giving a complete file.
    // These 60 bytes are the last version that fits: the limit is 70, and "font=MS Sans Serif"
    // with its newline takes 19, making 79.
    const std::string firstThree = "[options]\nDatePos=rightbottom\nColorDate=255\nCompression=100\n";
    std::string error;
    {
        // Room for the first three keys; the fourth, font, does not fit.
        test::FileSizeLimit limit(firstThree.size() + 10);
        // The error ends the save at once, so none of the keys after font is tried. Saving is
        // therefore not all or nothing: each single write is whole, but the set of keys may be cut
        // short.
        error = RuntimeErrorOf([&] { SaveToINI(iniPath, StampSettings()); });
    }
    EXPECT_EQ(error, "Unable to write to " + iniPath);
    EXPECT_EQ(ReadFile(iniPath), firstThree);
    // The write that broke off leaves no temporary file either.
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"date.ini"});
}

struct HomeCase {
    const char* home;
    const char* expected;
};

void PrintTo(const HomeCase& c, std::ostream* os) { *os << "HOME=" << c.home; }

// Stands apart from SettingsTest, whose SetUp would give HOME a value of its own.
class DefaultOutDirTest : public ::testing::TestWithParam<HomeCase> {};

TEST_P(DefaultOutDirTest, PhotosInTheHomeFolder) {
    ::setenv("HOME", GetParam().home, 1);
    // HOME is read at the time of the call, not once at program start, so changing it just before
    // is enough.
    EXPECT_EQ(StampSettings::DefaultOutDir(), GetParam().expected);
}

// One slash joins the two parts: it is added after /home/anna but not after /home/anna/, and the
// root gives /Photos/ rather than //Photos/.
INSTANTIATE_TEST_SUITE_P(Homes, DefaultOutDirTest,
                         ::testing::Values(HomeCase{"/home/anna", "/home/anna/Photos/"},
                                           HomeCase{"/home/anna/", "/home/anna/Photos/"},
                                           HomeCase{"/", "/Photos/"}));

// Where the settings file is: beside the program when a date.ini is there, else in the user's
// configuration folder. `program` is the program's folder, `home` $HOME, `config` a folder for
// $XDG_CONFIG_HOME; a case sets up the program's folder and the environment.
struct PlaceCase {
    const char* name;
    // May be empty, for cases with nothing beside the program; the test checks for that before the
    // call.
    std::function<void(const TempDir& program)> besideProgram;
    // The placeholder is needed because the table is built before the test's folder exists, so no
    // row can hold its path. An empty string is a case of its own and not the same as unset.
    const char* xdgConfigHome;  // nullptr: unset; "@" stands for the test's own folder "config"
    const char* expected;       // relative to the test's folder
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class SettingsPlaceTest : public ::testing::TestWithParam<PlaceCase> {
protected:
    // Saves both variables before the test body changes them, and makes the folder that plays the
    // program's place.
    void SetUp() override {
        savedHome_ = Saved("HOME");
        savedXdg_ = Saved("XDG_CONFIG_HOME");
        std::filesystem::create_directory(program.Path() / "bin");
    }
    // Runs before the members are destroyed. The permissions must be back by then, or TempDir
    // could not empty a folder without the write bit, unless the tests run as root.
    void TearDown() override {
        // With an error code passed in, permissions() does not throw, so the two variables below
        // are restored even if this step fails.
        std::error_code ignored;  // a case may have made the folder read-only
        std::filesystem::permissions(program.Path() / "bin", std::filesystem::perms::owner_all, ignored);
        Restore("HOME", savedHome_);
        Restore("XDG_CONFIG_HOME", savedXdg_);
    }
    // Copies the text, since the pointer from getenv may become invalid with the next setenv. An
    // empty optional means unset, as opposed to set but empty.
    static std::optional<std::string> Saved(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // A variable that was unset is removed again; setting it to an empty string would leave the
    // tests that follow another environment than before.
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    TempDir program;

private:
    std::optional<std::string> savedHome_, savedXdg_;
};

TEST_P(SettingsPlaceTest, BesideTheProgramElseTheConfigurationFolder) {
    const PlaceCase& c = GetParam();
    // Known only at run time, so both the folders in the environment and the expected path are put
    // together from it here.
    const std::string root = program.Path().string();
    ::setenv("HOME", (root + "/home").c_str(), 1);
    if (!c.xdgConfigHome)
        ::unsetenv("XDG_CONFIG_HOME");
    else if (std::string(c.xdgConfigHome) == "@")
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    else
        ::setenv("XDG_CONFIG_HOME", c.xdgConfigHome, 1);
    // An empty std::function is false here; calling it would throw std::bad_function_call.
    if (c.besideProgram)
        c.besideProgram(program);

    // The program's folder is passed in, so the test does not depend on where its own executable
    // lies.
    EXPECT_EQ(SettingsFilePath(root + "/bin"), root + "/" + c.expected);
}

// A null pointer converts to an empty std::function, which the test takes as nothing to set up.
const auto kNothing = nullptr;
void IniBeside(const TempDir& program) { WriteFile(program.File("bin/date.ini"), "[options]\n"); }

// XDG_CONFIG_HOME counts only when it holds an absolute path: both the empty string and the
// relative "config" fall back to .config under HOME. A date.ini beside the program comes before
// either of them.
INSTANTIATE_TEST_SUITE_P(
    Places, SettingsPlaceTest,
    ::testing::Values(
        PlaceCase{"NothingBesideNoXdg", kNothing, nullptr, "home/.config/stampora/date.ini"},
        PlaceCase{"NothingBesideXdgSet", kNothing, "@", "config/stampora/date.ini"},
        PlaceCase{"NothingBesideXdgEmpty", kNothing, "", "home/.config/stampora/date.ini"},
        PlaceCase{"NothingBesideXdgRelative", kNothing, "config", "home/.config/stampora/date.ini"},
        PlaceCase{"IniBesideWinsOverXdg", IniBeside, "@", "bin/date.ini"},
        PlaceCase{"IniBesideWinsOverHome", IniBeside, nullptr, "bin/date.ini"},
        // A file there decides, not whether it or its folder may be written.
        PlaceCase{"ReadOnlyIniBesideWins",
                  [](const TempDir& program) {
                      // The file has to be made first, as nothing can be created in the folder
                      // once its write bit is gone.
                      IniBeside(program);
                      std::filesystem::permissions(program.File("bin/date.ini"),
                                                   std::filesystem::perms::owner_read);
                      // Without the execute bit the folder could not be searched, and the file in
                      // it would not be found at all; so that bit stays and just writing is taken
                      // away.
                      std::filesystem::permissions(
                          program.Path() / "bin",
                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
                  },
                  "@", "bin/date.ini"},
        // Only a file counts: a folder of that name does not.
        PlaceCase{
            "FolderNamedDateIniIsNoFile",
            [](const TempDir& program) { std::filesystem::create_directory(program.File("bin/date.ini")); },
            "@", "config/stampora/date.ini"},
        PlaceCase{"DanglingLinkIsNoFile",
                  [](const TempDir& program) {
                      // No file gone.ini is ever made, so the link exists but leads nowhere. The
                      // check has to follow the link and not be content with finding its name.
                      std::filesystem::create_symlink(program.File("gone.ini"), program.File("bin/date.ini"));
                  },
                  "@", "config/stampora/date.ini"},
        PlaceCase{"LinkToAFileCounts",
                  [](const TempDir& program) {
                      // Empty on purpose: being a file is enough, and the choice does not depend
                      // on what is in it.
                      WriteFile(program.File("elsewhere.ini"), "");
                      std::filesystem::create_symlink(program.File("elsewhere.ini"),
                                                      program.File("bin/date.ini"));
                  },
                  "@", "bin/date.ini"}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// The first save makes the configuration folder; the next start reads the settings back.
TEST_F(SettingsTest, FirstSaveMakesTheFolderAndTheNextLoadReadsItBack) {
    // Neither config nor stampora exists yet, so two levels of folders have to be made. SaveToINI
    // does that, while IniFile alone refuses a path whose folder is missing.
    const std::string path = dir.File("config/stampora/date.ini");
    StampSettings saved;
    // This and the Compression below differ from the defaults, so a load that found no file could
    // not pass for a successful one.
    saved.OutDir = "/srv/stamped/";
    saved.Compression = 77;
    SaveToINI(path, saved);

    StampSettings loaded;
    LoadINI(path, loaded);
    EXPECT_EQ(loaded, saved);
}

}  // namespace
}  // namespace stampora
