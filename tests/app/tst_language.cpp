// SPDX-License-Identifier: GPL-3.0-or-later
// The window's two languages: which one a start chooses, every text of every window in English,
// Qt's own dialogs in the same language, and every text fitting its control in either language.

#include "app/application.h"
#include "app/language.h"
#include "app/mainwindow.h"
#include "dialogs/datesettingsdialog.h"
#include "pipeline/pipeline.h"
#include "guitest.h"
#include "program.h"
#include "../dialogs/modalhelper.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QXmlStreamReader>

#include <cstdio>
#include <iostream>

using namespace stampora;
using namespace stampora::testing;

namespace {

const QString kRussian = QStringLiteral("ru");
const QString kEnglish = QStringLiteral("en");

// The texts that read the same in both languages on purpose: the language submenu's title and
// the name of Russian in Russian, for a user who cannot read the window's language.
const QStringList kBothLanguages = {QStringLiteral("Язык / Language"), QStringLiteral("Русский")};

// One character from U+0400 to U+04FF is enough, so a mixed text such as "Язык / Language" counts
// as Russian too. That is why englishWindowsShowNoRussian has to let the texts of kBothLanguages
// pass.
bool HasCyrillic(const QString& text) {
    return text.contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]")));
}

// Every title and item text of `menu` and its submenus, separators left out.
void CollectMenu(const QMenu* menu, QStringList& texts) {
    // The texts come depth first, in menu order: a submenu's title, its items, then the items
    // after it. englishWindowsShowNoRussian compares the result entry by entry, so a change of
    // order here breaks that test.
    texts << menu->title();
    for (const QAction* action : menu->actions()) {
        // A separator would add an entry of its own to the list and shift the comparison.
        if (action->isSeparator())
            continue;
        // The recursive call adds the submenu's title, so the text of the action that opens it is
        // not added as well; otherwise the title would stand in the list twice.
        if (action->menu())
            CollectMenu(action->menu(), texts);
        else
            texts << action->text();
    }
}

// The texts of a window that a user reads: its title, and each control's text and tip.
void CollectWindow(const QWidget* window, QStringList& texts) {
    texts << window->windowTitle();
    // findChildren goes down through nested children and does not look at visibility, so controls
    // that are hidden at the moment are read too.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->toolTip().isEmpty())
            texts << w->toolTip();
        // A control falls into one of these branches at most. Other kinds, such as line edits,
        // give their tip only.
        if (auto* label = qobject_cast<const QLabel*>(w))
            texts << label->text();
        else if (auto* button = qobject_cast<const QAbstractButton*>(w))
            texts << button->text();
        else if (auto* group = qobject_cast<const QGroupBox*>(w))
            texts << group->title();
    }
}

// Where a widget's text stands in its parent: a one-line label's text line, or the whole widget.
QRect TextPlace(const QWidget* w) {
    auto* label = qobject_cast<const QLabel*>(w);
    // A wrapped label may fill its whole rectangle, and an empty one has no text to measure, so
    // both count with their full geometry.
    if (!label || label->wordWrap() || label->text().isEmpty())
        return w->geometry();
    // A label is often wider than its text, and its empty right part may lie under a neighbour
    // without harm. A label at (10, 5) whose text is 40 wide in a font 15 high gives the rectangle
    // (10, 5, 40, 15), however wide the label itself is. The result is in the parent's
    // coordinates, so it can be compared only with that of a widget of the same parent.
    const QFontMetrics metrics(label->font());
    return QRect(label->pos(), QSize(metrics.horizontalAdvance(label->text()), metrics.height()));
}

