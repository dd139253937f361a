// `reelwright-cli list`: the volume label and one line per file, or all of
// it as JSON.

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/examine_commands.hpp"
#include "examine/unlabelled_examine.hpp"

namespace reelwright::cli {

namespace {

// Label bytes as JSON text: each byte a character of Latin-1, so any byte
// a tape holds makes valid text (the library escapes what is not ASCII).
std::string Latin1(const std::string& bytes)
{
    std::string utf8;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

nlohmann::ordered_json Dos11FileJson(const TapeFileInfo& f)
{
    nlohmann::ordered_json file;
    file["index"] = f.Index;
    file["offset"] = f.Offset;
    file["identifier"] = Latin1(f.Identifier);
    file["uic"] = f.Uic;
    file["protection"] = f.Protection;
    file["created"] = Latin1(f.Created);
    file["dataBlocks"] = f.DataBlocks;
    file["dataBytes"] = f.DataBytes;
    file["complete"] = f.Complete;
    return file;
}

// A file of a tape without labels: where it stands and what records it holds.
nlohmann::ordered_json UnlabelledFileJson(const TapeFileInfo& f)
{
    nlohmann::ordered_json file;
    file["index"] = f.Index;
    file["offset"] = f.Offset;
    file["records"] = f.DataBlocks;
    file["smallestRecord"] = f.SmallestBlock;
    file["largestRecord"] = f.LargestBlock;
    file["dataBytes"] = f.DataBytes;
    file["complete"] = f.Complete;
    return file;
}

const char* FormName(TapeForm form)
{
    switch (form) {
        case TapeForm::Dos11:
            return "dos11";
        case TapeForm::Unlabelled:
            return "unlabelled";
        case TapeForm::Ibm:
            return "ibm";
        case TapeForm::Labelled:
            break;
    }
    return "labelled";
}

nlohmann::ordered_json FileJson(const TapeFileInfo& f)
{
    nlohmann::ordered_json file;
    file["index"] = f.Index;
    file["offset"] = f.Offset;
    file["sequence"] = Latin1(f.Sequence);
    file["identifier"] = Latin1(f.Identifier);
    file["recordFormat"] = Latin1(std::string(1, f.RecordFormat));
    file["carriageControl"] = Latin1(std::string(1, f.CarriageControl));
    file["systemCode"] = Latin1(f.SystemCode);
    file["hdr3"] = Latin1(f.Hdr3);
    if (f.BlockAttribute != ' ') {
        file["blockAttribute"] = Latin1(std::string(1, f.BlockAttribute));  // IBM: B, S or R
    }
    // No HDR2: no lengths to give.
    file["blockLength"] = f.HasHdr2 ? nlohmann::ordered_json(f.BlockLength) : nlohmann::ordered_json(nullptr);
    file["recordLength"] = f.HasHdr2 ? nlohmann::ordered_json(f.RecordLength) : nlohmann::ordered_json(nullptr);
    file["created"] = Latin1(f.Created);
    file["expires"] = Latin1(f.Expires);
    file["dataBlocks"] = f.DataBlocks;
    file["eof1BlockCount"] = Latin1(f.Eof1BlockCount);
    file["dataBytes"] = f.DataBytes;
    file["complete"] = f.Complete;
    return file;
}

nlohmann::ordered_json FindingsJson(const std::vector<Finding>& findings)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Finding& finding : findings) {
        list.push_back({{"offset", finding.Offset},
                        {"file", finding.File},
                        {"message", Latin1(finding.Message)},
                        {"repeats", finding.Repeats}});
    }
    return list;
}

nlohmann::ordered_json FileRowJson(TapeForm form, const TapeFileInfo& file)
{
    return form == TapeForm::Dos11        ? Dos11FileJson(file)
           : form == TapeForm::Unlabelled ? UnlabelledFileJson(file)
                                          : FileJson(file);
}

// A member of the listing's object, as a dump of the whole object with an
// indent of 2 would give it (its value's lines indented one level more).
void PrintMember(bool first, const char* key, const nlohmann::ordered_json& value)
{
    std::string text = value.dump(2, ' ', true);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3)) {
        text.insert(at + 1, "  ");
    }
    std::cout << (first ? "{\n  \"" : ",\n  \"") << key << "\": " << text;
}

// The listing as JSON, written as the tape is read: the members known
// before the files, each file's row as it is whole, then the findings.
// Nothing of the rows is kept, however many files the tape holds.
class JsonListing {
public:
    void File(const TapeReport& report, const TapeFileInfo& file)
    {
        if (m_rows == 0) {
            Head(report);
            std::cout << "[";
        }
        std::string row = FileRowJson(report.Form, file).dump(2, ' ', true);
        for (std::size_t at = 0; at != std::string::npos; at = row.find('\n', at + 5)) {
            row.insert(at == 0 ? 0 : at + 1, "    ");
        }
        std::cout << (m_rows++ == 0 ? "\n" : ",\n") << row;
    }

