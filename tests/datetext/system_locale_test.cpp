// SPDX-License-Identifier: GPL-3.0-or-later
// The locale values as the environment chooses them, with locales compiled for the test.

#include "helpers.h"
#include "testlocales.h"

#include <memory>

#include <gtest/gtest.h>

namespace stampora {
namespace {

using testing::CompiledLocales;
using testing::ScopedEnvironment;

class SystemLocale : public ::testing::Test {
protected:
    // Each test compiles the locales it uses (localedef takes seconds for a UTF-8 locale).
    static void SetUpTestSuite() { locales_ = std::make_unique<CompiledLocales>(); }
    static void TearDownTestSuite() { locales_.reset(); }

    LocaleInfo FromEnvironment(const std::map<std::string, std::string>& variables) {
        ScopedEnvironment environment;
        environment.SelectLocales(locales_->Folder(), variables);
        return LocaleInfo::FromSystem();
    }

    static std::unique_ptr<CompiledLocales> locales_;
};

std::unique_ptr<CompiledLocales> SystemLocale::locales_;

// Norwegian writes the time with "." between hours and minutes: the EXIF date keeps its
// minutes and the stamp is written the Norwegian way.
TEST_F(SystemLocale, DotTimeSeparatorKeepsTheMinutes) {
    locales_->Add("nb_NO", "UTF-8");
    const LocaleInfo info = FromEnvironment({{"LANG", "nb_NO.UTF-8"}});
    EXPECT_EQ(info.timeSeparator, ".");
    DateTextContext context(info);
    EXPECT_EQ(DateTextFromExif(true, "1990:06:17 17:18:05", "dd.mm.yyyy hh:nn", context), "17.06.1990 17.18");
}

// Month and day names are decoded by the character set of the locale they come from, whatever
// LC_CTYPE or the other categories say.
TEST_F(SystemLocale, RussianNamesComeThroughWhateverTheOtherCategories) {
    locales_->Add("ru_RU", "UTF-8");
    locales_->Add("ru_RU", "KOI8-R");
    const std::map<std::string, std::map<std::string, std::string>> environments = {
        {"plain", {{"LANG", "ru_RU.UTF-8"}}},
        {"character types C", {{"LANG", "ru_RU.UTF-8"}, {"LC_CTYPE", "C"}}},
        {"one category unknown", {{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "xx_XX.UTF-8"}}},
        {"time in KOI8-R", {{"LANG", "C"}, {"LC_TIME", "ru_RU.KOI8-R"}, {"LC_NUMERIC", "ru_RU.KOI8-R"}}},
        {"LC_ALL over the others", {{"LANG", "C"}, {"LC_TIME", "C"}, {"LC_ALL", "ru_RU.UTF-8"}}},
    };
    for (const auto& [name, variables] : environments) {
        SCOPED_TRACE(name);
        const LocaleInfo info = FromEnvironment(variables);
        EXPECT_EQ(info.longMonthNames[5], "Июнь");
        EXPECT_EQ(info.shortDayNames[0], "Вс");
        EXPECT_EQ(info.decimalSeparator, ",");
        DateTextContext context(info);
        EXPECT_EQ(DateTextFromExif(true, "1990:06:17 17:18:05", "dd mmmm yyyy", context), "17 Июнь 1990");
    }
}

TEST_F(SystemLocale, UnknownTimeLocaleGivesEnglish) {
    locales_->Add("ru_RU", "KOI8-R");
    const LocaleInfo info = FromEnvironment({{"LANG", "ru_RU.KOI8-R"}, {"LC_TIME", "xx_XX.UTF-8"}});
    EXPECT_EQ(info.longMonthNames, LocaleInfo::English().longMonthNames);
    EXPECT_EQ(info.decimalSeparator, ",");
}

}  // namespace
}  // namespace stampora
