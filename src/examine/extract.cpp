#include "examine/extract.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "examine/tape_examine.hpp"
#include "examine/unlabelled_examine.hpp"
#include "examine/verdict.hpp"
#include "format/dos11.hpp"
#include "format/ebcdic.hpp"
#include "format/ibm_variable.hpp"
#include "format/labels.hpp"
#include "format/text_scan.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace reelwright {

namespace {

constexpr std::uint8_t kCaret = '^';

// Where the fill of a file's last block would begin: its trailing zeros,
// or else a run of '^' after a line end (or filling the whole block).
std::size_t FillStart(std::span<const std::uint8_t> block)
{
    std::size_t end = block.size();
    while (end > 0 && block[end - 1] == 0) {
        --end;
    }
    if (end != block.size()) {
        return end;
    }
    std::size_t caret = end;
    while (caret > 0 && block[caret - 1] == kCaret) {
        --caret;
    }
    return caret < end && (caret == 0 || IsLineEnd(block[caret - 1])) ? caret : end;
}

// ---------------------------------------------------------------- output

// A file being extracted: written through one buffer under a temporary
// name in the directory, and given its own name once it is whole.
class OutputSink {
public:
    explicit OutputSink(const DirectoryHandle& directory) : m_directory(directory) {}
    ~OutputSink() { Abandon(); }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    [[nodiscard]] Status Open(const std::string& name)
    {
        Result<TemporaryFile> made = CreateTemporaryIn(m_directory, name);
        m_buffered = 0;
        if (!made) {
            m_error = made.Code();
            return Failure {m_error};
        }
        m_error = 0;
        m_temporary = std::move(made.Value().Name);
        m_file = std::move(made.Value().File);
        return {};
    }
    [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }

    void Write(std::span<const std::uint8_t> bytes)
    {
        if (!m_file.IsOpen() || m_error != 0 || bytes.empty()) {
            return;
        }
        if (bytes.size() > m_buffer.size() - m_buffered) {
            PushOut();
        }
        if (bytes.size() >= m_buffer.size()) {
            m_error = WriteAll(m_file.Get(), bytes.data(), bytes.size()).Code();
            return;
        }
        std::copy(bytes.begin(), bytes.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_buffered));
        m_buffered += bytes.size();
    }
    void Write(std::uint8_t byte) { Write(std::span<const std::uint8_t>(&byte, 1)); }

    // Closes the file and gives it `name`; failing that, the file is gone.
    [[nodiscard]] Status Finish(const std::string& name, bool replace)
    {
        PushOut();
        const Status closed = m_file.Close();
        Status result = m_error != 0 ? Status(Failure {m_error}) : closed;
        if (result) {
            result = RenameIn(m_directory, m_temporary, name, replace);
        }
        if (!result) {
            RemoveIn(m_directory, m_temporary);
        }
        m_temporary.clear();
        return result;
    }

    // Drops the file in hand.
    void Abandon()
    {
        if (m_file.IsOpen()) {
            (void)m_file.Close();  // its bytes are thrown away
        }
        if (!m_temporary.empty()) {
            RemoveIn(m_directory, m_temporary);
            m_temporary.clear();
        }
    }

private:
    void PushOut()
    {
        if (m_buffered != 0 && m_error == 0) {
            m_error = WriteAll(m_file.Get(), m_buffer.data(), m_buffered).Code();
        }
        m_buffered = 0;
    }

    const DirectoryHandle& m_directory;
    UniqueFile m_file;
    std::string m_temporary;
    int m_error = 0;
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(std::size_t {1} << 20);
    std::size_t m_buffered = 0;
};

// -------------------------------------------------------------- decoders

// Turns the data blocks of one file into its host form. A decoder that
// finds blocks its labels do not describe keeps their bytes as read and
// says so.
class Decoder {
public:
    explicit Decoder(OutputSink& out) : m_out(out) {}
    virtual ~Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    virtual void Block(std::span<const std::uint8_t> data) = 0;
    // The file's last block has been seen.
    virtual void End() = 0;
    [[nodiscard]] bool Mismatch() const { return m_mismatch; }

protected:
    OutputSink& m_out;
    bool m_mismatch = false;
};

// Records no label describes: their bytes as they are, one after another.
class RawDecoder final : public Decoder {
public:
    explicit RawDecoder(OutputSink& out) : Decoder(out) {}
    void Block(std::span<const std::uint8_t> data) override { m_out.Write(data); }
    void End() override {}
};

// Format F: the records in order; what would be the fill of the file's last
// block (the bytes after its last whole record, and whole trailing records
// made only of '^') is held back until the next block shows it was data.
class FixedDecoder final : public Decoder {
public:
    FixedDecoder(OutputSink& out, std::uint32_t recordLength) : Decoder(out), m_recordLength(recordLength) {}

    void Block(std::span<const std::uint8_t> data) override
    {
        if (m_heldPartial) {
            m_mismatch = true;  // a block before the last that is not whole records
        }
        m_out.Write(m_held);
        m_held.clear();
        std::size_t certain = data.size();
        const std::size_t partial = m_recordLength == 0 ? 0 : certain % m_recordLength;
        certain -= partial;
        if (m_recordLength > 0) {
            while (certain >= m_recordLength && AllCarets(data.subspan(certain - m_recordLength, m_recordLength))) {
                certain -= m_recordLength;
            }
        }
        m_heldPartial = partial != 0;
        m_out.Write(data.first(certain));
        m_held.assign(data.begin() + static_cast<std::ptrdiff_t>(certain), data.end());
    }

