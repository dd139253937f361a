/*
 * Keeps an INI file as its raw text lines and works on them directly. There is no parsed table: a
 * read or write scans for the section header, then for the key among the lines up to the next
 * header. Indices from these scans hold only until m_lines changes. Writes alter memory alone, and
 * Save puts the result on disk.
 */
#include "platform/ini_file.hpp"

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace reelwright {

namespace {

constexpr std::size_t npos = std::string::npos;

bool SameName(std::string_view a, std::string_view b)
{
    return UpperAscii(Trim(a)) == UpperAscii(Trim(b));
}

bool IsHeader(std::string_view line)
{
    line = Trim(line);
    // The size test comes first because front() and back() are undefined on an empty view.
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

std::string_view HeaderName(std::string_view line)
{
    line = Trim(line);
    // Needs a line that IsHeader accepts, or the length could wrap below zero. "[ Main ]" gives "
    // Main ", whose blanks SameName trims.
    return line.substr(1, line.size() - 2);
}

}  // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path))
{
    const Result<std::string> content = ReadWholeFile(m_path);
    if (!content) {
        return;  // missing or unreadable: the settings start empty
    }
    std::string_view rest = content.Value();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A closing line break adds no extra line: "a\nb\n" gives two lines, so loading and saving
        // again does not lengthen the file.
        rest = end == npos ? std::string_view {} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        m_lines.emplace_back(line);
    }
}

std::size_t IniFile::FindSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        // The first match wins; a later section of the same name is not searched.
        if (IsHeader(m_lines[i]) && SameName(HeaderName(m_lines[i]), section)) {
            return i;
        }
    }
    return npos;
}

std::size_t IniFile::SectionEnd(std::size_t header) const
{
    std::size_t end = header + 1;
    while (end < m_lines.size() && !IsHeader(m_lines[end])) {
        ++end;
    }
    return end;
}

std::size_t IniFile::FindKey(std::size_t header, std::string_view key) const
{
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const auto equals = m_lines[i].find('=');
        // The whole text before '=' must match, so ";Key=1" is not taken for "Key".
        if (equals != npos && SameName(std::string_view(m_lines[i]).substr(0, equals), key)) {
            return i;
        }
    }
    return npos;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    const std::size_t header = FindSection(section);
    const std::size_t line = header == npos ? npos : FindKey(header, key);
    if (line == npos) {
        return std::string(Trim(fallback));
    }
    const std::string& text = m_lines[line];
    // Cuts at the first '=', so "Path=a=b" reads as "a=b". A key with nothing after '=' gives an
    // empty string, not the fallback.
    return std::string(Trim(std::string_view(text).substr(text.find('=') + 1)));
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    std::string line = std::string(key) + "=" + std::string(value);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    std::size_t header = FindSection(section);
    if (header == npos) {
        // Built piece by piece: GCC 12 misreports "[" + std::string(...) (-Wrestrict).
        std::string sectionLine(1, '[');
        sectionLine.append(section);
        sectionLine.push_back(']');
        m_lines.push_back(std::move(sectionLine));
        m_lines.push_back(std::move(line));
        return;
    }
    const std::size_t existing = FindKey(header, key);
    if (existing != npos) {
        // The whole line is replaced, so the key takes the caller's spelling.
        m_lines[existing] = std::move(line);
        return;
    }
    // After the section's last key, before any blank lines that end it.
    std::size_t at = SectionEnd(header);
    // With the header at 0, a key at 1, a blank at 2 and the next header at 3, the new key goes in
    // at 2. The lower bound keeps it below its own header.
    while (at > header + 1 && Trim(m_lines[at - 1]).empty()) {
        --at;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

Status IniFile::Save() const
{
    std::string text;
    for (const std::string& line : m_lines) {
        text += line;
        text += '\n';
    }
    return ReplaceFileContent(m_path, text);
}

}  // namespace reelwright
