/*
 * Remembers which number was first given to a name, in a hash table with linear probing. A slot
 * holds 0 when empty, otherwise one more than the byte position of an entry in the blocks, counted
 * as if they lay end to end. An entry is the name's length, its bytes and its number, packed
 * without gaps. Blocks stay where they are once allocated, so growing rebuilds the slots alone.
 */
#include "engine/name_table.hpp"

#include <cstring>
#include <functional>
#include <limits>

namespace reelwright {

namespace {

constexpr std::size_t kFirstSlots = 1024;    // a power of two, as every size after it
constexpr std::size_t kMaxNumberBytes = 10;  // a 64-bit number in 7-bit groups

// Names are kept up to this length (far past any a tape gives).
std::string_view Key(std::string_view name)
{
    // Find and Add both cut here, so names that agree in their first 65535 bytes count as one.
    return name.substr(0, std::numeric_limits<std::uint16_t>::max());
}

std::size_t Hash(std::string_view name)
{
    return std::hash<std::string_view> {}(name);
}

std::uint8_t* PutNumber(std::uint8_t* at, std::uint64_t value)
{
    // Low groups go first, the top bit marking that more follow: 300 becomes 0xAC 0x02.
    while (value >= 0x80) {
        *at++ = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<std::uint8_t>(value);
    return at;
}

const std::uint8_t* GetNumber(const std::uint8_t* at, std::uint64_t& value)
{
    value = 0;
    // Ends only at a byte with its top bit clear, which PutNumber writes last.
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t group = *at++;
        value |= std::uint64_t {group & 0x7FU} << shift;
        if ((group & 0x80) == 0) {
            return at;
        }
    }
}

}  // namespace

const std::uint8_t* NameTable::EntryAt(std::uint32_t reference) const
{
    const std::size_t offset = reference - 1;
    return m_blocks[offset / kBlockBytes].get() + offset % kBlockBytes;
}

std::string_view NameTable::NameAt(std::uint32_t reference) const
{
    std::uint64_t length = 0;
    const std::uint8_t* name = GetNumber(EntryAt(reference), length);
    return {reinterpret_cast<const char*>(name), static_cast<std::size_t>(length)};
}

std::uint64_t NameTable::NumberAt(std::uint32_t reference) const
{
    const std::string_view name = NameAt(reference);
    std::uint64_t number = 0;
    (void)GetNumber(reinterpret_cast<const std::uint8_t*>(name.data() + name.size()), number);
    return number;
}

std::size_t NameTable::SlotOf(std::string_view name, std::size_t hash) const
{
    // Works as a remainder only because the size is a power of two. The slots must not be empty,
    // and one must be 0, or a search for an absent name would never end.
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (m_slots[slot] == 0 || NameAt(m_slots[slot]) == name) {
            return slot;
        }
    }
}

std::optional<std::uint64_t> NameTable::Find(std::string_view name) const
{
    name = Key(name);
    if (m_slots.empty()) {
        return std::nullopt;
    }
    const std::uint32_t reference = m_slots[SlotOf(name, Hash(name))];
    if (reference == 0) {
        return std::nullopt;
    }
    return NumberAt(reference);
}

std::optional<std::uint64_t> NameTable::Add(std::string_view name, std::uint64_t number)
{
    // When the name is already there, its first number is returned and the new one is not stored.
    name = Key(name);
    // At most three slots in four are used, so a search meets an empty one soon.
    if (4 * (m_count + 1) > 3 * m_slots.size()) {
        Grow();
    }
    const std::size_t slot = SlotOf(name, Hash(name));
    if (m_slots[slot] != 0) {
        return NumberAt(m_slots[slot]);
    }

    // The entry goes at the end of the last block, or begins a new one.
    const std::size_t most = kMaxNumberBytes + name.size() + kMaxNumberBytes;
    if (m_blocks.empty() || kBlockBytes - m_lastBlockUsed < most) {
        // Keeps offset + 1 within the 32 bits of a slot.
        if ((m_blocks.size() + 1) * kBlockBytes >= std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;  // past 4 GiB of names: not kept (never reached by a real tape)
        }
        m_blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes));
        m_lastBlockUsed = 0;
    }
    const std::size_t offset = (m_blocks.size() - 1) * kBlockBytes + m_lastBlockUsed;
    std::uint8_t* const start = m_blocks.back().get() + m_lastBlockUsed;
    std::uint8_t* at = PutNumber(start, name.size());
    if (!name.empty()) {
        std::memcpy(at, name.data(), name.size());
        at += name.size();
    }
    at = PutNumber(at, number);
    m_lastBlockUsed += static_cast<std::size_t>(at - start);
    m_slots[slot] = static_cast<std::uint32_t>(offset + 1);
    ++m_count;
    return std::nullopt;
}

void NameTable::Grow()
{
    // After the swap, m_slots is the larger zeroed table and old has the references to place
    // again.
    std::vector<std::uint32_t> old(m_slots.empty() ? kFirstSlots : 2 * m_slots.size(), 0);
    old.swap(m_slots);
    for (const std::uint32_t reference : old) {
        if (reference != 0) {
            m_slots[SlotOf(NameAt(reference), Hash(NameAt(reference)))] = reference;
        }
    }
}

void NameTable::Clear()
{
    // Swapping with a temporary releases the memory, which clear() would keep.
    std::vector<std::uint32_t>().swap(m_slots);
    std::vector<std::unique_ptr<std::uint8_t[]>>().swap(m_blocks);
    m_lastBlockUsed = 0;
    m_count = 0;
}

}  // namespace reelwright