    void End() override
    {
        // What follows the last whole record is fill only when it is all '^'.
        const std::size_t partial = m_recordLength == 0 ? 0 : m_held.size() % m_recordLength;
        const std::span<const std::uint8_t> tail(m_held.data() + (m_held.size() - partial), partial);
        if (m_mismatch || !AllCarets(tail)) {
            m_mismatch = true;
            m_out.Write(m_held);
        }
        m_held.clear();
    }

private:
    static bool AllCarets(std::span<const std::uint8_t> bytes)
    {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kCaret; });
    }

    std::uint32_t m_recordLength;
    std::vector<std::uint8_t> m_held;
    bool m_heldPartial = false;
};

// Format D: each record led by its length in four digits (counting
// themselves), '^' filling the block after the last.
class VariableDecoder final : public Decoder {
public:
    enum class Form { Lines, Records, AsOnTape };
    VariableDecoder(OutputSink& out, Form form, LineEnd lineEnd) : Decoder(out), m_form(form), m_lineEnd(lineEnd) {}

    void Block(std::span<const std::uint8_t> data) override
    {
        std::size_t at = 0;
        while (at < data.size()) {
            if (data[at] == kCaret) {
                const std::span<const std::uint8_t> rest = data.subspan(at);
                if (std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == kCaret; })) {
                    return;  // the block's fill
                }
            }
            const std::size_t length = VariableRecordLength(data, at).value_or(0);
            if (length < kPrefix || length > data.size() - at) {
                m_mismatch = true;
                m_out.Write(data.subspan(at));  // kept as read
                return;
            }
            Record(data.subspan(at, length));
            at += length;
        }
    }
    void End() override {}

private:
    static constexpr std::size_t kPrefix = 4;

    void Record(std::span<const std::uint8_t> framed)
    {
        const std::span<const std::uint8_t> bytes = framed.subspan(kPrefix);
        switch (m_form) {
            case Form::AsOnTape:
                m_out.Write(framed);
                break;
            case Form::Lines:
                m_out.Write(bytes);
                if (m_lineEnd == LineEnd::CrLf) {
                    m_out.Write('\r');
                }
                m_out.Write('\n');
                break;
            case Form::Records: {
                const auto size = static_cast<std::uint16_t>(bytes.size());
                m_out.Write(static_cast<std::uint8_t>(size & 0xFFu));
                m_out.Write(static_cast<std::uint8_t>(size >> 8));
                m_out.Write(bytes);
                if (bytes.size() % 2 != 0) {
                    m_out.Write(std::uint8_t {0});
                }
                break;
            }
        }
    }

    Form m_form;
    LineEnd m_lineEnd;
};

// A byte stream (format U, or no HDR2): as it is, or as text whose line
// ends become the host's. The possible fill at each block's end is held
// back until the next block shows it was data; at the file's end it is
// dropped from a text, kept in a binary stream.
class StreamDecoder final : public Decoder {
public:
    StreamDecoder(OutputSink& out, bool text, bool convert, LineEnd lineEnd)
        : Decoder(out), m_text(text), m_convert(convert), m_lineEnd(lineEnd)
    {
    }

    void Block(std::span<const std::uint8_t> data) override
    {
        Put(m_held);
        m_held.clear();
        const std::size_t fill = FillStart(data);
        Put(data.first(fill));
        m_held.assign(data.begin() + static_cast<std::ptrdiff_t>(fill), data.end());
    }

    void End() override
    {
        if (!m_text) {
            Put(m_held);
        }
        m_held.clear();
        if (m_afterCr) {
            EndLine();  // a CR at the very end
        }
    }

private:
    void Put(std::span<const std::uint8_t> bytes)
    {
        if (!m_convert) {
            m_out.Write(bytes);
            return;
        }
        std::size_t plain = 0;  // where the run not yet written begins
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::uint8_t byte = bytes[i];
            if (!IsLineEnd(byte)) {
                if (m_afterCr) {
                    EndLine();  // a CR of its own ends a line
                    m_afterCr = false;
                }
                continue;
            }
            m_out.Write(bytes.subspan(plain, i - plain));
            plain = i + 1;
            if (byte == '\r') {
                if (m_afterCr) {
                    EndLine();
                }
                m_afterCr = true;
            } else {
                EndLine();  // LF, or the LF of a CR LF
                m_afterCr = false;
            }
        }
        m_out.Write(bytes.subspan(plain));
    }

    void EndLine()
    {
        if (m_lineEnd == LineEnd::CrLf) {
            m_out.Write('\r');
        }
        m_out.Write('\n');
    }

    bool m_text;
    bool m_convert;
    LineEnd m_lineEnd;
    bool m_afterCr = false;
    std::vector<std::uint8_t> m_held;
};

// Whether the stream of data blocks that starts at `offset` reads as text,
// the fill of its last block aside. Of an image read as a stream, only as
// much as it keeps to be read again is looked at.
// An IBM data set: its records out of their blocks (format F: records of
// the record length; V: records led by descriptor words, segments of a
// spanned record joined; U: each block one record). Text in EBCDIC (every
// byte of its first block a character of code page 037) comes home as
// host text in UTF-8, a line per record, trailing blanks dropped from
// fixed records (card images); otherwise the blocks' bytes as they are.
class IbmDecoder final : public Decoder {
public:
    IbmDecoder(OutputSink& out, char format, std::uint32_t recordLength, bool text, LineEnd lineEnd)
        : Decoder(out), m_format(format), m_recordLength(recordLength), m_textAsked(text), m_lineEnd(lineEnd)
    {
    }