// The controls of `window` whose text does not fit the room the style draws it in, as
// "name: text (needs N, has M)". A one-line label sizes itself; its text must keep clear of the
// controls beside it.
QStringList Misfits(const QWidget* window) {
    // Misfits are gathered, not stopped at, so one run names every control that needs a change.
    QStringList misfits;
    auto report = [&](const QWidget* w, const QString& text, int needs, int has) {
        // Exactly enough room is a fit: 80 needed with 80 there adds nothing, 81 needed with 80
        // there adds a line.
        if (needs > has)
            misfits
                << QStringLiteral("%1: %2 (needs %3, has %4)").arg(w->objectName(), text).arg(needs).arg(has);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window)
            continue;  // a dialog of Qt's own, laid out by Qt
        const QFontMetrics metrics(w->font());
        QStyle* style = w->style();
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
            // The style works out the room from an option, not from the widget alone, so the
            // option has to carry the same text, icon and icon size as the button.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            // An icon takes its width and 4 pixels more from the text's room: an icon 16 wide
            // beside a text 50 wide needs 70.
            const int icon = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
            // The room for the text differs by kind, as a check box and a radio button give part
            // of their width to the indicator. A button that is neither is measured as a push
            // button.
            QStyle::SubElement room = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox*>(w))
                room = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<QRadioButton*>(w))
                room = QStyle::SE_RadioButtonContents;
            report(w, option.text, metrics.horizontalAdvance(option.text) + icon,
                   style->subElementRect(room, &option, w).width());
        } else if (auto* group = qobject_cast<const QGroupBox*>(w); group && !group->title().isEmpty()) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            // The style places the frame according to the parts that the option names, so both the
            // label and the frame are asked for.
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            option.textAlignment = group->alignment();
            const QRect frame =
                style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, w);
            // The title is measured against the frame's width with 8 pixels kept on either side: a
            // title 100 wide needs a frame of at least 116.
            report(w, group->title(), metrics.horizontalAdvance(group->title()) + 2 * 8, frame.width());
        } else if (auto* label = qobject_cast<const QLabel*>(w)) {
            // A label that shows a picture, or nothing at all, has no text that could be cut off.
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            if (label->wordWrap()) {
                // A wrapped text adapts to any width by growing downwards, so here the height
                // decides: heightForWidth gives the height the text takes at the label's present
                // width. The check against the neighbours is left out for such a label.
                report(w, label->text() + " (height)", label->heightForWidth(label->width()),
                       label->height());
                continue;
            }
            report(w, label->text(), metrics.horizontalAdvance(label->text()), label->width());
            // Only widgets of the same parent are compared, because TextPlace answers in the
            // parent's coordinates. Hidden ones take no room. Two one-line labels that overlap are
            // reported twice, once from each side.
            for (const QObject* o : label->parentWidget()->children()) {
                auto* sibling = qobject_cast<const QWidget*>(o);
                if (sibling && sibling != label && !sibling->isHidden() &&
                    TextPlace(label).intersects(TextPlace(sibling)))
                    misfits << QStringLiteral("%1: %2 runs into %3")
                                   .arg(label->objectName(), label->text(), sibling->objectName());
            }
        }
    }
    return misfits;
}

// The program's windows in one language, the language chosen as a start chooses it.
struct LocalizedProgram {
    // The language is set before Program is built, because the windows take their texts when they
    // are created. The cast relies on main having made a StamporaApplication before the tests run.
    // Any language other than kEnglish gives Russian.
    explicit LocalizedProgram(const QString& language) {
        auto* app = static_cast<StamporaApplication*>(QCoreApplication::instance());
        loaded = app->useLanguage(language == kEnglish ? UiLanguage::English : UiLanguage::Russian);
        program = std::make_unique<Program>("[options]\nDateFallback=name\n");
    }
    ~LocalizedProgram() {
        // The windows go first, so that the switch back does not meet them alive; left to the
        // member's own destruction, they would go after it. Russian is put back because the
        // language belongs to the whole application, and languageMenuShowsChoosesAndSaves expects
        // Russian texts without choosing a language.
        program.reset();
        static_cast<StamporaApplication*>(QCoreApplication::instance())->useLanguage(UiLanguage::Russian);
    }
    // The pointers are borrowed from `program` and are good only as long as this object lives.
    QList<QWidget*> Windows() const {
        return {program->window.get(), program->aboutDialog.get(), program->waitWindow.get(),
                program->dateSettingsDialog.get(), program->qualityDialog.get()};
    }
    // What useLanguage returned. A QVERIFY in the constructor would leave only the constructor and
    // let the test go on, so each test that builds a LocalizedProgram checks this value first.
    bool loaded = false;
    std::unique_ptr<Program> program;
};

}  // namespace

// Checks the interface language from its choice to the finished windows. The choice is tested
// first as a plain function call and then in child processes, which run this same program through
// the special branch of main. The English translation file is read directly as XML, without a
// window. The tests that compare or measure window texts build the program through
// LocalizedProgram, which sets the language of the whole application and puts Russian back
// afterwards. The last test builds Program itself and counts on that Russian being in force.
class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void choiceFollowsSettingThenSystem_data();
    void choiceFollowsSettingThenSystem();
    void startChoosesFromEnvironment_data();
    void startChoosesFromEnvironment();
    void translationIsComplete();
    void countsTakeThePluralForms_data();
    void countsTakeThePluralForms();
    void formatCaptionsAreTheStampedText_data();
    void formatCaptionsAreTheStampedText();
    void englishWindowsShowNoRussian();
    void toolkitDialogsFollowTheLanguage_data();
    void toolkitDialogsFollowTheLanguage();
    void textsFitTheirControls_data();
    void textsFitTheirControls();
    void languageMenuShowsChoosesAndSaves();
};

