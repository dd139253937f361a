#include "examine/extract.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "format/labels.hpp"
#include "format/text_scan.hpp"
#include "platform/files.hpp"

namespace reelwright {

namespace {

class Extractor {
public:
    Extractor(const DirectoryHandle& directory, const ExtractOptions& options, ExtractResult& result)
        : m_directory(directory), m_options(options), m_result(result)
    {
    }
    ~Extractor() { CloseOutput(); }
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    void Feed(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        if (item.Kind == ItemKind::Damaged) {
            m_result.Problems.push_back("the image is damaged at offset " + std::to_string(item.Offset) + ": " +
                                        item.Problem);
            return;
        }
        if (item.Kind == ItemKind::TapeMark) {
            if (m_state == State::Headers) {
                m_state = State::Data;
                OpenOutput();
            } else if (m_state == State::Data) {
                EndOfData();
                CloseOutput();
                m_state = State::Trailer;
            } else if (m_state == State::Trailer) {
                m_state = State::Between;
            }
            return;
        }
        if (item.Kind != ItemKind::Record) {
            return;
        }
        switch (m_state) {
            case State::Between:
                if (IsLabel(data, "HDR1")) {
                    ++m_index;
                    m_identifier = FieldText(AsText(data), hdr1::kFileId);
                    m_format = ' ';
                    m_recordLength = 0;
                    m_carriageControl = ' ';
                    m_state = State::Headers;
                }
                break;
            case State::Headers:
                if (IsLabel(data, "HDR2")) {
                    const FileLabel2 hdr2 = ParseFileLabel2(AsText(data));
                    m_format = hdr2.RecordFormat;
                    m_recordLength = hdr2.RecordLength;
                    m_carriageControl = hdr2.CarriageControl.empty() ? ' ' : hdr2.CarriageControl[0];
                } else if (IsLabel(data, "HDR4") && m_identifier.size() == hdr1::kFileId.Width) {
                    // VMS keeps the rest of a long name here.
                    std::string_view rest = FieldText(AsText(data), hdr4::kFileIdContinuation);
                    while (!rest.empty() && rest.back() == ' ') {
                        rest.remove_suffix(1);
                    }
                    m_identifier += rest;
                }
                break;
            case State::Data:
                Block(data);
                break;
            case State::Trailer:
                break;
        }
    }

    void Finish()
    {
        if (m_state == State::Data) {
            EndOfData();  // the image ended inside the file's data: its last block is taken as ended
        }
        CloseOutput();
    }

private:
    enum class State { Between, Headers, Data, Trailer };

    [[nodiscard]] bool Selected() const { return m_options.OnlyFile == 0 || m_options.OnlyFile == m_index; }

    void OpenOutput()
    {
        if (!Selected()) {
            return;
        }
        std::string name = SafeFileName(m_identifier, m_index);
        const std::string base = name;
        for (int suffix = 2; m_used.count(name) != 0; ++suffix) {
            const auto dot = base.rfind('.');
            name = dot == std::string::npos || dot == 0
                       ? base + "_" + std::to_string(suffix)
                       : base.substr(0, dot) + "_" + std::to_string(suffix) + base.substr(dot);
        }
        m_used.insert(name);
        const int error = CreateFileIn(m_directory, name, m_options.Force, m_output);
        if (error != 0) {
            m_result.Problems.push_back(
                "file " + std::to_string(m_index) + ": cannot create " + name + ": " +
                (IsExistsError(error) ? std::string("it exists (--force overwrites)") : ErrorText(error)));
            return;
        }
        m_name = name;
        m_writeError = 0;
        m_buffered = 0;
        m_held.clear();
        m_scan = TextScan();
    }

    void CloseOutput()
    {
        if (!m_output.IsOpen()) {
            return;
        }
        PushOut();
        const int closed = m_output.Close();
        if (m_writeError == 0) {
            m_writeError = closed;
        }
        if (m_writeError != 0) {
            m_result.Problems.push_back("file " + std::to_string(m_index) + ": writing " + m_name +
                                        " failed: " + ErrorText(m_writeError));
        } else {
            m_result.Written.push_back(m_name);
        }
    }

    // The file's last block has ended: what it held back was fill, unless a
    // byte stream turned out not to be text (its zeros may then be data).
    void EndOfData()
    {
        if (IsStream() && m_scan.Refused()) {
            Write(m_held);
        }
        m_held.clear();
    }

    [[nodiscard]] bool IsStream() const { return m_format != 'F' && m_format != 'D'; }

    void Block(std::span<const std::uint8_t> data)
    {
        if (m_format == 'D') {
            VariableRecords(data);
        } else if (IsStream()) {
            StreamBlock(data);
        } else {
            FixedBlock(data);
        }
    }

