/*
 * Splits, joins and compares path texts purely by spelling; the file system is not consulted.
 * NamePart and DirectoryPrefix rest on the same backward scan, so they cut a path at the same
 * place. The caller passes the style in, so either form can be handled on either platform.
 */
#include "platform/paths.hpp"

#include "platform/text.hpp"

namespace reelwright {

char Separator(PathStyle style)
{
    return style == PathStyle::Windows ? '\\' : '/';
}

bool IsSeparator(char c, PathStyle style)
{
    // Windows takes the slash as a separator as well as the backslash.
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool IsNameBoundary(char c, PathStyle style)
{
    return IsSeparator(c, style) || (style == PathStyle::Windows && c == ':');
}

namespace {

std::size_t NameStart(std::string_view path, PathStyle style)
{
    // The index stays one past the character tested, so the unsigned counter ends at 0 without
    // wrapping.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsNameBoundary(path[i - 1], style)) {
            return i;
        }
    }
    return 0;
}

}  // namespace

std::string_view NamePart(std::string_view path, PathStyle style)
{
    return path.substr(NameStart(path, style));
}

std::string DirectoryPrefix(std::string_view pattern, PathStyle style)
{
    std::string prefix(pattern.substr(0, NameStart(pattern, style)));
    if (style == PathStyle::Windows && !prefix.empty() && prefix.back() == ':') {
        prefix.push_back('\\');
    }
    return prefix;
}

std::string AllEntriesPattern(std::string_view directory, PathStyle style)
{
    const char separator = Separator(style);
    std::string result(directory);
    // The size test keeps a lone "/", and the drive test keeps "D:\". A text such as "D:\SRC\\"
    // loses both trailing separators, gets one back and becomes "D:\SRC\*.*".
    while (result.size() > 1 && IsSeparator(result.back(), style)) {
        const bool driveRoot = style == PathStyle::Windows && result.size() == 3 && result[1] == ':';
        if (driveRoot) {
            break;
        }
        result.pop_back();
    }
    if (result.empty() || !IsSeparator(result.back(), style)) {
        result.push_back(separator);
    }
    result += "*.*";
    return result;
}

bool SamePathName(std::string_view a, std::string_view b, PathStyle style)
{
    if (style == PathStyle::Windows) {
        return UpperAscii(a) == UpperAscii(b);
    }
    return a == b;
}

std::string OutputNameKey(std::string_view text, PathStyle style)
{
    const std::string_view trimmed = Trim(text);
    return style == PathStyle::Windows ? UpperAscii(trimmed) : std::string(trimmed);
}

}  // namespace reelwright