// The rows spell out the rule: a setting of exactly "ru" or "en" wins; otherwise the first entry
// of the system's list decides. Russian, the C locale and an empty list give a Russian window, and
// another language gives an English one.
void TestLanguage::choiceFollowsSettingThenSystem_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<bool>("english");
    // One language in several spellings, with region, with script and bare, in the manner of
    // QLocale::uiLanguages.
    const QStringList russian{"ru-RU", "ru-Cyrl-RU", "ru"}, english{"en-US", "en-Latn-US", "en"};
    QTest::newRow("system Russian") << "" << russian << false;
    QTest::newRow("system English") << "" << english << true;
    QTest::newRow("system German") << "" << QStringList{"de-DE", "de"} << true;
    QTest::newRow("system Ukrainian") << "" << QStringList{"uk-UA", "uk"} << true;
    // The C locale names no human language, so it must not be taken for a foreign one, which would
    // give English.
    QTest::newRow("C.UTF-8") << "" << QStringList{"C"} << false;
    QTest::newRow("POSIX, as written") << "" << QStringList{"POSIX"} << false;
    QTest::newRow("C.UTF-8, as written") << "" << QStringList{"C.UTF-8"} << false;
    QTest::newRow("no language at all") << "" << QStringList{} << false;
    // German comes first and gives English; the Russian after it must not be looked for.
    QTest::newRow("the first language decides") << "" << QStringList{"de", "ru"} << true;
    // The language has to be recognised with an underscore and an encoding behind it as well.
    QTest::newRow("Russian first, English next") << "" << QStringList{"ru_RU.UTF-8", "en"} << false;
    QTest::newRow("setting ru, system English") << "ru" << english << false;
    QTest::newRow("setting en, system Russian") << "en" << russian << true;
    QTest::newRow("setting en, C.UTF-8") << "en" << QStringList{"C"} << true;
    QTest::newRow("unknown setting follows the system") << "de" << english << true;
    // If capitals were accepted, "EN" would win over the Russian system and give English. The row
    // expects Russian, so the comparison is case-sensitive.
    QTest::newRow("setting in capitals is unknown") << "EN" << russian << false;
}

void TestLanguage::choiceFollowsSettingThenSystem() {
    QFETCH(QString, setting);
    QFETCH(QStringList, system);
    QFETCH(bool, english);
    QCOMPARE(ChooseUiLanguage(setting.toStdString(), system) == UiLanguage::English, english);
}

// `ini` is the whole text of the settings file, empty for a start without one. `environment` is
// added to the few variables the test keeps, and `fileMenu` is the menu title the child process
// must print.
void TestLanguage::startChoosesFromEnvironment_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("fileMenu");
    QTest::newRow("system Russian") << "" << QStringList{"LANG=ru_RU.UTF-8"} << "Файл";
    QTest::newRow("system English") << "" << QStringList{"LANG=en_US.UTF-8"} << "File";
    QTest::newRow("system French") << "" << QStringList{"LANG=fr_FR.UTF-8"} << "File";
    QTest::newRow("C.UTF-8") << "" << QStringList{"LANG=C.UTF-8"} << "Файл";
    // LC_ALL outranks LANG, and POSIX is another name of the C locale, so the English in LANG has
    // no effect.
    QTest::newRow("LC_ALL=POSIX over English")
        << "" << QStringList{"LANG=en_US.UTF-8", "LC_ALL=POSIX"} << "Файл";
    // LC_MESSAGES is the category for a program's texts and outranks LANG, which remains the
    // default for the other categories.
    QTest::newRow("messages in Russian")
        << "" << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=ru_RU.UTF-8"} << "Файл";
    // LANGUAGE is a list in order of preference and goes before LANG. Its first entry is German,
    // which gives English, although Russian stands both second in the list and in LANG.
    QTest::newRow("LANGUAGE list first") << "" << QStringList{"LANG=ru_RU.UTF-8", "LANGUAGE=de:ru"} << "File";
    QTest::newRow("setting en under C.UTF-8") << "[options]\nLanguage=en\n"
                                              << QStringList{"LANG=C.UTF-8"} << "File";
    QTest::newRow("setting ru under English") << "[options]\nLanguage=ru\n"
                                              << QStringList{"LANG=en_US.UTF-8"} << "Файл";
    QTest::newRow("empty setting follows the system") << "[options]\nLanguage=\n"
                                                      << QStringList{"LANG=en_GB.UTF-8"} << "File";
}