    // Format D: each record is a line, led by its length in four digits;
    // '^' fills the block after the last. With the carriage return implied
    // (any carriage control but 'M') each record ends in LF here. A block
    // that does not read so is kept as it stands.
    void VariableRecords(std::span<const std::uint8_t> data)
    {
        static constexpr std::uint8_t kLf[] = {'\n'};
        std::size_t at = 0;
        while (at < data.size() && data[at] != '^') {
            const std::optional<std::size_t> found = VariableRecordLength(data, at);
            const std::size_t length = found.value_or(0);
            if (length < 4 || at + length > data.size()) {
                Write(data.subspan(at));
                return;
            }
            Write(data.subspan(at + 4, length - 4));
            if (m_carriageControl != 'M') {
                Write(kLf);
            }
            at += length;
        }
    }

    // A byte stream (format U, or no HDR2 as RT-11 writes): its zeros at the
    // end of a block are held back; at the end of a text file they are the
    // fill of its last block.
    void StreamBlock(std::span<const std::uint8_t> data)
    {
        Write(m_held);
        m_scan.Feed(m_held);
        m_held.clear();
        std::size_t certain = data.size();
        while (certain > 0 && data[certain - 1] == 0) {
            --certain;
        }
        Write(data.first(certain));
        m_scan.Feed(data.first(certain));
        m_held.assign(data.begin() + static_cast<std::ptrdiff_t>(certain), data.end());
    }

    // A data block is written at once, but for what would be the fill if it
    // were the file's last block (for format F: the bytes after its last
    // whole record, and whole trailing records made only of '^'). That part is
    // held back until the next block shows this one was not the last.
    void FixedBlock(std::span<const std::uint8_t> data)
    {
        Write(m_held);
        m_held.clear();
        std::size_t certain = data.size();
        if (m_format == 'F' && m_recordLength > 0) {
            certain -= certain % m_recordLength;
            const auto fill = [&](std::size_t end) {
                return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(end - m_recordLength),
                                   data.begin() + static_cast<std::ptrdiff_t>(end),
                                   [](std::uint8_t b) { return b == '^'; });
            };
            while (certain >= m_recordLength && fill(certain)) {
                certain -= m_recordLength;
            }
        }
        Write(data.first(certain));
        m_held.assign(data.begin() + static_cast<std::ptrdiff_t>(certain), data.end());
    }

    // Output goes through one buffer, so small blocks do not cost a system
    // call each.
    void Write(std::span<const std::uint8_t> bytes)
    {
        if (!m_output.IsOpen() || m_writeError != 0 || bytes.empty()) {
            return;
        }
        if (bytes.size() > m_buffer.size() - m_buffered) {
            PushOut();
        }
        if (bytes.size() >= m_buffer.size()) {
            m_writeError = WriteAll(m_output.Get(), bytes.data(), bytes.size());
            return;
        }
        std::copy(bytes.begin(), bytes.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_buffered));
        m_buffered += bytes.size();
    }

    void PushOut()
    {
        if (m_buffered != 0 && m_writeError == 0) {
            m_writeError = WriteAll(m_output.Get(), m_buffer.data(), m_buffered);
        }
        m_buffered = 0;
    }

    const DirectoryHandle& m_directory;
    const ExtractOptions& m_options;
    ExtractResult& m_result;
    State m_state = State::Between;
    int m_index = 0;
    std::string m_identifier;
    char m_format = ' ';
    std::uint32_t m_recordLength = 0;
    char m_carriageControl = ' ';
    TextScan m_scan;                   // of a byte stream, to tell text from binary at its end
    std::vector<std::uint8_t> m_held;  // see FixedBlock and StreamBlock
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(std::size_t {1} << 20);
    std::size_t m_buffered = 0;
    UniqueFile m_output;
    int m_writeError = 0;
    std::string m_name;
    std::set<std::string> m_used;
};

}  // namespace

std::string SafeFileName(const std::string& identifier, int index)
{
    std::string trimmed = identifier;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\0')) {
        trimmed.pop_back();
    }
    std::string name;
    for (const char c : trimmed) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte > 0x20 && byte < 0x7F && c != '/' && c != '\\' && c != ':';
        name.push_back(plain ? c : '_');
    }
    if (name.find_first_not_of('.') == std::string::npos) {
        name = "FILE" + std::to_string(index);
    }
    return name;
}

ExtractResult ExtractTape(const ByteSource& source, const std::string& directory, const ExtractOptions& options)
{
    ExtractResult result;
    if (const int made = MakeDirectory(directory); made != 0) {
        result.Problems.push_back("cannot create " + directory + ": " + ErrorText(made));
        return result;
    }
    DirectoryHandle handle;
    if (const int opened = OpenDirectory(directory, handle); opened != 0) {
        result.Problems.push_back("cannot open " + directory + ": " + ErrorText(opened));
        return result;
    }
    {
        Extractor extractor(handle, options, result);
        TapeReader reader(source);
        TapeItem item;
        while (reader.Next(item)) {
            extractor.Feed(item, reader.Data());
        }
        extractor.Finish();
    }
    return result;
}

}  // namespace reelwright
