#pragma once
// The date settings dialog: corner, colour, face and style of the stamp, the date
// and time formats, and the fixed date that may replace the shooting date.

#include <QDialog>
#include <QFont>

#include <array>
#include <exception>
#include <functional>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace stampora {

struct StampSettings;
class DateTextContext;
class ColorBox;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    TForm4(StampSettings& settings, DateTextContext& dateContext, QWidget* parent = nullptr);

    // Run at the end of saving, before the dialog closes: the main window's
    // refresh from the settings.
    void setActivateMain(std::function<void()> fn);

    // Where a loading error goes when the dialog opens (it cannot leave the show
    // event). The default is ShowErrorBox. Called from the event loop just after
    // the opening, so that the box stands over the open dialog.
    static std::function<void(const std::exception&)> errorReporter;

    // The face and style that "Шрифт" edits and "Сохранить" stores.
    const QFont& dialogFont() const { return FontDialog1; }

public slots:
    // Loads the controls from the settings; runs on every opening. Throws
    // DateParseError when the fixed date is in use and cannot be read.
    void FormActivate();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void Button1Click();  // "Шрифт"
    void Button2Click();  // "Закрыть"
    void Button3Click();  // "Сохранить"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateDateGroup();
    void CreatePositionGroup();
    void CreateColorGroup();
    void CreateTimeGroup();
    void CreateOtherDateGroup();
    void CreateButtons();

    StampSettings& settings_;
    DateTextContext& dateContext_;
    std::function<void()> activateMain_;

    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    // RadioButton1..4 (corners), 5..6 (time), 7..10 (date), in that order.
    std::array<QRadioButton*, 4> cornerButtons_{};
    std::array<QRadioButton*, 2> timeButtons_{};
    std::array<QRadioButton*, 4> dateButtons_{};
    ColorBox* ColorBox1 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QFont FontDialog1;
};

}  // namespace stampora
