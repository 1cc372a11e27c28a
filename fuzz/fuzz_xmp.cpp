// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP date reader and the in-place change of its dates on any packet. What the reader says
// stands in place must be there character for character; a change of every such date to a text
// of the same length changes those characters and no other byte, and the changed packet reads
// back with the new texts at the same places.

#include "xmp/xmpdates.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string packet(reinterpret_cast<const char*>(data), size);
    const std::vector<stampora::XmpDateValue> dates = stampora::ReadXmpDates(packet);
    for (const stampora::XmpDateValue& date : dates) {
        if (date.inPlace &&
            (date.offset > packet.size() || packet.compare(date.offset, date.text.size(), date.text) != 0))
            Fail("a date said to stand in place is not at its offset");
    }
    (void)stampora::XmpPhotoDate(packet);

    // Every date's digits become '7's: the same length, still plain text.
    const auto sevens = [](const std::string& text) -> std::optional<std::string> {
        std::string changed = text;
        for (char& c : changed)
            if (c >= '0' && c <= '9')
                c = '7';
        return changed;
    };
    const std::string changed = stampora::ChangeXmpDates(packet, sevens);
    if (changed.size() != packet.size())
        Fail("the change altered the packet's length");
    std::vector<bool> mayDiffer(packet.size(), false);
    for (const stampora::XmpDateValue& date : dates) {
        if (!date.inPlace)
            continue;
        for (std::size_t i = 0; i < date.text.size(); ++i) mayDiffer[date.offset + i] = true;
    }
    for (std::size_t i = 0; i < packet.size(); ++i) {
        if (changed[i] != packet[i] && !mayDiffer[i])
            Fail("the change touched a byte outside the dates");
    }
    const std::vector<stampora::XmpDateValue> again = stampora::ReadXmpDates(changed);
    if (again.size() != dates.size())
        Fail("the changed packet reads back another number of dates");
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (again[i].property != dates[i].property || again[i].inPlace != dates[i].inPlace ||
            (dates[i].inPlace &&
             (again[i].offset != dates[i].offset || again[i].text != *sevens(dates[i].text))))
            Fail("the changed packet does not read back as changed");
    }
    return 0;
}
