// SPDX-License-Identifier: GPL-3.0-or-later
// The date settings dialog: enabling rules, loading and saving, the font
// dialog, the fixed date, and a fixed date that cannot be read.

#include "dialogs/datesettingsdialog.h"

#include "datetext/datetext.h"
#include "modalhelper.h"
#include "settingsfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <optional>
#include <vector>

using namespace stampora;
using stampora::test::Describe;
using stampora::test::StoredSettings;

namespace {

// Drives DateSettingsDialog through its real controls and compares the record it edits. A test
// builds a record, gives it to the dialog, which keeps working on that same object, and shows the
// dialog; showing is what loads the record into the controls. Save writes the controls back and
// runs the after-save callback, while close leaves the record alone. Error boxes are answered by
// the recorder in boxes_, and modal dialogs by WhenModal, which has to be set up before the call
// that opens them.
constexpr std::int32_t kNoColor = static_cast<std::int32_t>(0xFF000000u);

// Searches all levels below the window by type and object name. A missing control ends the test
// program through qFatal, so callers use the result without a null check.
template <class T>
T* Child(QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// The radio buttons of each group.
const QStringList kCornerRadios{"leftTopRadio", "rightBottomRadio", "rightTopRadio", "leftBottomRadio"};
const QStringList kTimeRadios{"colonTimeRadio", "dashTimeRadio"};
const QStringList kDateRadios{"dotDateRadio", "slashDateRadio", "monthNameDateRadio", "monthYearDateRadio"};

// The chosen buttons among `group`: exactly one when the group works.
QString ChosenName(QWidget& dialog, const QStringList& group) {
    QStringList chosen;
    for (const QString& name : group) {
        if (Child<QRadioButton>(dialog, qPrintable(name))->isChecked())
            chosen << name;
    }
    // No chosen button gives an empty text and two give "a,b", so comparing with a single name
    // also shows that the choice is exclusive.
    return chosen.join(QLatin1Char(','));
}

// One load and save with no control touched in between. `stored` is applied to StoredSettings()
// and `saved` to a copy of the result, so an empty `saved` means the record must come back
// unchanged.
struct RoundTripCase {
    const char* name;
    std::function<void(StampSettings&)> stored;  // changes to StoredSettings()
    std::function<void(StampSettings&)> saved;   // changes to the stored record that saving makes
};

const std::vector<RoundTripCase>& RoundTripCases() {
    // A colour missing from the list leaves nothing selected, and saving then stores kNoColor:
    // 0x00123456 becomes 0xFF000000. Scroll Bar has that very value, so its row comes back
    // unchanged. Text that matches no button, including a corner in other letter case, is replaced
    // by the value of the button already chosen.
    static const std::vector<RoundTripCase> cases{
        {"stored defaults", [](auto&) {}, [](auto&) {}},
        {"corner lefttop", [](auto& s) { s.DatePos = "lefttop"; }, [](auto&) {}},
        {"corner righttop", [](auto& s) { s.DatePos = "righttop"; }, [](auto&) {}},
        {"corner leftbottom", [](auto& s) { s.DatePos = "leftbottom"; }, [](auto&) {}},
        {"time hh-nn, not shown",
         [](auto& s) {
             // Kept through saving although the time is not shown: a disabled radio button still
             // holds the group's choice.
             s.TimeFormat = "hh-nn";
             s.ShowTime = false;
         },
         [](auto&) {}},
        {"date with slashes", [](auto& s) { s.DateFormat = "dd'/'mm'/'yyyy"; }, [](auto&) {}},
        {"date with month name", [](auto& s) { s.DateFormat = "dd mmmm yyyy"; }, [](auto&) {}},
        {"month and year, date not shown",
         [](auto& s) {
             s.DateFormat = "mmmm yyyy";
             s.ShowDate = false;
         },
         [](auto&) {}},
        {"neither date nor time",
         [](auto& s) {
             s.ShowDate = false;
             s.ShowTime = false;
         },
         [](auto&) {}},
        {"standard colour Navy", [](auto& s) { s.ColorDate = 0x00800000; }, [](auto&) {}},
        {"extended colour Cream", [](auto& s) { s.ColorDate = 0x00F0FBFF; }, [](auto&) {}},
        {"system colour Window Text", [](auto& s) { s.ColorDate = std::int32_t(0xFF000008u); }, [](auto&) {}},
        {"Scroll Bar, same value as no selection", [](auto& s) { s.ColorDate = kNoColor; }, [](auto&) {}},
        {"colour not in the list", [](auto& s) { s.ColorDate = 0x00123456; },
         [](auto& s) { s.ColorDate = kNoColor; }},
        {"face and all four style bits",
         [](auto& s) {
             s.font = "DejaVu Serif";
             // All four style bits, 1 + 2 + 4 + 8. The next row stores 0xF5, binary 1111 0101, of
             // which only the low four bits, 0101 = 5, are saved.
             s.FontStyle = 15;
         },
         [](auto&) {}},
        {"style bits beyond the four", [](auto& s) { s.FontStyle = 0xF5; }, [](auto& s) { s.FontStyle = 5; }},
        {"corner in other letter case", [](auto& s) { s.DatePos = "LeftTop"; },
         [](auto& s) { s.DatePos = "rightbottom"; }},
        {"unknown time format", [](auto& s) { s.TimeFormat = "HH:mm"; },
         [](auto& s) { s.TimeFormat = "hh:nn"; }},
        {"unknown date format", [](auto& s) { s.DateFormat = "yyyy-mm-dd"; },
         [](auto& s) { s.DateFormat = "dd.mm.yyyy"; }},
        {"fixed date drops the time",
         [](auto& s) {
             // ShowTime is true in StoredSettings(). Loading a fixed date unticks the time, so
             // saving stores false without a click.
             s.useOtherDate = true;
             s.OtherDate = "05.03.2009";
         },
         [](auto& s) { s.ShowTime = false; }},
        {"fixed date written short",
         [](auto& s) {
             s.useOtherDate = true;
             s.OtherDate = "5.3.2009";
             // Already false here, so that the spelling of the date is the only thing saving
             // changes.
             s.ShowTime = false;
         },
         [](auto& s) { s.OtherDate = "05.03.2009"; }},
        {"fixed date, first day of year 100",
         [](auto& s) {
             s.useOtherDate = true;
             // A picker limited to a narrower range would move this date, and saving would store
             // the moved one.
             s.OtherDate = "01.01.0100";
             s.ShowTime = false;
         },
         [](auto&) {}},
        {"fixed date, last day of year 9999",
         [](auto& s) {
             s.useOtherDate = true;
             s.OtherDate = "31.12.9999";
             s.ShowTime = false;
         },
         [](auto&) {}},
        {"unused fixed date is neither read nor changed",
         [](auto& s) {
             s.useOtherDate = false;
             // Reading this text would raise an error box, and roundTrip() requires that there was
             // none.
             s.OtherDate = "not a date";
         },
         [](auto&) {}},
    };
    return cases;
}

}  // namespace

class TestDateSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void enablingRules_data();
    void enablingRules();
    void roundTrip_data();
    void roundTrip();
    void unmatchedValuesKeepThePreviousChoice();
    void fixedDateIsDayMonthYearInEveryLocale_data();
    void fixedDateIsDayMonthYearInEveryLocale();
    void saveWithoutFixedDateKeepsOtherDate();
    void closeStoresNothingAndNextOpeningShowsTheSettings();
    void saveRefreshesMainWindowBeforeClosing();
    void fontDialog_data();
    void fontDialog();
    void fontChoiceDroppedByClose();
    void unreadableFixedDate_data();
    void unreadableFixedDate();
    void loadsOnEveryExec();
    void typedFixedDate_data();
    void typedFixedDate();

private:
    // The error boxes shown during a test, answered with OK.
    std::optional<test::ErrorBoxRecorder> boxes_;
    // The dialogs are given this object. Each is local to its test function and gone before init()
    // replaces the context for the next run.
    std::optional<DateTextContext> context_;
};