// A start of its own for each case: the system's language is read once per process.
void TestLanguage::startChoosesFromEnvironment() {
    QFETCH(QString, ini);
    QFETCH(QStringList, environment);
    QFETCH(QString, fileMenu);
    const std::string folder = MakeTempFolder("stampora-language");
    // The guard also removes the folder when a QVERIFY below leaves the function early.
    const auto cleanup = qScopeGuard([&] { RemoveTree(folder); });
    const QString iniPath = QString::fromStdString(folder + "/date.ini");
    // For an empty `ini` no file is written, and the child gets the path of a file that does not
    // exist. Otherwise the QFile closes at the end of this block, so the text is on disk before
    // the child reads it.
    if (!ini.isEmpty()) {
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini.toUtf8());
    }
    QProcess start;
    QStringList env;
    // The child gets these variables and the row's own, nothing else. If the whole environment
    // were passed on, LANG, LANGUAGE or LC_ALL of the machine that runs the tests would decide
    // some of the cases.
    for (const char* kept :
         {"PATH", "HOME", "QT_QPA_PLATFORM", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(kept))
            env << QString::fromLatin1(kept) + '=' + qEnvironmentVariable(kept);
    start.setEnvironment(env + environment);
    // The test starts its own executable; main sees the option and takes the branch that prints
    // the menu title instead of running the tests.
    start.start(QCoreApplication::applicationFilePath(), {"--start-in-language", iniPath});
    // False also when the child could not be started, so the exit code below is read only from a
    // process that has ended.
    QVERIFY(start.waitForFinished(60000));
    QCOMPARE(start.exitCode(), 0);
    // main writes UTF-8 and ends the line, hence the decoding and the trimming.
    QCOMPARE(QString::fromUtf8(start.readAllStandardOutput()).trimmed(), fileMenu);
}

void TestLanguage::translationIsComplete() {
    QFile ts(QStringLiteral(STAMPORA_SOURCE_DIR "/translations/stampora_en.ts"));
    QVERIFY(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    int messages = 0;
    QString source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("TS")) {
            QCOMPARE(xml.attributes().value("language").toString(), QString("en"));
            QCOMPARE(xml.attributes().value("sourcelanguage").toString(), QString("ru_RU"));
        } else if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
            // In each message of a .ts file the source stands before the translation, so this
            // holds the text that the next translation belongs to, both for the checks and for
            // their failure messages.
            source = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("translation")) {
            ++messages;
            // Read at once, because the attributes belong to the current element and are gone
            // after the next readNext. Qt's tools mark a translation that is not ready or no
            // longer used with a type, so a finished one has none.
            const QString type = xml.attributes().value("type").toString();
            // A text with a number has its forms (English: one and other) as child elements.
            QStringList forms;
            QString translation;
            // readElementText consumes a child up to and including its end tag, so the first end
            // element seen here is that of the translation itself. Text may arrive in several
            // pieces and is therefore appended. With forms present, `translation` holds only the
            // space between them and is not used.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isCharacters())
                    translation += xml.text();
                else if (xml.isStartElement())
                    forms << xml.readElementText();
                else if (xml.isEndElement())
                    break;
            }
            if (forms.isEmpty())
                forms << translation;
            QVERIFY2(type.isEmpty(), qPrintable(source + " is " + type));
            // A source with %n needs both English forms, one without it exactly one text.
            QVERIFY2(forms.size() == (source.contains("%n") ? 2 : 1), qPrintable(source));
            // Each form is checked by itself, so the English singular has to contain %n as well
            // and may not spell the number out.
            for (const QString& form : forms) {
                QVERIFY2(!form.isEmpty() && !HasCyrillic(form), qPrintable(source));
                // The same placeholders, so that no number goes missing.
                for (const char* mark : {"%1", "%2", "%3", "%n"})
                    QVERIFY2(source.contains(mark) == form.contains(mark), qPrintable(source));
            }
        }
    }
    // Broken XML ends the loop just as the end of the file does, so without this check a file cut
    // short could pass.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // A file without any translation would get through the loop unchecked.
    QVERIFY(messages > 0);
}

