#pragma once

// The names given on one tape, each with the number of the file that has
// it, so a second file of the same name can be told about. A tape may hold
// hundreds of thousands of files: the names lie one after another in one
// block of text and the index is an open table of offsets into it, about
// 35 bytes a file where a node per name would cost twice that.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelwright {

class NameTable {
public:
    // The number of the file that has `name`, if one has.
    [[nodiscard]] std::optional<std::uint64_t> Find(std::string_view name) const;
    // Gives `name` to file `number`. When the name is taken already, nothing
    // changes and the number of the file that has it is returned.
    std::optional<std::uint64_t> Add(std::string_view name, std::uint64_t number);
    // Forgets every name, and gives the memory back.
    void Clear();
    [[nodiscard]] std::size_t Size() const { return m_count; }

private:
    // An entry in m_text: the file number (8 bytes, little-endian), the
    // name's length (2 bytes), the name.
    static constexpr std::size_t kNumberBytes = 8;
    static constexpr std::size_t kLengthBytes = 2;

    // The slot that holds `name`, or the empty slot where it would go.
    [[nodiscard]] std::size_t SlotOf(std::string_view name, std::size_t hash) const;
    [[nodiscard]] std::string_view NameAt(std::uint32_t entry) const;
    void Grow();

    std::vector<std::uint32_t> m_slots;  // an entry's offset in m_text plus one; 0 is empty
    std::string m_text;
    std::size_t m_count = 0;
};

}  // namespace reelwright
