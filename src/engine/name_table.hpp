#pragma once

// The names given on one tape, each with the number of the file that has
// it, so a second file of the same name can be told about. A tape may hold
// hundreds of thousands of files: the names lie one after another in
// blocks of text, their numbers and lengths in as few bytes as they need,
// and the index is an open table of 4-byte references into them; about 25
// bytes a file for a 12-character name, where a node per name would cost
// three times that.

#include <cstdint>
#include <memory>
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
    // An entry: the name's length, the name, the file's number; the length
    // and the number each in 7-bit groups, lowest first, the high bit set on
    // every group but the last. Entries do not cross from block to block.
    static constexpr std::size_t kBlockBytes = std::size_t {1} << 17;

    // The slot that holds `name`, or the empty slot where it would go.
    [[nodiscard]] std::size_t SlotOf(std::string_view name, std::size_t hash) const;
    // Where an entry begins; `reference` is its offset over all blocks, plus one.
    [[nodiscard]] const std::uint8_t* EntryAt(std::uint32_t reference) const;
    [[nodiscard]] std::string_view NameAt(std::uint32_t reference) const;
    [[nodiscard]] std::uint64_t NumberAt(std::uint32_t reference) const;
    void Grow();

    std::vector<std::uint32_t> m_slots;  // an entry's reference; 0 is empty
    std::vector<std::unique_ptr<std::uint8_t[]>> m_blocks;
    std::size_t m_lastBlockUsed = 0;  // bytes taken in the last block
    std::size_t m_count = 0;
};

}  // namespace reelwright