// Every text with a number reads right for the numbers whose forms differ: English has two forms,
// Russian three (1 and 21; 2; 5).
void TestLanguage::countsTakeThePluralForms_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("group");
    // These two templates are the plural texts. The rows whose count takes the singular form write
    // their text out: 1 in English, 1 and 21 in Russian.
    const QString en = "Photos not stamped: %1 of 30. They are left in the list, marked with an error icon.";
    const QString ru = "Не обработано фото: %1 из 30. Они остались в списке и отмечены значком ошибки.";
    QTest::newRow("en 1") << kEnglish << 1
                          << "Photo not stamped: 1 of 30. It is left in the list, marked with an error icon."
                          << "1 photo: E.";
    QTest::newRow("en 2") << kEnglish << 2 << en.arg(2) << "2 photos: E.";
    QTest::newRow("en 5") << kEnglish << 5 << en.arg(5) << "5 photos: E.";
    QTest::newRow("en 21") << kEnglish << 21 << en.arg(21) << "21 photos: E.";
    QTest::newRow("ru 1") << kRussian << 1
                          << "Не обработано фото: 1 из 30. Оно осталось в списке и отмечено значком ошибки."
                          << "1 фото: E.";
    QTest::newRow("ru 2") << kRussian << 2 << ru.arg(2) << "2 фото: E.";
    QTest::newRow("ru 5") << kRussian << 5 << ru.arg(5) << "5 фото: E.";
    QTest::newRow("ru 21") << kRussian << 21
                           << "Не обработано фото: 21 из 30. Оно осталось в списке и отмечено значком ошибки."
                           << "21 фото: E.";
}

void TestLanguage::countsTakeThePluralForms() {
    QFETCH(QString, language);
    QFETCH(int, count);
    QFETCH(QString, summary);
    QFETCH(QString, group);
    LocalizedProgram localized(language);
    QVERIFY(localized.loaded);
    // 30 is the total of photos in the summary, and "E." below stands in for the error text that
    // the group's heading is followed by.
    QCOMPARE(MainWindow::skippedSummary(count, 30), summary);
    QCOMPARE(MainWindow::skippedGroup(count, "E."), group);
}

// A format's caption in the date settings is the text that a photo of 17 June 1990, 17:17 gets once
// that format is saved, whatever the window's language and the date locale: the month's name comes
// from the date locale in both.
void TestLanguage::formatCaptionsAreTheStampedText_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("monthCaption");
    // Two window languages by three date locales make six rows. The expected caption depends on
    // the locale alone.
    for (const QString& language : {kRussian, kEnglish}) {
        QTest::addRow("%s window, Russian dates", qPrintable(language)) << language << "ru"
                                                                        << "17 Июнь 1990";
        QTest::addRow("%s window, English dates", qPrintable(language)) << language << "en"
                                                                        << "17 June 1990";
        QTest::addRow("%s window, C locale", qPrintable(language)) << language << "C"
                                                                   << "17 June 1990";
    }
}