void TestDateSettingsDialog::init() {
    // QtTest runs init() before each data row, so recorded texts never carry over. The recorder
    // must exist before a dialog is shown, as a modal error box would otherwise wait for a click.
    boxes_.emplace();
    context_.emplace(LocaleInfo::English());
    // A fixed year and the English locale keep the results independent of the clock and the
    // environment.
    context_->PinCurrentYear(2024);
}

void TestDateSettingsDialog::cleanup() {
    boxes_.reset();
    // The default locale belongs to the whole process, so a row that changed it would affect the
    // tests after it.
    QLocale::setDefault(QLocale::c());
}

void TestDateSettingsDialog::enablingRules_data() {
    // Check boxes clicked in this order; the other columns describe the state after the last
    // click.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("timeBox");  // showTimeCheck: "ticked", "unticked" or "unticked, disabled"
    QTest::addColumn<bool>("timeFormats");
    QTest::addColumn<bool>("dateFormats");
    QTest::addColumn<bool>("picker");

    // The dialog is not shown in this test, so nothing is loaded: the time is unticked although
    // the record has ShowTime set.
    QTest::newRow("as created") << QStringList{} << "unticked" << false << false << false;
    QTest::newRow("time ticked") << QStringList{"showTimeCheck"} << "ticked" << true << false << false;
    QTest::newRow("time unticked again")
        << QStringList{"showTimeCheck", "showTimeCheck"} << "unticked" << false << false << false;
    QTest::newRow("date ticked") << QStringList{"showDateCheck"} << "unticked" << false << true << false;
    QTest::newRow("date unticked again")
        << QStringList{"showDateCheck", "showDateCheck"} << "unticked" << false << false << false;
    QTest::newRow("fixed date unticks the time")
        << QStringList{"showTimeCheck", "fixedDateCheck"} << "unticked, disabled" << false << false << true;
    QTest::newRow("time cannot be ticked under a fixed date")
        << QStringList{"fixedDateCheck", "showTimeCheck"} << "unticked, disabled" << false << false << true;
    // The second click on the fixed date enables the time box again but does not bring back the
    // tick that the first one removed.
    QTest::newRow("fixed date given up: time enabled, still unticked")
        << QStringList{"showTimeCheck", "fixedDateCheck", "fixedDateCheck"} << "unticked" << false << false
        << false;
    // The date's tick and its format buttons stay usable under a fixed date; only the time is
    // excluded.
    QTest::newRow("fixed date leaves the date alone")
        << QStringList{"showDateCheck", "fixedDateCheck"} << "unticked, disabled" << false << true << true;
}

