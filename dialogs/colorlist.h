// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The named colours of the stamp colour drop-down, and the drop-down itself.

#include "draw/colornames.h"

#include <QComboBox>

#include <cstdint>
#include <optional>

namespace stampora {

// A drop-down of StampColorList(), each entry with a swatch and its English name.
// There is no entry for "no colour"; "no selection" arises only from selectValue.
class ColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit ColorBox(QWidget* parent = nullptr);

    // Selects the first entry with that value, or clears the selection when none has it.
    void selectValue(std::int32_t value);
    // The value of the selected entry; empty when nothing is selected.
    std::optional<std::int32_t> selectedValue() const;
};

}  // namespace stampora