void TestLanguage::formatCaptionsAreTheStampedText() {
    QFETCH(QString, language);
    QFETCH(QString, locale);
    QFETCH(QString, monthCaption);
    LocalizedProgram localized(language);
    QVERIFY(localized.loaded);
    // Stays as it is for the "en" rows.
    LocaleInfo dates = LocaleInfo::English();
    if (locale == "ru") {
        dates = LocaleInfo::Russian();
        dates.timeSeparator.assign(1, '.');  // the time's captions follow the locale too
    } else if (locale == "C") {
        // LC_ALL is C only while FromSystem runs and then gets its old value, so that the later
        // cases are not affected. A variable that was not set comes back empty, which POSIX treats
        // as not set.
        const QByteArray before = qgetenv("LC_ALL");
        qputenv("LC_ALL", "C");
        dates = LocaleInfo::FromSystem();
        qputenv("LC_ALL", before);
    }
    DateTextContext context(dates);
    // The dialog saves its choice into this object and `stamped` reads the formats from it, so
    // both must use the same one. It and the context are declared before the dialog and so outlive
    // it.
    StampSettings settings;
    settings.ShowDate = true;
    DateSettingsDialog dialog(settings, context);
    const std::string photo =
        localized.program->Photo("june.jpg", PhotoSpec{.dateTimeOriginal = "1990:06:17 17:17:42"});
    // Takes the photo through loading and date making anew on each call, with the formats that
    // `settings` holds at that moment. It therefore gives the right text only after saveButton has
    // been clicked.
    const auto stamped = [&] {
        PhotoJob job;
        job.Load(photo);
        job.MakeDateText(MakeDateChoice(false, std::string(),
                                        CreateDateTimeFormat(settings.ShowDate, settings.DateFormat,
                                                             settings.ShowTime, settings.TimeFormat),
                                        settings.ShowDate, settings.DateFormat, "none"),
                         context);
        return QString::fromStdString(job.DateText()).trimmed();
    };
    // Compared with a fixed text, because the comparison at the end would also pass if caption and
    // stamp were wrong in the same way.
    QCOMPARE(dialog.findChild<QRadioButton*>("monthNameDateRadio")->text(), monthCaption);
    QStringList captions, texts;
    for (const char* name : {"dotDateRadio", "slashDateRadio", "monthNameDateRadio", "monthYearDateRadio",
                             "colonTimeRadio", "dashTimeRadio"}) {
        // The names with "Time" are the time formats; the others are date formats.
        const bool time = QByteArray(name).contains("Time");
        dialog.show();
        // Only the part under test is switched on. With both on, the stamp would hold date and
        // time together and could not equal the caption of a single format.
        dialog.findChild<QCheckBox*>("showDateCheck")->setChecked(!time);
        dialog.findChild<QCheckBox*>("showTimeCheck")->setChecked(time);
        auto* radio = dialog.findChild<QRadioButton*>(name);
        QVERIFY(radio);
        radio->click();
        captions << radio->text();
        dialog.findChild<QPushButton*>("saveButton")->click();
        texts << stamped();
    }
    QCOMPARE(captions, texts);
}

void TestLanguage::englishWindowsShowNoRussian() {
    LocalizedProgram english(kEnglish);
    QVERIFY(english.loaded);
    Program& p = *english.program;
    MainWindow& f = *p.window;
    f.show();

    QStringList menus;
    // The order of the menus in the bar is part of the comparison.
    for (QAction* a : f.menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, (QStringList{"File", "Settings", "Help"}));
    QStringList items;
    // The list below is exact, so an item that is added, renamed or moved in these menus has to be
    // changed there too.
    for (QMenu* m : {p.ui.fileMenu, p.ui.settingsMenu, p.ui.helpMenu}) CollectMenu(m, items);
    // This action is in none of the three menus and is therefore added by hand.
    items << p.ui.removeAction->text();
    QCOMPARE(items, (QStringList{"File",
                                 "Add photos...",
                                 "Add a folder...",
                                 "Exit",
                                 "Settings",
                                 "Date...",
                                 "Compression...",
                                 "If a photo has no shooting date",
                                 "No date",
                                 "From EXIF and the file name",
                                 "From EXIF, the file name and the file's modification time",
                                 "Date edge",
                                 "None",
                                 "Outline",
                                 "Shadow",
                                 "Keep EXIF",
                                 "Lossless",
                                 "Язык / Language",
                                 "As the system",
                                 "Русский",
                                 "English",
                                 "The language changes at the next start",
                                 "Skip photos that fail",
                                 "Time shift...",
                                 "Help",
                                 "Visit the program's website...",
                                 "Write to the author...",
                                 "About...",
                                 "Remove"}));

    // What the windows show as they open and work: the preview's line with a date from the
    // file name, the wait window's count, the quality in the title, the pickers' titles.
    const std::string photo = p.Photo("IMG_20230105_142233.jpg", PhotoSpec{.exif = false});
    f.addPaths({QString::fromStdString(photo)});
    // Waits for the text, as it need not be there when addPaths returns. The photo has no EXIF and
    // LocalizedProgram sets DateFallback=name, so 20230105_142233 in the name becomes 05.01.2023
    // 14:22; the seconds are not shown.
    QTRY_COMPARE(p.ui.infoLine->text(),
                 QString("Height: 48px Width: 64px Date: 05.01.2023 14:22 (file name)"));
    p.waitWindow->showProgress(1, 2);
    QCOMPARE(p.waitWindow->windowTitle(), QString("Please wait... 1/2"));
    QCOMPARE(p.qualityDialog->windowTitle(), QString("Quality... 100%"));
    // Starts from the menu texts, because CollectWindow reads controls and tips but no menu items.
    QStringList texts = items;
    for (QWidget* w : english.Windows()) CollectWindow(w, texts);
    texts << p.ui.addPhotosDialog->windowTitle();
    // Both buttons use the same folderPicker, so each picker's title is read and the picker
    // answered before the next button is clicked.
    for (QPushButton* browse : {p.ui.browseButton, p.ui.addFolderButton}) {
        browse->click();
        QFileDialog* picker = OpenFolderPicker(*p.ui.folderPicker);
        QVERIFY(picker);
        texts << picker->windowTitle();
        AnswerFolderPicker(*p.ui.folderPicker, QString());
    }
    // The time shift dialog, with the listed photo's date as its example.
    bool shiftShown = false;
    // Set up before the action is triggered, because trigger returns only once the modal dialog is
    // closed. The guard rejects the dialog on every way out of the handler; otherwise the test
    // would hang there.
    test::WhenModal<QDialog>([&](QDialog* dialog) {
        const auto closeAnyway = qScopeGuard([&] { dialog->reject(); });
        CollectWindow(dialog, texts);
        shiftShown = true;
    });
    f.findChild<QAction*>("timeShiftAction")->trigger();
    // Without this, a dialog that never opened would go unnoticed here, since its texts would just
    // be absent from the list.
    QVERIFY(shiftShown);

    QStringList russian;
    for (const QString& text : texts)
        if (HasCyrillic(text) && !kBothLanguages.contains(text))
            russian << text;
    QVERIFY2(russian.isEmpty(), qPrintable(russian.join(" | ")));
    // The counterpart of the check above: a window that was not collected would show no Russian
    // either, so some texts must be present by name. No shift has been entered yet, so the shifted
    // date equals the photo's own.
    for (const char* title :
         {"About...", "Date settings...", "Quality... 100%", "Add photos...", "Save into folder",
          "Add a folder", "Time shift", "Photo's date: 05.01.2023 14:22", "Shifted: 05.01.2023 14:22"})
        QVERIFY2(texts.contains(QString::fromUtf8(title)), title);
    QCOMPARE(f.findChild<QLabel*>("versionCaption"), nullptr);  // it belongs to the about window
    QVERIFY(p.aboutDialog->findChild<QLabel*>("versionCaption")->text().startsWith("Version "));
}

