#pragma once

// Expected tape bytes, built by hand in the tests: little-endian length
// words, framed records (odd ones padded with one zero byte), tape marks and
// 80-column labels. Written apart from the product's code on purpose.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace reelwright::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes Le32(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24)};
}

inline Bytes& operator+=(Bytes& a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a += b;
    return a;
}

// 16-bit words, each little-endian (the words of a DOS-11 header).
inline Bytes Words(std::initializer_list<std::uint16_t> words)
{
    Bytes out;
    for (const std::uint16_t word : words) {
        out.push_back(static_cast<std::uint8_t>(word & 0xFF));
        out.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return out;
}

inline Bytes Repeat(std::uint8_t byte, std::size_t count)
{
    return Bytes(count, byte);
}

inline Bytes Record(const Bytes& data)
{
    Bytes out = Le32(static_cast<std::uint32_t>(data.size()));
    out += data;
    if (data.size() % 2 != 0) {
        out.push_back(0);
    }
    out += Le32(static_cast<std::uint32_t>(data.size()));
    return out;
}

inline Bytes Record(const std::string& text)
{
    return Record(B(text));
}

inline Bytes Mark()
{
    return Bytes(4, 0);
}

// An 80-column label: blanks, with each text placed at its 1-based column.
inline std::string LabelAt(std::initializer_list<std::pair<int, std::string>> fields)
{
    std::string label(80, ' ');
    for (const auto& [column, text] : fields) {
        label.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    }
    label.resize(80);
    return label;
}

// The last `count` bytes of a file (all of it when shorter).
inline Bytes ReadTail(const std::string& path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
    const std::size_t take = std::min(size, count);
    Bytes bytes(take);
    in.seekg(static_cast<std::streamoff>(size - take));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(take));
    return bytes;
}

inline Bytes ReadAll(const std::string& path)
{
    return ReadTail(path, static_cast<std::size_t>(-1));
}

inline std::string Printable(const Bytes& bytes, std::size_t from, std::size_t count)
{
    std::string out;
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
        out += ' ';
    }
    return out;
}

// Compares two byte strings and, when they differ, names the first offset.
inline ::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual)
{
    const std::size_t common = std::min(expected.size(), actual.size());
    std::size_t at = 0;
    while (at < common && expected[at] == actual[at]) {
        ++at;
    }
    if (at == common && expected.size() == actual.size()) {
        return ::testing::AssertionSuccess();
    }
    const std::size_t from = at >= 8 ? at - 8 : 0;
    return ::testing::AssertionFailure() << "first difference at offset " << at << " (expected " << expected.size()
                                         << " bytes, got " << actual.size()
                                         << ")\n  expected: " << Printable(expected, from, 24)
                                         << "\n  actual:   " << Printable(actual, from, 24);
}

// A tape read back item by item: a tape mark, or a record's data.
struct SplitItem {
    bool IsMark = false;
    Bytes Data;
    std::size_t Offset = 0;
};

// Splits an image into records and tape marks, reading odd records with
// their pad byte. Fails the test on anything malformed.
inline std::vector<SplitItem> SplitTape(const Bytes& image)
{
    std::vector<SplitItem> items;
    std::size_t at = 0;
    const auto word = [&](std::size_t offset) {
        return static_cast<std::uint32_t>(image[offset]) | static_cast<std::uint32_t>(image[offset + 1]) << 8 |
               static_cast<std::uint32_t>(image[offset + 2]) << 16 |
               static_cast<std::uint32_t>(image[offset + 3]) << 24;
    };
    while (at < image.size()) {
        if (image.size() - at < 4) {
            ADD_FAILURE() << "stray bytes at offset " << at;
            break;
        }
        const std::uint32_t length = word(at);
        if (length == 0) {
            items.push_back({true, {}, at});
            at += 4;
            continue;
        }
        const std::size_t padded = length + (length % 2);
        if (image.size() - at < 8 + padded) {
            ADD_FAILURE() << "truncated record at offset " << at;
            break;
        }
        if (word(at + 4 + padded) != length) {
            ADD_FAILURE() << "length words differ at offset " << at;
            break;
        }
        items.push_back({false,
                         Bytes(image.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               image.begin() + static_cast<std::ptrdiff_t>(at + 4 + length)),
                         at});
        at += 8 + padded;
    }
    return items;
}

inline std::string AsText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace reelwright::test