    void Block(std::span<const std::uint8_t> data) override
    {
        if (!m_decided) {
            m_decided = true;
            m_text = m_textAsked && ReadsAsText(data);
        }
        if (!m_text) {
            m_out.Write(data);
            return;
        }
        switch (m_format) {
            case 'F':
                for (std::size_t at = 0; at < data.size(); at += m_recordLength) {
                    Line(data.subspan(at, std::min<std::size_t>(m_recordLength, data.size() - at)), true);
                }
                return;
            case 'V':
                Variable(data);
                return;
            default:
                Line(data, false);
                return;
        }
    }
    void End() override
    {
        if (m_inRecord) {
            m_mismatch = true;  // a spanned record whose last segment never came
            EndLine();
        }
    }
    [[nodiscard]] bool Text() const { return m_text; }

private:
    // The records' bytes, past their descriptor words, are what is text.
    [[nodiscard]] bool ReadsAsText(std::span<const std::uint8_t> data) const
    {
        if (m_format != 'V') {
            return std::all_of(data.begin(), data.end(), IsEbcdicText);
        }
        bool text = true;
        std::size_t stopped = 0;
        const std::string problem = ibm::WalkVariableBlock(
            data,
            [&text](ibm::Segment /*segment*/, std::span<const std::uint8_t> record) {
                text = text && std::all_of(record.begin(), record.end(), IsEbcdicText);
            },
            stopped);
        return text && problem.empty();
    }

    void Variable(std::span<const std::uint8_t> data)
    {
        std::size_t stopped = 0;
        const std::string problem = ibm::WalkVariableBlock(
            data, [this](ibm::Segment segment, std::span<const std::uint8_t> record) { Segment(segment, record); },
            stopped);
        if (!problem.empty()) {
            m_mismatch = true;  // the rest as one line, nothing dropped
            Line(data.subspan(stopped), false);
        }
    }

    // A record, or a segment of a spanned one: each segment is written as
    // it comes and the line ended with the record's last, so that a spanned
    // record of any length (one that never ends too) holds no memory. One
    // out of order, or longer than its record length allows, is reported.
    void Segment(ibm::Segment segment, std::span<const std::uint8_t> record)
    {
        if (!m_segments.Take(segment).empty()) {
            m_mismatch = true;  // out of order: written as it comes
        }
        if ((segment == ibm::Segment::Whole || segment == ibm::Segment::First) && m_inRecord) {
            EndLine();  // a spanned record another record ended
        }
        if (segment == ibm::Segment::Whole) {
            Line(record, false);
            return;
        }
        m_joined = m_inRecord ? m_joined + record.size() : record.size();
        m_mismatch = m_mismatch || m_joined > ibm::JoinedLimit(m_recordLength);
        m_inRecord = true;
        m_line.clear();
        AppendEbcdicAsUtf8(record, m_line);
        m_out.Write({reinterpret_cast<const std::uint8_t*>(m_line.data()), m_line.size()});
        if (segment == ibm::Segment::Last) {
            EndLine();
        }
    }

    void EndLine()
    {
        m_inRecord = false;
        Line({}, false);
    }

    void Line(std::span<const std::uint8_t> record, bool dropBlanks)
    {
        std::size_t length = record.size();
        while (dropBlanks && length > 0 && record[length - 1] == 0x40) {
            --length;
        }
        m_line.clear();
        AppendEbcdicAsUtf8(record.first(length), m_line);
        if (m_lineEnd == LineEnd::CrLf) {
            m_line.push_back('\r');
        }
        m_line.push_back('\n');
        m_out.Write({reinterpret_cast<const std::uint8_t*>(m_line.data()), m_line.size()});
    }

    char m_format;
    std::uint32_t m_recordLength;
    bool m_textAsked;
    LineEnd m_lineEnd;
    bool m_decided = false;
    bool m_text = false;
    ibm::SegmentOrder m_segments;
    bool m_inRecord = false;   // a spanned record's line is begun
    std::size_t m_joined = 0;  // and holds this many bytes of it
    std::string m_line;
};

bool StreamReadsAsText(const ByteSource& source, std::uint64_t offset, Framing framing, std::uint32_t previous)
{
    const HeldSource kept(source, offset);
    const std::uint64_t lookAhead = source.LookAhead();
    TapeReader reader(source, framing);
    reader.Seek(offset, previous);
    TextScan scan;
    std::vector<std::uint8_t> held;
    TapeItem item;
    while (reader.At() - offset < lookAhead && reader.Next(item) && item.Kind == ItemKind::Record && !scan.Refused()) {
        scan.Feed(held);
        const std::span<const std::uint8_t> data = reader.Data();
        const std::size_t fill = FillStart(data);
        scan.Feed(data.first(fill));
        held.assign(data.begin() + static_cast<std::ptrdiff_t>(fill), data.end());
    }
    return scan.IsText();
}

// ------------------------------------------------------------- extractor

class Extractor {
public:
    Extractor(const ByteSource& source, TapeReader& reader, const DirectoryHandle& directory,
              const ExtractOptions& options, ExtractResult& result)
        : m_source(source),
          m_reader(reader),
          m_directory(directory),
          m_options(options),
          m_result(result),
          m_out(directory)
    {
    }

    void Feed(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        FeedItem(item, data);
        if (item.Kind == ItemKind::Record || item.Kind == ItemKind::TapeMark) {
            m_before = item.Kind == ItemKind::Record ? item.Length : 0;
        }
    }