void TestLanguage::toolkitDialogsFollowTheLanguage_data() {
    // Both texts are Qt's own, not the program's: `cancel` is a button of the file dialog and
    // `selectAll` an item of a text field's context menu.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("selectAll");
    QTest::newRow("Russian") << kRussian << "Отмена"
                             << "Выделить всё";
    QTest::newRow("English") << kEnglish << "Cancel"
                             << "Select All";
}

void TestLanguage::toolkitDialogsFollowTheLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, cancel);
    QFETCH(QString, selectAll);
    LocalizedProgram localized(language);
    QVERIFY(localized.loaded);
    Program& p = *localized.program;
    p.window->show();
    // Has to exist before addPhotos, which opens the dialog and waits for it. A failed QVERIFY2
    // leaves only this handler, so the guard closes the dialog in that case too.
    ModalAnswerer answer([&](QWidget* w) {
        const auto close = qScopeGuard([w] { static_cast<QDialog*>(w)->reject(); });
        QStringList buttons;
        for (QPushButton* b : w->findChildren<QPushButton*>()) buttons << b->text();
        QVERIFY2(buttons.contains(cancel), qPrintable(buttons.join('|')));
    });
    p.window->addPhotos();
    // If no dialog had appeared, the check inside the handler would never have run and the test
    // would pass without it.
    QVERIFY(answer.Answered());
    // The menu is made anew by each call and belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(p.ui.outputFolderEdit->createStandardContextMenu());
    QStringList items;
    // Qt puts the shortcut behind a tab in the item's text; of "Select All\tCtrl+A" only "Select
    // All" is kept.
    for (QAction* a : menu->actions()) items << a->text().section('\t', 0, 0);
    QVERIFY2(items.contains(selectAll), qPrintable(items.join('|')));
}

void TestLanguage::textsFitTheirControls_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("Russian") << kRussian;
    QTest::newRow("English") << kEnglish;
}

// At 96 dpi, in the windows' font as the installed faces give it.
void TestLanguage::textsFitTheirControls() {
    QFETCH(QString, language);
    // Text widths in pixels grow with the resolution, so the test stops here instead of reporting
    // misfits that only another resolution causes.
    QCOMPARE(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), 96);
    LocalizedProgram localized(language);
    QVERIFY(localized.loaded);
    Program& p = *localized.program;
    // The longest line the preview can show: a date with its source beside it.
    const std::string photo =
        p.Photo("IMG_20231231_235959.jpg", PhotoSpec{.width = 4000, .height = 3000, .exif = false});
    p.window->addPaths({QString::fromStdString(photo)});
    QStringList misfits;
    for (QWidget* w : localized.Windows()) {
        // Shown before it is measured, because Qt settles the styles, fonts and layouts of a
        // window when it is first shown; the sizes before that are not the ones a user sees.
        w->show();
        misfits << Misfits(w);
        w->hide();
    }
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join('\n')));
}