void TestDateSettingsDialog::enablingRules() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, timeBox);
    QFETCH(bool, timeFormats);
    QFETCH(bool, dateFormats);
    QFETCH(bool, picker);

    StampSettings settings = StoredSettings();
    DateSettingsDialog dialog(settings, *context_);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Настройки даты..."));
    for (const QString& name : clicks)
        Child<QCheckBox>(dialog, qPrintable(name))->click();  // does nothing on a disabled box

    auto* time = Child<QCheckBox>(dialog, "showTimeCheck");
    // Joins tick and enabled state into one text, so an unticked box that is disabled gives
    // "unticked, disabled" and a failure shows both.
    QCOMPARE(QString(time->isChecked() ? "ticked" : "unticked") + (time->isEnabled() ? "" : ", disabled"),
             timeBox);
    for (const char* name : {"colonTimeRadio", "dashTimeRadio", "timeFormatLabel"})
        QCOMPARE(Child<QWidget>(dialog, name)->isEnabled(), timeFormats);
    for (const char* name :
         {"dotDateRadio", "slashDateRadio", "monthNameDateRadio", "monthYearDateRadio", "dateFormatLabel"})
        QCOMPARE(Child<QWidget>(dialog, name)->isEnabled(), dateFormats);
    QCOMPARE(Child<QWidget>(dialog, "fixedDateEdit")->isEnabled(), picker);
    // One choice of each group stays made, enabled or not.
    QCOMPARE(ChosenName(dialog, kTimeRadios), QStringLiteral("colonTimeRadio"));
    QCOMPARE(ChosenName(dialog, kDateRadios), QStringLiteral("dotDateRadio"));
    QCOMPARE(ChosenName(dialog, kCornerRadios), QStringLiteral("rightBottomRadio"));
}

void TestDateSettingsDialog::roundTrip_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < RoundTripCases().size(); ++i)
        QTest::newRow(RoundTripCases()[i].name) << int(i);
}