    void Finish(const TapeReport& report)
    {
        if (m_rows == 0) {
            Head(report);
            std::cout << "[]";
        } else {
            std::cout << "\n  ]";
        }
        // The lists hold the first findings of each kind; the counts say how
        // many there are in all.
        PrintMember(false, "faultCount", report.FaultCount);
        PrintMember(false, "faults", FindingsJson(report.Faults));
        PrintMember(false, "noteCount", report.NoteCount);
        PrintMember(false, "notes", FindingsJson(report.Notes));
        std::cout << "\n}\n";
    }

private:
    static void Head(const TapeReport& report)
    {
        PrintMember(true, "framing",
                    report.FitsNoFraming ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(FramingName(report.ReadAs)));
        PrintMember(
            false, "compression",
            report.Compression.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(report.Compression));
        nlohmann::ordered_json volume = nullptr;
        if (report.HasVolumeLabel) {
            volume = {{"id", Latin1(report.VolumeId)},
                      {"owner", Latin1(report.Owner)},
                      {"labelStandard", Latin1(report.LabelStandard)}};
        }
        PrintMember(false, "volume", volume);
        // The form only where one was read: an image that is no tape, or
        // holds no record, shows none.
        const bool formRead = !report.FitsNoFraming && !report.Empty && (report.Records != 0 || report.HasVolumeLabel);
        PrintMember(false, "form",
                    formRead ? nlohmann::ordered_json(FormName(report.Form)) : nlohmann::ordered_json(nullptr));
        std::cout << ",\n  \"files\": ";
    }

    std::uint64_t m_rows = 0;
};