    // One item of the tape, in the state the items before it left.
    void FeedItem(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        switch (item.Kind) {
            case ItemKind::Damaged:
                if (m_state == State::Data && m_decoder && m_lostRecord == 0) {
                    m_lostRecord = item.Offset;  // a record passed over: the file is kept without it, and says so
                }
                m_result.Problems.push_back("the image is damaged at offset " + std::to_string(item.Offset) + ": " +
                                            item.Problem);
                return;
            case ItemKind::Trailing:
                m_result.Notes.push_back("the image holds bytes after the end of the tape (offset " +
                                         std::to_string(item.Offset) + "), not read as tape: " + item.Problem);
                return;
            case ItemKind::TapeMark:
                if (!m_formKnown) {
                    ++m_leadingMarks;  // the first record tells what they were
                    return;
                }
                if (m_unlabelled) {
                    UnlabelledMark();
                    return;
                }
                if (m_dos11) {
                    Dos11Mark();
                    return;
                }
                TapeMark(item.Offset);
                return;
            case ItemKind::Record:
                break;
            default:
                return;  // gaps and markers hold no data
        }
        if (!m_formKnown) {
            // The first record tells the form, as it does for list and verify.
            m_formKnown = true;
            const TapeForm form = FormOfFirstRecord(data);
            m_dos11 = form == TapeForm::Dos11;
            m_unlabelled = form == TapeForm::Unlabelled;
            m_ibm = form == TapeForm::Ibm;
            if (m_unlabelled && m_leadingMarks != 0) {
                UnlabelledMark();  // a tape mark at the start closes an empty first file
            }
        }
        if (m_unlabelled) {
            if (m_state == State::Data) {
                DataRecord(item, data);
            } else {
                ++m_index;
                m_identifier.clear();
                BeginData(item.Offset, data, m_before);
            }
            return;
        }
        if (m_dos11) {
            Dos11Record(item, data);
            return;
        }
        LabelledRecord(item, data);
    }

    // A record of a labelled tape, in the state the items before it left.
    void LabelledRecord(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        // An IBM label is read as the ANSI label its layout matches.
        std::string converted;
        if (m_ibm && m_state != State::Data && IsEbcdicLabel(data)) {
            converted = EbcdicAsLatin1(data);
            data = {reinterpret_cast<const std::uint8_t*>(converted.data()), converted.size()};
        }
        switch (m_state) {
            case State::Between:
            case State::Trailer:
                if (IsLabel(data, "HDR1")) {
                    EndStray();
                    StartFile(data);
                } else if (!IsAnyLabel(data)) {
                    StrayRecord(item.Offset, data);
                }
                break;
            case State::Headers:
                if (IsAnyLabel(data)) {
                    Header(data);
                    break;
                }
                // No tape mark between the header labels and the data: the
                // data begins with this record.
                Problem("no tape mark after its header labels (offset " + std::to_string(item.Offset) +
                        "): its data taken from the record there");
                BeginData(item.Offset, data, m_before);
                break;
            case State::Data:
                DataRecord(item, data);
                break;
            case State::AfterData:
                if (IsLabel(data, "EOF") || IsLabel(data, "EOV")) {
                    EndFile({});
                    m_state = State::Trailer;
                } else if (IsLabel(data, "HDR1")) {
                    EndFile("file " + std::to_string(m_index) + " has no trailer labels");
                    StartFile(data);
                } else {
                    // A tape mark inside the data: the file goes on after it.
                    Problem("a tape mark inside its data (offset " + std::to_string(m_dataMark) +
                            "): the records after it are kept in the file");
                    m_state = State::Data;
                    DataRecord(item, data);
                }
                break;
        }
    }

    // The image has ended.
    void Finish()
    {
        EndStray();
        if (m_state == State::Headers && Selected()) {
            m_result.Problems.push_back("the tape ends in the header labels of file " + std::to_string(m_index) +
                                        ": none of its data is on the tape");
        }
        if (m_state == State::Data || m_state == State::AfterData) {
            // The image ends inside the file's data, or before its trailer:
            // what there is of it is kept, and said to be incomplete.
            EndFile("the tape ends inside file " + std::to_string(m_index) + ": only " + std::to_string(m_blocks) +
                    " block(s)");
        }
    }

    // Interrupted: the file in hand is dropped.
    // How many files the tape has shown so far.
    [[nodiscard]] int FilesMet() const { return m_index; }

    // Whether the next records are a file's data, which DataRecords takes
    // in a run as Feed would take them one by one (whole, good records).
    [[nodiscard]] bool InData() const { return m_state == State::Data; }
    void DataRecords(std::span<const RecordInView> records)
    {
        TapeItem item;
        item.Kind = ItemKind::Record;
        for (const RecordInView& record : records) {
            item.Offset = record.Offset;
            item.Length = static_cast<std::uint32_t>(record.Data.size());
            DataRecord(item, record.Data);
        }
        if (!records.empty()) {
            m_before = static_cast<std::uint32_t>(records.back().Data.size());
        }
    }

    void Abandon()
    {
        m_decoder.reset();
        m_out.Abandon();
    }

private:
    // Between files; in the header labels; in the data; after the tape mark
    // that ends the data, before what follows shows whether it was the
    // end; in the trailer labels.
    enum class State { Between, Headers, Data, AfterData, Trailer };

    [[nodiscard]] bool AllSelected() const { return m_options.OnlyFile == 0 && m_options.Files.empty(); }
    [[nodiscard]] bool Selected() const
    {
        return AllSelected() || m_options.OnlyFile == m_index ||
               std::find(m_options.Files.begin(), m_options.Files.end(), m_index) != m_options.Files.end();
    }

    void StartFile(std::span<const std::uint8_t> hdr1)
    {
        ++m_index;
        m_identifier = FieldText(AsText(hdr1), hdr1::kFileId);
        m_format = ' ';
        m_recordLength = 0;
        m_carriageControl = ' ';
        m_state = State::Headers;
    }