void TestDateSettingsDialog::roundTrip() {
    QFETCH(int, row);
    const RoundTripCase& c = RoundTripCases()[row];
    StampSettings settings = StoredSettings();
    c.stored(settings);
    // Copied before the dialog exists, because saving changes `settings` itself.
    StampSettings expected = settings;
    c.saved(expected);

    DateSettingsDialog dialog(settings, *context_);
    dialog.show();
    for (const QStringList* group : {&kCornerRadios, &kTimeRadios, &kDateRadios}) {
        const QString chosen = ChosenName(dialog, *group);
        // Exactly one button per group: an empty text means none, and a comma means several.
        QVERIFY2(!chosen.isEmpty() && !chosen.contains(QLatin1Char(',')), qPrintable(chosen));
    }
    Child<QPushButton>(dialog, "saveButton")->click();

    // Compares the whole record, so a change to a field with no control here, such as Compression
    // or OutDir, fails too.
    QCOMPARE(Describe(settings), Describe(expected));
    QVERIFY(!dialog.isVisible());
    QVERIFY(boxes_->texts().isEmpty());
}

void TestDateSettingsDialog::unmatchedValuesKeepThePreviousChoice() {
    StampSettings settings = StoredSettings();
    settings.DatePos = "leftbottom";
    settings.TimeFormat = "hh-nn";
    settings.DateFormat = "mmmm yyyy";
    // This first opening sets the radio buttons to choices that differ from those of a new dialog.
    // Closing leaves them set in the dialog object.
    DateSettingsDialog dialog(settings, *context_);
    dialog.show();
    Child<QPushButton>(dialog, "closeButton")->click();

    // None of these three values belongs to a button, so loading them on the next show() leaves
    // each group as it was.
    settings.DatePos = "center";
    settings.TimeFormat = "";
    settings.DateFormat = "d.m.yy";
    dialog.show();
    QCOMPARE(ChosenName(dialog, kCornerRadios), QStringLiteral("leftBottomRadio"));
    Child<QPushButton>(dialog, "saveButton")->click();
    // Saving writes the value of the chosen button, so "center" is replaced by "leftbottom". A new
    // dialog would have given "rightbottom".
    QCOMPARE(settings.DatePos, std::string("leftbottom"));
    QCOMPARE(settings.TimeFormat, std::string("hh-nn"));
    QCOMPARE(settings.DateFormat, std::string("mmmm yyyy"));
}

void TestDateSettingsDialog::fixedDateIsDayMonthYearInEveryLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("en_US") << "en_US";
    QTest::newRow("de_DE") << "de_DE";
    QTest::newRow("ru_RU") << "ru_RU";
    QTest::newRow("ja_JP") << "ja_JP";
}

void TestDateSettingsDialog::fixedDateIsDayMonthYearInEveryLocale() {
    QFETCH(QString, locale);
    // Set before the dialog is built, since widgets take the default locale when they are created.
    QLocale::setDefault(QLocale(locale));

    StampSettings settings = StoredSettings();
    settings.useOtherDate = true;
    settings.OtherDate = "20.07.2007";
    DateSettingsDialog dialog(settings, *context_);
    dialog.show();
    auto* picker = Child<QDateEdit>(dialog, "fixedDateEdit");
    QCOMPARE(picker->date(), QDate(2007, 7, 20));
    QCOMPARE(picker->text(), QStringLiteral("20.07.2007"));

    // Both numbers could be a month, so a month-first order would show up here as "03.05.2009".
    picker->setDate(QDate(2009, 3, 5));
    Child<QPushButton>(dialog, "saveButton")->click();
    QCOMPARE(settings.OtherDate, std::string("05.03.2009"));
    QVERIFY(settings.useOtherDate);

    // Moves the picker away after saving. The next show() has to bring back 5 March from the
    // record, not the date left in the control.
    picker->setDate(QDate(2000, 1, 1));
    dialog.show();
    QCOMPARE(picker->date(), QDate(2009, 3, 5));
    QVERIFY(boxes_->texts().isEmpty());
}

