// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The date settings dialog: corner, colour, face and style of the stamp, the date
// and time formats, and the fixed date that may replace the shooting date.

#include <QDialog>
#include <QFont>

#include <array>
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

class DateSettingsDialog : public QDialog {
    Q_OBJECT
public:
    DateSettingsDialog(StampSettings& settings, DateTextContext& dateContext, QWidget* parent = nullptr);

    // Run at the end of saving, before the dialog closes: the main window's
    // refresh from the settings.
    void setAfterSave(std::function<void()> fn);

    // The face and style that "Шрифт" edits and "Сохранить" stores.
    const QFont& dialogFont() const { return stampFont_; }

public slots:
    // Loads the controls from the settings; runs on every opening. Throws
    // DateParseError when the fixed date is in use and cannot be read.
    void showSettings();
    void applyFixedDateCheck();  // the fixed date on: its field usable, the time off
    void enableTimeFormats();    // the time formats usable while the time is shown
    void enableDateFormats();    // the date formats usable while the date is shown
    void chooseFont();           // "Шрифт"
    void closeWithoutSaving();   // "Закрыть"
    void saveAndClose();         // "Сохранить"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createDateGroup();
    void createPositionGroup();
    void createColorGroup();
    void createTimeGroup();
    void createFixedDateGroup();
    void createButtons();
    // The font button's tooltip: the face the stamp is drawn in for the face chosen.
    void showStampFace();

    StampSettings& settings_;
    DateTextContext& dateContext_;
    std::function<void()> afterSave_;

    QCheckBox* fixedDateCheck_ = nullptr;
    QCheckBox* showTimeCheck_ = nullptr;
    QCheckBox* showDateCheck_ = nullptr;
    QLabel* timeFormatLabel_ = nullptr;
    QLabel* dateFormatLabel_ = nullptr;
    // In the order of the stored values (kCornerValues, kTimeFormats, kDateFormats).
    std::array<QRadioButton*, 4> cornerButtons_{};
    std::array<QRadioButton*, 2> timeButtons_{};
    std::array<QRadioButton*, 4> dateButtons_{};
    ColorBox* colorBox_ = nullptr;
    QDateEdit* fixedDateEdit_ = nullptr;
    QPushButton* fontButton_ = nullptr;
    QFont stampFont_;
};

}  // namespace stampora