void TestLanguage::languageMenuShowsChoosesAndSaves() {
    // The setting says English while the window is Russian: Program does not choose a language
    // from the settings, that is done by main's start. So the menu's marks are compared with the
    // setting and its texts with Russian.
    Program p("[options]\nLanguage=en\n");
    MainWindow& f = *p.window;
    auto* menu = f.findChild<QMenu*>("languageMenu");
    QVERIFY(menu);
    // In "Настройки", right after the lossless item.
    const QList<QAction*> settingsItems = p.ui.settingsMenu->actions();
    const qsizetype losslessAt = settingsItems.indexOf(p.ui.losslessAction);
    // indexOf gives -1 for a missing item, and the second condition keeps the index below within
    // the list.
    QVERIFY(losslessAt >= 0 && losslessAt + 1 < settingsItems.size());
    QCOMPARE(settingsItems[losslessAt + 1], menu->menuAction());
    QCOMPARE(menu->title(), QString("Язык / Language"));
    auto* system = f.findChild<QAction*>("languageSystemAction");
    auto* russian = f.findChild<QAction*>("languageRussianAction");
    auto* english = f.findChild<QAction*>("languageEnglishAction");
    auto* note = f.findChild<QAction*>("languageNoteAction");
    QVERIFY(system && russian && english && note);
    QCOMPARE(system->text(), QString("Как в системе"));
    QCOMPARE(note->text(), QString("Язык сменится при следующем запуске"));
    QVERIFY(!note->isEnabled());
    QVERIFY(english->isChecked() && !russian->isChecked() && !system->isChecked());

    russian->trigger();
    // The choice reaches the settings at once, without a save.
    QCOMPARE(f.settings().Language, std::string("ru"));
    QVERIFY(russian->isChecked() && !english->isChecked());
    QCOMPARE(p.ui.fileMenu->title(), QString("Файл"));  // the window keeps its language until the next start
    system->trigger();
    // "As the system" is stored as an empty value, the same as a setting that was never made.
    QCOMPARE(f.settings().Language, std::string());
    f.quit();
    f.saveSettings();
    QFile ini(QString::fromStdString(p.iniPath));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray written = ini.readAll();
    // The line breaks on both sides make this match a whole line with nothing after the equals
    // sign; "Language=ru" would not match.
    QVERIFY2(written.contains("\nLanguage=\n"), written.constData());

    // A value the menu does not know follows the system, shows so, and is kept until a choice.
    Program unknown("[options]\nLanguage=de\n");
    QVERIFY(unknown.window->findChild<QAction*>("languageSystemAction")->isChecked());
    QCOMPARE(unknown.window->settings().Language, std::string("de"));
}

int main(int argc, char** argv) {
    // `--start-in-language INI`: starts as the program does, in the language that the settings
    // file and the environment choose, and prints the title of the window's first menu.
    if (argc == 3 && std::string(argv[1]) == "--start-in-language") {
        // Qt sees a count of one and so does not try to read the two arguments as its own.
        // QApplication keeps a reference to the count, so the variable has to outlive `app`.
        int appArgc = 1;
        StamporaApplication app(appArgc, argv);
        // Comes before the window is built, because the window's texts are fixed at that point.
        // The file's setting and the system's languages go through the same ChooseUiLanguage that
        // choiceFollowsSettingThenSystem tests.
        app.useLanguage(ChooseUiLanguage(LanguageSetting(argv[2]), SystemUiLanguages()));
        MainWindow window(QString::fromLocal8Bit(argv[2]), 96);
        // The title is there as soon as the window is built, so neither showing it nor an event
        // loop is needed. The output must stay this one line, as startChoosesFromEnvironment
        // compares all of it.
        std::cout << window.findChild<QMenu*>("fileMenu")->title().toStdString() << std::endl;
        return 0;
    }
    // Made before the tests run and alive until they end, since LocalizedProgram takes it from
    // QCoreApplication::instance.
    StamporaApplication app(argc, argv);
    TestLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_language.moc"