void TestDateSettingsDialog::saveWithoutFixedDateKeepsOtherDate() {
    StampSettings settings = StoredSettings();
    settings.useOtherDate = true;
    settings.OtherDate = "05.03.2009";
    DateSettingsDialog dialog(settings, *context_);
    dialog.show();
    Child<QCheckBox>(dialog, "fixedDateCheck")->click();
    // The picker is disabled by now, but setDate() still changes it. Without the tick this date
    // must not reach the record.
    Child<QDateEdit>(dialog, "fixedDateEdit")->setDate(QDate(2011, 11, 11));
    Child<QPushButton>(dialog, "saveButton")->click();

    QVERIFY(!settings.useOtherDate);
    QCOMPARE(settings.OtherDate, std::string("05.03.2009"));
}

void TestDateSettingsDialog::closeStoresNothingAndNextOpeningShowsTheSettings() {
    StampSettings settings = StoredSettings();
    settings.DatePos = "righttop";
    settings.ColorDate = 0x00008000;
    settings.ShowDate = false;
    settings.DateFormat = "dd mmmm yyyy";
    settings.OtherDate = "01.02.2003";
    // A separate copy, because the dialog works on `settings` and a comparison with itself would
    // prove nothing.
    const StampSettings stored = settings;

    int refreshes = 0;
    DateSettingsDialog dialog(settings, *context_);
    dialog.setAfterSave([&] { ++refreshes; });
    dialog.show();
    // Change every control, the fixed date last (it disables the time).
    Child<QRadioButton>(dialog, "leftTopRadio")->click();
    // The record has ShowDate off, so this ticks the box. It comes before the date format below,
    // whose button is disabled until then and would ignore the click.
    Child<QCheckBox>(dialog, "showDateCheck")->click();
    Child<QRadioButton>(dialog, "monthYearDateRadio")->click();
    // Works because the time is still ticked from the record; after the fixed date is ticked this
    // button is disabled.
    Child<QRadioButton>(dialog, "dashTimeRadio")->click();
    Child<QComboBox>(dialog, "colorBox")->setCurrentIndex(0);
    Child<QCheckBox>(dialog, "fixedDateCheck")->click();
    Child<QDateEdit>(dialog, "fixedDateEdit")->setDate(QDate(2020, 2, 29));
    Child<QPushButton>(dialog, "closeButton")->click();

    QCOMPARE(Describe(settings), Describe(stored));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    // Closing must not run the after-save callback.
    QCOMPARE(refreshes, 0);

    // The fixed-date tick left behind is dropped too, so the time is usable again.
    dialog.show();
    QVERIFY(!Child<QCheckBox>(dialog, "fixedDateCheck")->isChecked());
    QVERIFY(!Child<QWidget>(dialog, "fixedDateEdit")->isEnabled());
    QVERIFY(Child<QCheckBox>(dialog, "showTimeCheck")->isChecked());
    QVERIFY(Child<QCheckBox>(dialog, "showTimeCheck")->isEnabled());
    QVERIFY(Child<QWidget>(dialog, "colonTimeRadio")->isEnabled());
    QVERIFY(!Child<QCheckBox>(dialog, "showDateCheck")->isChecked());
    QCOMPARE(ChosenName(dialog, kCornerRadios), QStringLiteral("rightTopRadio"));
    QCOMPARE(ChosenName(dialog, kTimeRadios), QStringLiteral("colonTimeRadio"));
    QCOMPARE(ChosenName(dialog, kDateRadios), QStringLiteral("monthNameDateRadio"));
    // The stored 0x00008000 has only its middle byte set, and that byte is green.
    QCOMPARE(Child<QComboBox>(dialog, "colorBox")->currentText(), QStringLiteral("Green"));
    Child<QPushButton>(dialog, "saveButton")->click();
    // Saving straight after the second opening gives the first record again, so no control kept a
    // dropped change.
    QCOMPARE(Describe(settings), Describe(stored));
}