    void Header(std::span<const std::uint8_t> label)
    {
        if (IsLabel(label, "HDR2")) {
            const FileLabel2 hdr2 = ParseFileLabel2(AsText(label));
            m_format = hdr2.RecordFormat;
            m_recordLength = hdr2.RecordLength;
            m_carriageControl = hdr2.CarriageControl.empty() ? ' ' : hdr2.CarriageControl[0];
        } else if (IsLabel(label, "HDR4") && m_identifier.size() == hdr1::kFileId.Width) {
            // VMS keeps the rest of a long name here.
            std::string_view rest = FieldText(AsText(label), hdr4::kFileIdContinuation);
            while (!rest.empty() && rest.back() == ' ') {
                rest.remove_suffix(1);
            }
            m_identifier += rest;
        }
    }

    // ---- a DOS-11 tape: each file a header record, its data and a tape mark

    void Dos11Record(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        if (m_state == State::Data) {
            DataRecord(item, data);
            return;
        }
        const std::optional<ReadDos11Header> header = ParseDos11Header(data);
        if (!header) {
            StrayRecord(item.Offset, data);
            return;
        }
        EndStray();
        ++m_index;
        m_identifier = Dos11FileName(header->Fields);
        m_format = ' ';  // a stream of bytes: text or not, its bytes tell
        m_recordLength = 0;
        m_carriageControl = ' ';
        BeginData(m_reader.At(), {}, static_cast<std::uint32_t>(data.size()));  // the record after the header
    }

    void Dos11Mark()
    {
        if (m_state == State::Data) {
            EndFile({});
            m_state = State::Between;
            return;
        }
        EndStray();
    }

    // ---- a tape without labels: each file the records up to a tape mark

    void UnlabelledMark()
    {
        if (m_state == State::Data) {
            EndFile({});
            m_state = State::Between;
        } else if (m_index == 0) {
            // Only at the very start does a tape mark close an empty file;
            // later, one right after another ends the tape.
            ++m_index;
            m_identifier.clear();
            BeginData(0, {}, 0);
            EndFile({});
            m_state = State::Between;
        }
    }

    void TapeMark(std::uint64_t offset)
    {
        switch (m_state) {
            case State::Headers:
                BeginData(m_reader.At(), {}, 0);  // where the item after the mark begins, in any framing
                break;
            case State::Data:
                m_dataMark = offset;
                m_state = State::AfterData;
                break;
            case State::AfterData:
                // Two tape marks: the tape ends, and the file has no trailer.
                EndFile("file " + std::to_string(m_index) + " has no trailer labels");
                m_state = State::Between;
                break;
            case State::Trailer:
                m_state = State::Between;
                break;
            case State::Between:
                EndStray();
                break;
        }
    }

    void DataRecord(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        ++m_blocks;
        if (item.ErrorFlag && m_badRecord == 0) {
            m_badRecord = item.Offset;
        }
        if (m_decoder) {
            m_decoder->Block(data);
        }
    }

    // The file's data begins at `offset` (`first`: its first record, in
    // hand already). Every file is named, selected or not, so that a file
    // has the same name whichever files are extracted with it.
    void BeginData(std::uint64_t offset, std::span<const std::uint8_t> first, std::uint32_t previous)
    {
        m_state = State::Data;
        m_blocks = first.empty() ? 0 : 1;
        m_badRecord = 0;
        m_lostRecord = 0;
        const TapeForm form = m_unlabelled ? TapeForm::Unlabelled : m_dos11 ? TapeForm::Dos11 : TapeForm::Labelled;
        std::string wanted = WantedHostName(form, m_identifier, m_index, m_options.Lower, m_options.Names);
        if (m_options.Names == HostNames::Windows && Selected() && !m_unlabelled) {
            if (const std::string plain = HostFileName(m_identifier, m_index, m_options.Lower, HostNames::Posix);
                plain != wanted) {
                m_result.Notes.push_back("file " + std::to_string(m_index) + ": " + plain + " is written as " + wanted +
                                         ": Windows does not take that name");
            }
        }
        // A file of a tape without labels is named by its place, which no
        // other file has: no name need be kept to tell it so.
        m_name = m_unlabelled ? wanted : UniqueName(wanted, Selected());
        if (!Selected() || !OpenOutput(m_name)) {
            return;
        }
        // Judging a stream reads ahead through the source, which moves the
        // record in hand: it is kept aside until the decoder is made.
        const std::vector<std::uint8_t> kept(first.begin(), first.end());
        m_decoder = MakeDecoder(offset, previous);
        if (!kept.empty()) {
            m_decoder->Block(kept);
        }
    }

    // Opens the output for `name`, unless something stands in the way; a
    // file kept beside one of its name gets a name of its own. A numbered
    // name the file took from an earlier one of the run is said with what
    // became of the file, so that no line says a file written that is not.
    bool OpenOutput(std::string& name)
    {
        const std::string clash = std::exchange(m_clash, {});
        const std::string takenBy = clash.empty() ? std::string() : clash + " is taken by an earlier file, and ";
        if (!OpenOutputAs(name, takenBy)) {
            return false;
        }
        if (!clash.empty()) {
            m_result.Notes.push_back("file " + std::to_string(m_index) + ": " + clash +
                                     " is taken by an earlier file: written as " + name);
        }
        return true;
    }