template <typename T>
std::string Columns(const char* format, T value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Padded(std::string text, std::size_t width, bool right = false)
{
    if (text.size() < width) {
        text.insert(right ? text.begin() : text.end(), width - text.size(), ' ');
    }
    return text;
}

// The record format as its labels give it: IBM's with its block
// attribute ("FB", "VBS").
std::string RecordFormatText(const TapeFileInfo& f)
{
    std::string text(1, f.RecordFormat);
    switch (f.BlockAttribute) {
        case 'B':
        case 'S':
            text += f.BlockAttribute;
            break;
        case 'R':
            text += "BS";
            break;
        default:
            break;
    }
    return text;
}

// A block or record length, "-" where the file has no HDR2 to give it.
std::string Length(const TapeFileInfo& file, std::uint32_t value)
{
    return file.HasHdr2 ? Columns("%6u", value) : std::string("     -");
}

void PrintVolume(const TapeReport& report)
{
    std::cout << VolumeLine(report) << '\n';
}

void PrintFile(const TapeFileInfo& f, std::size_t indexWidth)
{
    // Each text is escaped first; an escaped field may run past its column.
    std::cout << Padded(std::to_string(f.Index), indexWidth, true) << ' ' << Padded(Printable(f.Sequence), 4) << ' '
              << Padded(Printable(f.Identifier), 17) << ' ' << Padded(Printable(RecordFormatText(f)), 3, true) << ' '
              << Padded(Printable(std::string(1, f.CarriageControl)), 2, true) << ' ' << Length(f, f.BlockLength) << ' '
              << Length(f, f.RecordLength) << ' ' << Padded(Printable(f.Created), 10) << ' '
              << Padded(Printable(f.Expires), 10) << ' '
              << Columns("%8llu", static_cast<unsigned long long>(f.DataBlocks)) << ' '
              << Padded(Printable(f.Eof1BlockCount), 6) << ' '
              << Columns("%12llu", static_cast<unsigned long long>(f.DataBytes)) << '\n';
    const std::string indent(indexWidth, ' ');
    if (!f.Complete) {
        // A tape cut short (an interrupted run or copy) ends inside its last file.
        std::cout << indent << "      incomplete: the tape holds no trailer for this file\n";
    }
    // What the system that wrote it keeps in its own fields.
    if (!f.SystemCode.empty() || f.HasHdr3) {
        std::cout << indent << "      system " << (f.SystemCode.empty() ? "-" : Printable(f.SystemCode));
        if (f.HasHdr3) {
            std::cout << "  HDR3 " << Printable(f.Hdr3);
        }
        std::cout << '\n';
    }
}

// A DOS-11 file: its name, owner, protection and date from its header.
void PrintDos11File(const TapeFileInfo& f, std::size_t indexWidth)
{
    std::cout << Padded(std::to_string(f.Index), indexWidth, true) << ' ' << Padded(Printable(f.Identifier), 13) << ' '
              << Padded(f.Uic, 9) << ' ' << Padded(f.Protection, 4) << ' ' << Padded(Printable(f.Created), 10) << ' '
              << Columns("%8llu", static_cast<unsigned long long>(f.DataBlocks)) << ' '
              << Columns("%12llu", static_cast<unsigned long long>(f.DataBytes)) << '\n';
    if (!f.Complete) {
        std::cout << std::string(indexWidth, ' ') << "      incomplete: the tape ends before its closing tape mark\n";
    }
}

// A file of a tape without labels: its records, their lengths and bytes,
// and the name extract gives it.
void PrintUnlabelledFile(const TapeFileInfo& f, std::size_t indexWidth)
{
    std::cout << Padded(std::to_string(f.Index), indexWidth, true) << ' '
              << Columns("%12llu", static_cast<unsigned long long>(f.Offset)) << ' '
              << Columns("%8llu", static_cast<unsigned long long>(f.DataBlocks)) << ' '
              << Columns("%8llu", static_cast<unsigned long long>(f.SmallestBlock)) << ' '
              << Columns("%8llu", static_cast<unsigned long long>(f.LargestBlock)) << ' '
              << Columns("%12llu", static_cast<unsigned long long>(f.DataBytes)) << "  " << UnlabelledFileName(f.Index)
              << '\n';
    if (!f.Complete) {
        std::cout << std::string(indexWidth, ' ') << "      incomplete: the tape ends before a tape mark closes it\n";
    }
}

void PrintFaultCount(const TapeReport& report)
{
    if (report.FaultCount != 0) {
        std::cout << report.FaultCount << " fault(s): run 'reelwright-cli verify' for details\n";
    }
}

// The listing as a table, written as the tape is read: the volume line
// and the columns' heads before the first file, each file's row as it is
// whole. The index column is four wide, and wider for an index that needs it.
class TableListing {
public:
    void File(const TapeReport& report, const TapeFileInfo& file)
    {
        if (!m_headed) {
            Head(report);
        }
        switch (report.Form) {
            case TapeForm::Dos11:
                PrintDos11File(file, kIndexWidth);
                return;
            case TapeForm::Unlabelled:
                PrintUnlabelledFile(file, kIndexWidth);
                return;
            case TapeForm::Labelled:
            case TapeForm::Ibm:
                PrintFile(file, kIndexWidth);
                return;
        }
    }

    void Finish(const TapeReport& report)
    {
        if (!m_headed) {
            if (report.Empty) {
                PrintVolume(report);
                std::cout << "the image is empty: it holds no tape\n";
                return;
            }
            Head(report);
        } else if (report.ReadAs != m_headedAs && !report.FitsNoFraming) {
            // Odd records after the first rows told the framing apart.
            std::cout << "framing " << FramingName(report.ReadAs) << ": so its odd records after the first rows "
                      << "show it\n";
        }
        PrintFaultCount(report);
    }

private:
    static constexpr std::size_t kIndexWidth = 4;

    void Head(const TapeReport& report)
    {
        m_headed = true;
        m_headedAs = report.ReadAs;
        PrintVolume(report);
        char line[256];
        switch (report.Form) {
            case TapeForm::Dos11:
                std::snprintf(line, sizeof line, " %-13s %-9s %-4s %-10s %8s %12s\n", "name", "uic", "prot", "created",
                              "blocks", "bytes");
                break;
            case TapeForm::Unlabelled:
                std::snprintf(line, sizeof line, " %12s %8s %8s %8s %12s  %s\n", "offset", "records", "smallest",
                              "largest", "bytes", "extracted as");
                break;
            case TapeForm::Labelled:
            case TapeForm::Ibm:
                std::snprintf(line, sizeof line, " %-4s %-17s %3s %2s %6s %6s %-10s %-10s %8s %-6s %12s\n", "seq",
                              "identifier", "fmt", "cc", "block", "record", "created", "expires", "blocks", "eof1",
                              "bytes");
                break;
        }
        std::cout << Padded("#", kIndexWidth, true) << line;
    }

    bool m_headed = false;
    Framing m_headedAs = Framing::SimH;
};

}  // namespace

CLI::App* ListCommand::Register(CLI::App& app)
{
    CLI::App* list = app.add_subcommand("list", "Show the volume label and the files of a tape image");
    list->add_option("TAPE", m_tape, kTapeHelp)->required()->type_name("");
    list->add_flag("--json", m_json, "Print the listing as JSON");
    AddFramingOption(*list, m_framing);
    return list;
}

int ListCommand::Run()
{
    const OpenedImage image = OpenImage(m_tape);
    if (const int status = UnreadableStatus(image, m_tape); status != kExitOk) {
        return status;
    }
    // The rows are written as the tape is read, none kept.
    TableListing table;
    JsonListing json;
    ExamineOptions options;
    options.KeepFiles = 0;
    options.OnFile = [&](const TapeReport& read, const TapeFileInfo& file) {
        if (m_json) {
            json.File(read, file);
        } else {
            table.File(read, file);
        }
    };
    const TapeReport report = ExamineUnlessInterrupted(image, m_framing, std::move(options));
    if (report.Interrupted) {
        std::cout.flush();
        return Interrupted("list");
    }
    if (m_json) {
        json.Finish(report);
    } else {
        table.Finish(report);
    }
    // As tar -t does on a damaged archive: the listing stands, and says by
    // its status that the tape is not sound.
    return report.FaultCount == 0 ? kExitOk : kExitFailure;
}

}  // namespace reelwright::cli