void TestDateSettingsDialog::saveRefreshesMainWindowBeforeClosing() {
    StampSettings settings = StoredSettings();
    DateSettingsDialog dialog(settings, *context_);
    QStringList seen;
    // Notes the record and the window state at the moment of the call, which cannot be told
    // afterwards.
    dialog.setAfterSave([&] {
        seen << QStringLiteral("%1 %2 visible=%3")
                    .arg(QString::fromStdString(settings.DatePos))
                    .arg(settings.ShowTime)
                    .arg(dialog.isVisible());
    });
    dialog.show();
    Child<QRadioButton>(dialog, "leftBottomRadio")->click();
    Child<QCheckBox>(dialog, "showTimeCheck")->click();
    Child<QPushButton>(dialog, "saveButton")->click();

    // The record already holds the new corner and the unticked time while the window is still
    // visible. A list of one entry also shows that the callback ran once.
    QCOMPARE(seen, QStringList{"leftbottom 0 visible=1"});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

void TestDateSettingsDialog::fontDialog_data() {
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("style");
    // Stored: underline (4). The dialog offers no effects, so underline stays.
    QTest::newRow("confirmed") << true << "DejaVu Serif" << (1 | 2 | 4);
    // Confirming adds bold (1) and italic (2) from the chosen font to the stored underline (4),
    // giving 7. Cancelling must leave the face and the 4 alone.
    QTest::newRow("cancelled") << false << "DejaVu Sans" << 4;
}

void TestDateSettingsDialog::fontDialog() {
    QFETCH(bool, confirm);
    QFETCH(QString, face);
    QFETCH(int, style);

    StampSettings settings = StoredSettings();
    settings.font = "DejaVu Sans";
    settings.FontStyle = 4;
    DateSettingsDialog dialog(settings, *context_);
    dialog.show();

    // WhenModal only warns when no dialog appears, so this flag is what makes the test fail in
    // that case.
    bool answered = false;
    int effectBoxes = 0, effectBoxesShown = 0;
    // Set up before the click, because the click does not return until the font dialog is closed.
    test::WhenModal<QFontDialog>([&](QFontDialog* fontDialog) {
        answered = true;
        for (QCheckBox* box : fontDialog->findChildren<QCheckBox*>()) {
            ++effectBoxes;
            // Adds 1 for a box that would show along with its dialog, 0 for a hidden one.
            effectBoxesShown += box->isVisibleTo(fontDialog);
        }
        // The sample box shows its text, with room for it.
        auto* sample = fontDialog->findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit"));
        QVERIFY(sample);
        QVERIFY(sample->isVisible());
        QVERIFY(!sample->text().isEmpty());
        QVERIFY2(sample->height() >= sample->fontMetrics().height(),
                 qPrintable(QStringLiteral("%1 px for a line of %2 px")
                                .arg(sample->height())
                                .arg(sample->fontMetrics().height())));
        QFont chosen(QStringLiteral("DejaVu Serif"), 20);
        chosen.setBold(true);
        chosen.setItalic(true);
        fontDialog->setCurrentFont(chosen);
        confirm ? fontDialog->accept() : fontDialog->reject();
    });
    Child<QPushButton>(dialog, "fontButton")->click();
    QVERIFY(answered);
    // Without this the next check would also pass if the search had found no boxes.
    QVERIFY(effectBoxes > 0);  // Qt's own dialog has underline and strike-out boxes: hidden here
    QCOMPARE(effectBoxesShown, 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(settings.font, std::string("DejaVu Sans"));  // nothing stored before "Сохранить"

    Child<QPushButton>(dialog, "saveButton")->click();
    QCOMPARE(QString::fromStdString(settings.font), face);
    QCOMPARE(int(settings.FontStyle), style);
}

void TestDateSettingsDialog::fontChoiceDroppedByClose() {
    StampSettings settings = StoredSettings();
    settings.font = "DejaVu Sans";
    settings.FontStyle = 2;
    DateSettingsDialog dialog(settings, *context_);
    dialog.show();
    test::WhenModal<QFontDialog>([](QFontDialog* fontDialog) {
        fontDialog->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 12, QFont::Bold));
        fontDialog->accept();
    });
    Child<QPushButton>(dialog, "fontButton")->click();
    // The choice is held by the dialog until it is saved; the record still names the old face.
    QCOMPARE(dialog.dialogFont().family(), QStringLiteral("DejaVu Serif"));
    Child<QPushButton>(dialog, "closeButton")->click();

    // Showing loads the font from the record again, which drops the confirmed but unsaved choice.
    dialog.show();
    QCOMPARE(dialog.dialogFont().family(), QStringLiteral("DejaVu Sans"));
    Child<QPushButton>(dialog, "saveButton")->click();
    QCOMPARE(settings.font, std::string("DejaVu Sans"));
    // The bold of the dropped font must be gone as well as its face.
    QCOMPARE(int(settings.FontStyle), 2);
}