    bool OpenOutputAs(std::string& name, const std::string& takenBy)
    {
        switch (KindIn(m_directory, name)) {
            case PathKind::Missing:
                break;
            case PathKind::File:
                switch (m_options.Existing) {
                    case ExistingFile::Refuse:
                        Problem(takenBy + "cannot create " + name + ": " + Exists());
                        return false;
                    case ExistingFile::Skip:
                        m_result.Notes.push_back("file " + std::to_string(m_index) + ": " + takenBy + name +
                                                 " exists: left as it is, the file not written");
                        return false;
                    case ExistingFile::KeepBoth: {
                        const std::string taken = name;
                        do {
                            name = UniqueName(taken, false);
                        } while (KindIn(m_directory, name) != PathKind::Missing);
                        m_result.Notes.push_back("file " + std::to_string(m_index) + ": " + taken +
                                                 " exists: written as " + name);
                        break;
                    }
                    case ExistingFile::Replace:
                        break;
                }
                break;
            case PathKind::Directory:
            case PathKind::Other:
                // Never opened: a FIFO would hang the run, a link lead outside.
                Problem("cannot create " + name + ": something that is not a regular file has that name");
                return false;
        }
        if (const Status opened = m_out.Open(name); !opened) {
            Problem("cannot create " + name + ": " + ErrorText(opened.Code()));
            return false;
        }
        return true;
    }

    // A data record outside any file (an unlabelled tape, records between
    // files): kept, with those after it up to the next tape mark
    // or file, in a file named after where they stand.
    void StrayRecord(std::uint64_t offset, std::span<const std::uint8_t> data)
    {
        if (!AllSelected()) {
            return;  // not asked for
        }
        if (m_strayRecords == 0) {
            m_strayOffset = offset;
            m_strayName = UniqueName("records-at-" + std::to_string(offset) + ".bin", true);
            if (OpenOutput(m_strayName)) {
                m_strayDecoder = std::make_unique<RawDecoder>(m_out);
            }
        }
        ++m_strayRecords;
        if (m_strayDecoder) {
            m_strayDecoder->Block(data);
        }
    }

    void EndStray()
    {
        if (m_strayRecords == 0) {
            return;
        }
        const std::string where = std::to_string(m_strayRecords) +
                                  (m_dos11 ? " data record(s) outside any file at offset "
                                           : " data record(s) outside any labelled file at offset ") +
                                  std::to_string(m_strayOffset);
        if (m_strayDecoder) {
            m_strayDecoder.reset();
            if (const Status finished = m_out.Finish(m_strayName, m_options.Existing == ExistingFile::Replace);
                finished) {
                m_result.Problems.push_back(where + ", kept as " + m_strayName);
            } else {
                m_result.Problems.push_back(where + ": writing " + m_strayName +
                                            " failed: " + ErrorText(finished.Code()));
            }
        } else {
            m_result.Problems.push_back(where + ": not kept");
        }
        m_strayRecords = 0;
    }

    std::unique_ptr<Decoder> MakeDecoder(std::uint64_t offset, std::uint32_t previous)
    {
        const ExtractText mode = m_options.Text;
        if (m_unlabelled) {
            m_form = ExtractedForm::Binary;  // its records' bytes, one after another
            return std::make_unique<RawDecoder>(m_out);
        }
        if (m_ibm) {
            m_form = ExtractedForm::Binary;  // until its first block shows text (EndFile asks)
            return std::make_unique<IbmDecoder>(m_out, m_format, std::max<std::uint32_t>(m_recordLength, 1),
                                                mode != ExtractText::Keep, m_options.LineEnds);
        }
        if (m_format == 'F') {
            m_form = ExtractedForm::Binary;
            return std::make_unique<FixedDecoder>(m_out, m_recordLength);
        }
        if (m_format == 'D') {
            using Form = VariableDecoder::Form;
            const bool lines = mode == ExtractText::Yes || (mode == ExtractText::Auto && m_carriageControl != 'M');
            const Form form = mode == ExtractText::Keep ? Form::AsOnTape : lines ? Form::Lines : Form::Records;
            m_form = form == Form::AsOnTape ? ExtractedForm::AsOnTape
                     : form == Form::Lines  ? ExtractedForm::Text
                                            : ExtractedForm::Records;
            return std::make_unique<VariableDecoder>(m_out, form, m_options.LineEnds);
        }
        // A byte stream: judged by its bytes, read through once on their own
        // (which moves what the source shows the reader going through it).
        const bool text =
            mode == ExtractText::Yes || StreamReadsAsText(m_source, offset, m_reader.ReadsFraming(), previous);
        m_reader.Forget();
        const bool convert = text && mode != ExtractText::Keep;
        m_form = convert ? ExtractedForm::Text : text ? ExtractedForm::AsOnTape : ExtractedForm::Binary;
        return std::make_unique<StreamDecoder>(m_out, text, convert, m_options.LineEnds);
    }

    // The file's data has ended (`cut`: the image ended first, and says how).
    void EndFile(const std::string& cut)
    {
        if (!m_decoder) {
            return;
        }
        m_decoder->End();
        const bool mismatch = m_decoder->Mismatch();
        if (const auto* ibm = dynamic_cast<const IbmDecoder*>(m_decoder.get()); ibm != nullptr && ibm->Text()) {
            m_form = ExtractedForm::Text;
        }
        m_decoder.reset();
        if (const Status finished = m_out.Finish(m_name, m_options.Existing == ExistingFile::Replace); !finished) {
            Problem("writing " + m_name +
                    " failed: " + (IsExistsError(finished.Code()) ? Exists() : ErrorText(finished.Code())));
            return;
        }
        m_result.Written.push_back({m_index, m_name, m_form});
        if (m_options.Written) {
            m_options.Written(m_result.Written.back());
        }
        // Kept, but not to be taken as whole.
        if (mismatch) {
            Problem(m_name + ": records do not fit the labels: data kept as read");
        }
        if (m_badRecord != 0) {
            Problem(m_name + ": a record marked bad at offset " + std::to_string(m_badRecord) + ": data kept as read");
        }
        if (m_lostRecord != 0) {
            Problem(m_name + ": the record at offset " + std::to_string(m_lostRecord) +
                    " (and any after it that could not be read) is missing from it");
        }
        if (!cut.empty()) {
            m_result.Problems.push_back(cut + ", kept as " + m_name);
        }
    }

