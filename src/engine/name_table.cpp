#include "engine/name_table.hpp"

#include <functional>
#include <limits>

namespace reelwright {

namespace {

constexpr std::size_t kFirstSlots = 1024;  // a power of two, as every size after it

// Names are kept up to this length (far past any a tape gives).
std::string_view Key(std::string_view name)
{
    return name.substr(0, std::numeric_limits<std::uint16_t>::max());
}

}  // namespace

std::string_view NameTable::NameAt(std::uint32_t entry) const
{
    const std::size_t at = entry - 1 + kNumberBytes;
    const std::size_t length = static_cast<std::uint8_t>(m_text[at]) | static_cast<std::uint8_t>(m_text[at + 1]) << 8;
    return std::string_view(m_text).substr(at + kLengthBytes, length);
}

std::size_t NameTable::SlotOf(std::string_view name, std::size_t hash) const
{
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
    const std::uint32_t entry = m_slots[SlotOf(name, std::hash<std::string_view> {}(name))];
    if (entry == 0) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < kNumberBytes; ++i) {
        number |= std::uint64_t {static_cast<std::uint8_t>(m_text[entry - 1 + i])} << (8 * i);
    }
    return number;
}

std::optional<std::uint64_t> NameTable::Add(std::string_view name, std::uint64_t number)
{
    name = Key(name);
    // At most half the slots are used, so a search meets an empty one soon.
    if (2 * (m_count + 1) > m_slots.size()) {
        Grow();
    }
    const std::size_t slot = SlotOf(name, std::hash<std::string_view> {}(name));
    if (m_slots[slot] != 0) {
        return Find(name);
    }
    const std::size_t length = name.size();
    const std::size_t offset = m_text.size();
    if (offset + kNumberBytes + kLengthBytes + length >= std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;  // past 4 GiB of names: not kept (never reached by a real tape)
    }
    for (std::size_t i = 0; i < kNumberBytes; ++i) {
        m_text.push_back(static_cast<char>((number >> (8 * i)) & 0xFFU));
    }
    m_text.push_back(static_cast<char>(length & 0xFFU));
    m_text.push_back(static_cast<char>(length >> 8));
    m_text.append(name);
    m_slots[slot] = static_cast<std::uint32_t>(offset + 1);
    ++m_count;
    return std::nullopt;
}

void NameTable::Grow()
{
    std::vector<std::uint32_t> old(m_slots.empty() ? kFirstSlots : 2 * m_slots.size(), 0);
    old.swap(m_slots);
    for (const std::uint32_t entry : old) {
        if (entry != 0) {
            const std::string_view name = NameAt(entry);
            m_slots[SlotOf(name, std::hash<std::string_view> {}(name))] = entry;
        }
    }
}

void NameTable::Clear()
{
    std::vector<std::uint32_t>().swap(m_slots);
    std::string().swap(m_text);
    m_count = 0;
}

}  // namespace reelwright
