#include "dialogs/colorlist.h"

#include "stamp/drawstamp.h"

#include <QPainter>
#include <QPixmap>

namespace stampora {
namespace {

constexpr std::int32_t SystemColor(unsigned index)
{
    return static_cast<std::int32_t>(0xFF000000u | index);
}

constexpr std::array<NamedColor, 50> kColors{{
    {"Black", 0x00000000}, {"Maroon", 0x00000080}, {"Green", 0x00008000}, {"Olive", 0x00008080},
    {"Navy", 0x00800000}, {"Purple", 0x00800080}, {"Teal", 0x00808000}, {"Gray", 0x00808080},
    {"Silver", 0x00C0C0C0}, {"Red", 0x000000FF}, {"Lime", 0x0000FF00}, {"Yellow", 0x0000FFFF},
    {"Blue", 0x00FF0000}, {"Fuchsia", 0x00FF00FF}, {"Aqua", 0x00FFFF00}, {"White", 0x00FFFFFF},
    {"Money Green", 0x00C0DCC0}, {"Sky Blue", 0x00F0CAA6}, {"Cream", 0x00F0FBFF},
    {"Medium Gray", 0x00A4A0A0},
    {"Active Border", SystemColor(10)}, {"Active Caption", SystemColor(2)},
    {"Application Workspace", SystemColor(12)}, {"Background", SystemColor(1)},
    {"Button Face", SystemColor(15)}, {"Button Highlight", SystemColor(20)},
    {"Button Shadow", SystemColor(16)}, {"Button Text", SystemColor(18)},
    {"Caption Text", SystemColor(9)}, {"Gradient Active Caption", SystemColor(27)},
    {"Gradient Inactive Caption", SystemColor(28)}, {"Gray Text", SystemColor(17)},
    {"Highlight Background", SystemColor(13)}, {"Highlight Text", SystemColor(14)},
    {"Hot Light", SystemColor(26)}, {"Inactive Border", SystemColor(11)},
    {"Inactive Caption", SystemColor(3)}, {"Inactive Caption Text", SystemColor(19)},
    {"Info Background", SystemColor(24)}, {"Info Text", SystemColor(23)},
    {"Menu Background", SystemColor(4)}, {"Menu Bar", SystemColor(30)},
    {"Menu Highlight", SystemColor(29)}, {"Menu Text", SystemColor(7)},
    {"Scroll Bar", SystemColor(0)}, {"3D Dark Shadow", SystemColor(21)},
    {"3D Light", SystemColor(22)}, {"Window Background", SystemColor(5)},
    {"Window Frame", SystemColor(6)}, {"Window Text", SystemColor(8)},
}};

QIcon Swatch(const QColor& color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, 16, 12, color);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

}  // namespace

const std::array<NamedColor, 50>& StampColorList()
{
    return kColors;
}

ColorBox::ColorBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
    setIconSize(QSize(16, 12));
    setMaxVisibleItems(16);
    // Each swatch shows the colour the stamp is drawn in; a system colour as the
    // application palette gives it now.
    for (const NamedColor& entry : kColors)
        addItem(Swatch(ResolveColor(entry.value)), QString::fromLatin1(entry.name), entry.value);
}

void ColorBox::selectValue(std::int32_t value)
{
    setCurrentIndex(findData(value));
}

std::optional<std::int32_t> ColorBox::selectedValue() const
{
    if (currentIndex() < 0)
        return std::nullopt;
    return static_cast<std::int32_t>(currentData().toInt());
}

}  // namespace stampora