    // Why a file was not written over one of its name, and the way round.
    [[nodiscard]] std::string Exists() const
    {
        return m_options.ExistsHint.empty() ? std::string("it exists") : "it exists (" + m_options.ExistsHint + ")";
    }

    void Problem(const std::string& text)
    {
        m_result.Problems.push_back("file " + std::to_string(m_index) + ": " + text);
    }

    // A name no other file of this run has; a clash gets a numbered name,
    // and a note.
    std::string UniqueName(const std::string& wanted, bool noted)
    {
        std::string name = m_names.Take(wanted);
        if (noted && name != wanted) {
            m_clash = wanted;  // said once the file's fate is known (OpenOutput)
        }
        return name;
    }

    const ByteSource& m_source;
    TapeReader& m_reader;  // the one reading the tape through: see MakeDecoder
    const DirectoryHandle& m_directory;
    const ExtractOptions& m_options;
    ExtractResult& m_result;
    OutputSink m_out;
    std::unique_ptr<Decoder> m_decoder;
    std::string m_clash;  // the name the file in hand wanted, taken by an earlier file
    State m_state = State::Between;
    int m_index = 0;
    std::string m_identifier;
    char m_format = ' ';
    std::uint32_t m_recordLength = 0;
    char m_carriageControl = ' ';
    std::string m_name;
    ExtractedForm m_form = ExtractedForm::Binary;
    std::uint64_t m_blocks = 0;
    std::uint64_t m_badRecord = 0;   // offset of the first record marked bad, 0: none
    std::uint64_t m_lostRecord = 0;  // offset of the first record that could not be read, 0: none
    std::uint64_t m_dataMark = 0;    // the tape mark after the data, while it is not known to end it
    // Data records outside a labelled file, kept as they come.
    std::unique_ptr<Decoder> m_strayDecoder;
    std::string m_strayName;
    std::uint64_t m_strayOffset = 0;
    std::uint64_t m_strayRecords = 0;
    UniqueNames m_names;
    std::uint32_t m_before = 0;  // the length of the record before the item in hand (0: a tape mark)
    bool m_formKnown = false;    // the first record or tape mark has been seen
    bool m_dos11 = false;        // a DOS-11 tape
    bool m_unlabelled = false;   // a tape without labels
    bool m_ibm = false;          // IBM standard labels, in EBCDIC
    int m_leadingMarks = 0;      // tape marks before the first record
};

}  // namespace

const char* ExtractedFormText(ExtractedForm form)
{
    switch (form) {
        case ExtractedForm::Text:
            return "text";
        case ExtractedForm::Binary:
            return "binary";
        case ExtractedForm::Records:
            return "records, each after its 2-byte length";
        case ExtractedForm::AsOnTape:
            return "as on the tape";
    }
    return "";
}

std::string ExtractedLine(const std::string& directory, const ExtractedFile& file)
{
    return ShownText(directory) + Separator(kNativePathStyle) + Printable(file.Name) + " (" +
           ExtractedFormText(file.Form) + ")";
}

const char* ExtractTextName(ExtractText text)
{
    switch (text) {
        case ExtractText::Auto:
            return "auto";
        case ExtractText::Yes:
            return "yes";
        case ExtractText::Keep:
            return "keep";
    }
    return "";
}

