#pragma once

// A small INI file: "[Section]" headers and "Key=Value" lines. Values are
// read with the blanks around them removed; a save replaces each key's value
// in place and keeps every other line, section and comment of the file.
// Section and key names are compared without regard to ASCII case.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace reelwright {

class IniFile {
public:
    IniFile() = default;
    // Reads the file at `path`; a missing file gives an empty one.
    explicit IniFile(std::string path);

    [[nodiscard]] const std::string& Path() const { return m_path; }

    // The value, trimmed; `fallback` (also trimmed) when the key is missing.
    [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                         std::string_view fallback) const;

    // Sets a value, in place when the key exists; a new key goes at the end
    // of its section, a new section at the end of the file. Line breaks in
    // the value become blanks, so the file stays one key to a line.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Writes the file: a temporary file beside it, renamed over it, so a
    // failed save leaves the old file whole. Returns 0 or the error number.
    [[nodiscard]] Status Save() const;

private:
    // Index of the section's header line, or npos.
    [[nodiscard]] std::size_t FindSection(std::string_view section) const;
    // Index of the key's line within the section starting at `header`, or npos.
    [[nodiscard]] std::size_t FindKey(std::size_t header, std::string_view key) const;
    // One past the last line that belongs to the section starting at `header`.
    [[nodiscard]] std::size_t SectionEnd(std::size_t header) const;

    std::string m_path;
    std::vector<std::string> m_lines;
};

}  // namespace reelwright
