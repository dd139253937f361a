#include "engine/file_identifier.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace reelwright {

FileIdentifier MakeFileIdentifier(std::string_view path, PathStyle style)
{
    const std::string name = LabelAscii(NamePart(path, style));

    FileIdentifier field;
    field.fill(' ');
    std::copy_n(name.begin(), std::min(name.size(), field.size()), field.begin());

    // A blank followed somewhere by a visible character becomes '_';
    // trailing blanks stay.
    const auto visible = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
    for (std::size_t i = 0; i + 1 < field.size(); ++i) {
        if (field[i] == ' ' && std::any_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1, field.end(), visible)) {
            field[i] = '_';
        }
    }

    // Keep only the last dot: every earlier one is removed and the text
    // closes up, a blank coming in at the end.
    auto dots = std::count(field.begin(), field.end(), '.');
    while (dots > 1) {
        const auto first = std::find(field.begin(), field.end(), '.');
        std::copy(first + 1, field.end(), first);
        field.back() = ' ';
        --dots;
    }

    if (dots == 0 || field.back() == '.') {
        field[15] = '.';
        field[16] = 'A';
    }
    return field;
}

}  // namespace reelwright