std::optional<ExtractText> ParseExtractText(std::string_view text)
{
    for (const ExtractText value : {ExtractText::Auto, ExtractText::Yes, ExtractText::Keep}) {
        if (text == ExtractTextName(value)) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// Whether `base` (a name without its extension) is one Windows keeps for a
// device, in any case.
bool IsWindowsDevice(std::string base)
{
    std::transform(base.begin(), base.end(), base.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$") {
        return true;
    }
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '0' &&
           base[3] <= '9';
}

// A name Windows' own tools handle: trailing dots and blanks dropped, a
// device name marked, the whole kept to the longest a name may be.
std::string WindowsSafe(std::string name)
{
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
    const std::size_t dot = name.find('.');
    const std::size_t baseEnd = dot == std::string::npos ? name.size() : dot;
    if (IsWindowsDevice(name.substr(0, baseEnd))) {
        name.insert(baseEnd, 1, '_');
    }
    // Names here are ASCII, so a byte is a UTF-16 unit.
    constexpr std::size_t kLongest = 255;
    if (name.size() > kLongest) {
        const std::size_t type = name.rfind('.');
        const std::size_t kept =
            type != std::string::npos && type > 0 && name.size() - type < kLongest / 2 ? name.size() - type : 0;
        name = name.substr(0, kLongest - kept) + name.substr(name.size() - kept);
    }
    return name;
}

}  // namespace

std::string HostFileName(const std::string& identifier, int index, bool lower, HostNames rules)
{
    std::string_view text = identifier;
    // A VMS version is no part of a host name.
    if (const auto semicolon = text.find(';'); semicolon != std::string_view::npos) {
        text = text.substr(0, semicolon);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    const std::string_view refused = rules == HostNames::Windows ? "/\\:<>\"|?*" : "/\\:";
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') {
            // The blanks that fill a name out to its type ("README         .A") go.
            const auto next = text.find_first_not_of(' ', i);
            if (next != std::string_view::npos && text[next] == '.') {
                i = next - 1;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte > 0x20 && byte < 0x7F && refused.find(c) == std::string_view::npos;
        char kept = plain ? c : '_';
        if (lower && kept >= 'A' && kept <= 'Z') {
            kept = static_cast<char>(kept - 'A' + 'a');
        }
        name.push_back(kept);
    }
    if (rules == HostNames::Windows) {
        name = WindowsSafe(std::move(name));
    }
    if (name.find_first_not_of('.') == std::string::npos) {
        name = (lower ? "file" : "FILE") + std::to_string(index);
    }
    return name;
}

std::string WantedHostName(TapeForm form, const std::string& identifier, int index, bool lower, HostNames rules)
{
    return form == TapeForm::Unlabelled ? UnlabelledFileName(index) : HostFileName(identifier, index, lower, rules);
}

std::string UniqueNames::Take(const std::string& wanted)
{
    const auto key = [](std::string name) {
#ifdef _WIN32
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
#endif
        return name;
    };
    std::string name = wanted;
    if (m_used.count(key(name)) != 0) {
        const auto dot = wanted.rfind('.');
        const bool split = dot != std::string::npos && dot != 0;
        unsigned& next = m_nextSuffix.try_emplace(key(wanted), 2).first->second;
        do {
            std::string suffix(1, '_');  // built in steps: GCC 12 misreports "_" + ... (-Wrestrict)
            suffix += std::to_string(next++);
            name = split ? wanted.substr(0, dot) + suffix + wanted.substr(dot) : wanted + suffix;
        } while (m_used.count(key(name)) != 0);
    }
    m_used.insert(key(name));
    return name;
}

ExtractResult ExtractTape(const ByteSource& source, const std::string& directory, const ExtractOptions& options)
{
    ExtractResult result;
    if (const Status made = MakeDirectories(directory); !made) {
        result.Problems.push_back("cannot create " + directory + ": " + ErrorText(made.Code()));
        return result;
    }
    Result<DirectoryHandle> opened = OpenDirectory(directory);
    if (!opened) {
        result.Problems.push_back("cannot open " + directory + ": " + ErrorText(opened.Code()));
        return result;
    }
    const DirectoryHandle handle = std::move(opened).Value();
    const DetectedFraming detected =
        options.ReadAs ? DetectedFraming {*options.ReadAs, true, false, {}} : DetectFraming(source);
    TapeReader reader(source, detected.Found);
    Extractor extractor(source, reader, handle, options, result);
    // The tape judged as verify judges it, from the same items: a tape
    // verify finds faulty is never a success of extract.
    TapeReport judged;
    judged.KeepFiles = 0;
    TapeExamination examination(judged);
    TapeItem item;
    const bool asking = options.Interrupted || options.Progress;
    std::array<RecordInView, 64> batch;
    std::uint32_t sinceAsked = 0;
    constexpr std::uint32_t kItemsPerQuestion = 64;
    while (reader.Next(item)) {
        if ((options.Interrupted || options.Progress) && ++sinceAsked == kItemsPerQuestion) {
            sinceAsked = 0;
            if (options.Progress) {
                options.Progress(reader.At());
            }
            if (options.Interrupted && options.Interrupted()) {
                extractor.Abandon();
                result.Interrupted = true;
                return result;
            }
        }
        examination.Feed(item, reader.Data());  // first: the extractor may move what the source shows
        extractor.Feed(item, reader.Data());
        // A file's data records, taken in runs while they stand in view,
        // the questions above still asked every kItemsPerQuestion records.
        while (extractor.InData() && examination.InData()) {
            const std::size_t most = asking ? kItemsPerQuestion - 1 - sinceAsked : batch.size();
            const std::size_t got = reader.RecordsInView(std::span(batch).first(std::min(most, batch.size())));
            if (got == 0) {
                break;
            }
            examination.DataBlocks(std::span(batch).first(got));
            extractor.DataRecords(std::span(batch).first(got));
            sinceAsked += static_cast<std::uint32_t>(got);
        }
    }
    // A signal that came while a read waited ended that read: interrupted,
    // the file in hand dropped.
    if (options.Interrupted && options.Interrupted()) {
        extractor.Abandon();
        result.Interrupted = true;
        return result;
    }
    extractor.Finish();
    // A stream is read to its end, to learn whether it is whole.
    const std::optional<std::uint64_t> end = EndOfImage(source, reader, detected.Fits, options.Interrupted);
    if (!end) {
        extractor.Abandon();
        result.Interrupted = true;
        return result;
    }
    if (*end == 0 && !reader.Stopped()) {
        result.Problems.emplace_back("the image is empty: it holds no tape");
    } else if (result.Written.empty() && result.Problems.empty() && options.OnlyFile == 0 && options.Files.empty()) {
        // Nothing came home from bytes that are there: never a success.
        result.Problems.emplace_back(extractor.FilesMet() == 0
                                         ? "no file came home: the image holds no file (verify says what it holds)"
                                         : "no file came home");
    }
    if (const std::string failure = source.Failure(); !failure.empty()) {
        result.Problems.push_back("the image cannot be read to its end: " + failure);
    } else if (const std::string remark = source.Remark(); !remark.empty()) {
        result.Notes.push_back(remark);
    }
    examination.Finish(*end);
    if (judged.FaultCount != 0 && result.Problems.empty()) {
        const Finding& first = judged.Faults.front();
        result.Problems.push_back("the tape is not sound: " + std::to_string(judged.FaultCount) +
                                  " fault(s), as verify finds them; the first at offset " +
                                  std::to_string(first.Offset) + ": " + first.Message);
    }
    return result;
}

}  // namespace reelwright
