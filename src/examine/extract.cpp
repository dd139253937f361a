#include "examine/extract.hpp"

#include <algorithm>
#include <set>

#include "format/labels.hpp"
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
                m_held.clear();  // the file's last block ended here: what it held back was fill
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
                    m_state = State::Headers;
                }
                break;
            case State::Headers:
                if (IsLabel(data, "HDR2")) {
                    const FileLabel2 hdr2 = ParseFileLabel2(AsText(data));
                    m_format = hdr2.RecordFormat;
                    m_recordLength = hdr2.RecordLength;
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
        m_held.clear();  // the image ended inside the file's data: its last block is taken as ended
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

    // A data block is written at once, but for what would be the fill if it
    // were the file's last block (for format F: the bytes after its last
    // whole record, and whole trailing records made only of '^'). That part is
    // held back until the next block shows this one was not the last.
    void Block(std::span<const std::uint8_t> data)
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
    std::vector<std::uint8_t> m_held;  // see Block
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(std::size_t {1} << 20);
    std::size_t m_buffered = 0;
    UniqueFd m_output;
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