void TestDateSettingsDialog::unreadableFixedDate_data() {
    QTest::addColumn<QString>("otherDate");
    QTest::newRow("empty") << "";
    // Well formed but not in the calendar: the text must be refused, not moved to a nearby day.
    QTest::newRow("no such day") << "31.02.2009";
    QTest::newRow("text") << "yesterday";
}

void TestDateSettingsDialog::unreadableFixedDate() {
    QFETCH(QString, otherDate);
    StampSettings settings = StoredSettings();
    settings.DatePos = "lefttop";
    settings.useOtherDate = true;
    settings.OtherDate = otherDate.toStdString();
    DateSettingsDialog dialog(settings, *context_);
    dialog.show();

    // The recorder answers the box from a timer, so this check keeps the event loop running until
    // the text arrives.
    QTRY_COMPARE(boxes_->texts(),
                 QStringList{QStringLiteral("'%1' is not a valid date and time.").arg(otherDate)});
    QCOMPARE(boxes_->titles(), QStringList{"Stampora"});
    // Loading stopped after the fixed-date box: what came before it took effect.
    QVERIFY(dialog.isVisible());
    QCOMPARE(ChosenName(dialog, kCornerRadios), QStringLiteral("leftTopRadio"));
    QVERIFY(Child<QCheckBox>(dialog, "fixedDateCheck")->isChecked());
    QVERIFY(!Child<QCheckBox>(dialog, "showTimeCheck")->isEnabled());
    auto* picker = Child<QDateEdit>(dialog, "fixedDateEdit");
    QVERIFY(picker->isEnabled());
    // No row contains this date. It is the one the picker started with, left in place because the
    // text could not be read.
    QCOMPARE(picker->date(), QDate(2007, 7, 20));

    // Still usable: saving stores the date the picker shows.
    picker->setDate(QDate(2012, 12, 21));
    Child<QPushButton>(dialog, "saveButton")->click();
    QCOMPARE(settings.OtherDate, std::string("21.12.2012"));
    // Still the one box from loading: saving a readable date adds none.
    QCOMPARE(boxes_->texts().size(), 1);
}

