/*
 * Holds the reading steps that do not depend on a framing, and the table that a reader for a
 * framing is made from. Bytes are reached through Peek, which keeps the last stretch the source
 * showed; TakeData builds on it and falls back to the reader's own buffer. Damaged ends the
 * reading and drops what is in view, so a reader must take nothing more until Seek restarts it.
 */
#include "examine/framing_reader.hpp"

#include <array>
#include <sstream>

namespace reelwright {

std::string FramingReader::Hex(std::uint32_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

const std::uint8_t* FramingReader::Peek(std::uint64_t offset, std::size_t count)
{
    // The offset is tested first and `count` is compared with what remains after the skip, so no
    // unsigned subtraction wraps. With 100 bytes seen from offset 1000, 20 bytes at 1080 come from
    // view; 21 are asked of the source.
    if (offset >= m_seenOffset && offset - m_seenOffset <= m_seen.size() &&
        count <= m_seen.size() - (offset - m_seenOffset)) {
        return m_seen.data() + (offset - m_seenOffset);
    }
    m_seen = m_source.ViewFrom(offset, count);
    m_seenOffset = offset;
    return m_seen.size() >= count && m_seen.data() != nullptr ? m_seen.data() : nullptr;
}

bool FramingReader::Damaged(TapeItem& item, std::string problem, Misfit misfit)
{
    const bool afterTheEnd = m_marksInRow >= 2 || m_sawEndOfMedium;
    item.Kind = afterTheEnd && misfit == Misfit::Unframed ? ItemKind::Trailing : ItemKind::Damaged;
    item.Problem = std::move(problem);
    m_stopped = true;
    m_done = true;  // nothing after this can be framed
    Forget();       // nor taken from what is in view
    return true;
}

bool FramingReader::TakeData(TapeItem& item, std::uint64_t offset, std::uint32_t length)
{
    if (const std::uint8_t* direct = Peek(offset, length)) {
        m_view = {direct, length};
    } else {
        m_seen = {};  // a source may change what it shows while it reads
        m_data.resize(length);
        if (!m_source.ReadAt(offset, m_data.data(), length)) {
            return false;
        }
        m_view = m_data;
    }
    item.Kind = ItemKind::Record;
    item.Length = length;
    NoteRecord();
    return true;
}

namespace {

constexpr std::array kPlugIns = {
    FramingPlugIn {Framing::SimH, true, MakeSimhReader}, FramingPlugIn {Framing::E11, false, MakeSimhReader},
    FramingPlugIn {Framing::Aws, true, MakeAwsReader},   FramingPlugIn {Framing::Het, true, MakeHetReader},
    FramingPlugIn {Framing::Tpc, true, MakeTpcReader},   FramingPlugIn {Framing::P7b, true, MakeP7bReader},
};

}  // namespace

std::span<const FramingPlugIn> FramingPlugIns()
{
    return kPlugIns;
}

std::unique_ptr<FramingReader> MakeFramingReader(const ByteSource& source, Framing framing)
{
    for (const FramingPlugIn& plugIn : kPlugIns) {
        if (plugIn.Value == framing) {
            return plugIn.Make(source);
        }
    }
    return MakeSimhReader(source);
}

}  // namespace reelwright