void TestDateSettingsDialog::loadsOnEveryExec() {
    StampSettings settings = StoredSettings();
    settings.ShowTime = false;
    DateSettingsDialog dialog(settings, *context_);

    // First opening: loads, the user ticks the time and saves.
    bool timeLoaded = true;
    // Set up before exec(), which returns only when the dialog is closed. The callback runs inside
    // it, with the record already loaded.
    test::WhenModal<DateSettingsDialog>([&](DateSettingsDialog* opened) {
        timeLoaded = Child<QCheckBox>(*opened, "showTimeCheck")->isChecked();
        Child<QCheckBox>(*opened, "showTimeCheck")->click();
        Child<QPushButton>(*opened, "saveButton")->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    // The variable starts as true, so this also fails if the callback never ran.
    QVERIFY(!timeLoaded);
    QVERIFY(settings.ShowTime);

    // Second opening, with an unreadable fixed date: the error is reported while
    // the dialog is open and modal, and it can still be left.
    settings.useOtherDate = true;
    settings.OtherDate = "";
    bool stillOpen = false;
    // While the error box is on top, the active modal widget is not a DateSettingsDialog, so
    // WhenModal keeps polling until the box has been answered.
    test::WhenModal<DateSettingsDialog>([&](DateSettingsDialog* opened) {
        // Runs the event loop inside the callback, which lets the recorder's timer go on answering
        // boxes.
        const bool reported = QTest::qWaitFor([&] { return !boxes_->texts().isEmpty(); });
        // The dialog must be the active modal widget again, which means the error box is gone and
        // input reaches the dialog.
        stillOpen = reported && opened->isVisible() && QApplication::activeModalWidget() == opened;
        Child<QPushButton>(*opened, "closeButton")->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(stillOpen);
    QCOMPARE(boxes_->texts().size(), 1);
    // Loading a fixed date unticks the time in the dialog, but after closing the record keeps the
    // saved true.
    QVERIFY(settings.ShowTime);
}

void TestDateSettingsDialog::typedFixedDate_data() {
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<QString>(
        "start");  // where the cursor is put: "Home", "End", "click left", "click right"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    const QDate july(2007, 7, 20);
    QTest::newRow("whole date after Home") << july << "Home"
                                           << "05.03.2009" << QDate(2009, 3, 5);
    // Two digits complete the day and the month, so typing moves to the next part without a
    // separator.
    QTest::newRow("digits only") << july << "Home"
                                 << "05032009" << QDate(2009, 3, 5);
    QTest::newRow("single-digit day and month") << july << "Home"
                                                << "5.3.2009" << QDate(2009, 3, 5);
    // A typed 1 could still become 10 to 19, so only the separator can end the day here. In the
    // row above no day starts with 5 and goes on.
    QTest::newRow("day 1 ended by the separator") << july << "Home"
                                                  << "1.3.2009" << QDate(2009, 3, 1);
    QTest::newRow("two-digit day and month") << july << "Home"
                                             << "31.12.1999" << QDate(1999, 12, 31);
    // When 29.02 has been typed the year is still 2007, which has no such day. The 29 must survive
    // until 2008 is complete.
    QTest::newRow("leap day typed over a common year") << july << "Home"
                                                       << "29.02.2008" << QDate(2008, 2, 29);
    // February is shown while 31 is typed, so the day must not be cut to 28 before the month
    // changes to March.
    QTest::newRow("31st typed over a February") << QDate(2007, 2, 20) << "Home"
                                                << "31.03.2009" << QDate(2009, 3, 31);
    // Here the finished month really is too short, so the day ends at the last one it has, 28.
    QTest::newRow("day too large for the month typed") << july << "Home"
                                                       << "31.02.2009" << QDate(2009, 2, 28);
    // The cursor ends up in the year, so typing changes only that part and leaves 20 July.
    QTest::newRow("End, then a year") << july << "End"
                                      << "1999" << QDate(1999, 7, 20);
    QTest::newRow("click into the day") << july << "click left"
                                        << "05" << QDate(2007, 7, 5);
    QTest::newRow("click at the end, then a year") << july << "click right"
                                                   << "2010" << QDate(2010, 7, 20);
}

void TestDateSettingsDialog::typedFixedDate() {
    QFETCH(QDate, shown);
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QDate, date);

    StampSettings settings = StoredSettings();
    settings.useOtherDate = true;
    // The starting date goes through the record and the dialog's loading. Qt writes the month as
    // MM, while the record's own formats use mm.
    settings.OtherDate = shown.toString(QStringLiteral("dd.MM.yyyy")).toStdString();
    DateSettingsDialog dialog(settings, *context_);
    dialog.show();
    // Key events and focus need an active window; hasFocus() below would not become true without
    // one.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* picker = Child<QDateEdit>(dialog, "fixedDateEdit");
    QCOMPARE(picker->date(), shown);
    picker->setFocus();
    QTRY_VERIFY(picker->hasFocus());

    if (start == "Home" || start == "End") {
        QTest::keyClick(picker, start == "Home" ? Qt::Key_Home : Qt::Key_End);
    } else {
        // The date field draws its text in an inner line edit, and a click has to land there to
        // place the cursor. The points are 3 px inside its edges: the left one is in the day, the
        // right one at the end of the text.
        auto* text = picker->findChild<QLineEdit*>();
        QVERIFY(text);
        QTest::mouseClick(text, Qt::LeftButton, {},
                          QPoint(start == "click left" ? 3 : text->width() - 3, text->height() / 2));
    }
    QTest::keyClicks(picker, typed);
    QCOMPARE(picker->date(), date);

    Child<QPushButton>(dialog, "saveButton")->click();
    // The saved text has two-digit day and month whatever was typed: "5.3.2009" is stored as
    // "05.03.2009".
    QCOMPARE(QString::fromStdString(settings.OtherDate), date.toString(QStringLiteral("dd.MM.yyyy")));
}

QTEST_MAIN(TestDateSettingsDialog)
#include "tst_datesettingsdialog.moc"
