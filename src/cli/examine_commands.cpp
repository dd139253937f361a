#include "cli/examine_commands.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/write_command.hpp"
#include "examine/extract.hpp"
#include "examine/tape_examine.hpp"
#include "platform/files.hpp"

namespace reelwright::cli {

namespace {

std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);  // label bytes, taken as Latin-1
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Opens the image, or says why it cannot be.
bool Open(const FileSource& source, const std::string& tape)
{
    if (source.Error() != 0) {
        std::cerr << "reelwright-cli: cannot read '" << tape << "': " << ErrorText(source.Error()) << '\n';
        return false;
    }
    return true;
}

std::string Where(const Finding& finding)
{
    std::string text = "offset " + std::to_string(finding.Offset);
    if (finding.File != 0) {
        text += ", file " + std::to_string(finding.File);
    }
    return text;
}

void PrintJson(const TapeReport& report)
{
    std::cout << "{\n  \"volume\": ";
    if (report.HasVolumeLabel) {
        std::cout << "{\"id\": " << JsonText(report.VolumeId) << ", \"owner\": " << JsonText(report.Owner)
                  << ", \"labelStandard\": " << JsonText(report.LabelStandard) << "}";
    } else {
        std::cout << "null";
    }
    std::cout << ",\n  \"files\": [";
    for (std::size_t i = 0; i < report.Files.size(); ++i) {
        const TapeFileInfo& f = report.Files[i];
        std::cout << (i == 0 ? "\n" : ",\n") << "    {\"index\": " << f.Index << ", \"offset\": " << f.Offset
                  << ", \"sequence\": " << JsonText(f.Sequence) << ", \"identifier\": " << JsonText(f.Identifier)
                  << ", \"recordFormat\": " << JsonText(std::string(1, f.RecordFormat))
                  << ", \"blockLength\": " << f.BlockLength << ", \"recordLength\": " << f.RecordLength
                  << ", \"created\": " << JsonText(f.Created) << ", \"expires\": " << JsonText(f.Expires)
                  << ", \"dataBlocks\": " << f.DataBlocks << ", \"eof1BlockCount\": " << JsonText(f.Eof1BlockCount)
                  << ", \"dataBytes\": " << f.DataBytes << ", \"complete\": " << (f.Complete ? "true" : "false") << "}";
    }
    std::cout << (report.Files.empty() ? "]" : "\n  ]");
    const auto findings = [](const char* name, const std::vector<Finding>& list) {
        std::cout << ",\n  \"" << name << "\": [";
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::cout << (i == 0 ? "" : ", ") << "{\"offset\": " << list[i].Offset << ", \"file\": " << list[i].File
                      << ", \"message\": " << JsonText(list[i].Message) << "}";
        }
        std::cout << "]";
    };
    findings("faults", report.Faults);
    findings("notes", report.Notes);
    std::cout << "\n}\n";
}

}  // namespace

int RunList(const std::string& tape, bool json)
{
    const FileSource source(tape);
    if (!Open(source, tape)) {
        return kExitUsage;
    }
    const TapeReport report = ExamineTape(source);
    if (json) {
        PrintJson(report);
        return kExitOk;
    }
    if (report.HasVolumeLabel) {
        std::cout << "Volume " << report.VolumeId << "  owner " << (report.Owner.empty() ? "-" : report.Owner)
                  << "  label standard " << (report.LabelStandard == " " ? "(blank)" : report.LabelStandard) << '\n';
    } else {
        std::cout << "No volume label\n";
    }
    char line[256];
    std::snprintf(line, sizeof line, "%4s %-4s %-17s %3s %6s %6s %-10s %-10s %8s %-6s %12s\n", "#", "seq", "identifier",
                  "fmt", "block", "record", "created", "expires", "blocks", "eof1", "bytes");
    std::cout << line;
    for (const TapeFileInfo& f : report.Files) {
        std::snprintf(line, sizeof line, "%4d %-4s %-17s %3c %6u %6u %-10s %-10s %8llu %-6s %12llu\n", f.Index,
                      f.Sequence.c_str(), f.Identifier.c_str(), f.RecordFormat, f.BlockLength, f.RecordLength,
                      f.Created.c_str(), f.Expires.c_str(), static_cast<unsigned long long>(f.DataBlocks),
                      f.Eof1BlockCount.c_str(), static_cast<unsigned long long>(f.DataBytes));
        std::cout << line;
    }
    if (!report.Faults.empty()) {
        std::cout << report.Faults.size() << " fault(s): run 'reelwright-cli verify' for details\n";
    }
    return kExitOk;
}

int RunVerify(const std::string& tape)
{
    const FileSource source(tape);
    if (!Open(source, tape)) {
        return kExitUsage;
    }
    const TapeReport report = ExamineTape(source);
    for (const Finding& note : report.Notes) {
        std::cout << "note: " << Where(note) << ": " << note.Message << '\n';
    }
    for (const Finding& fault : report.Faults) {
        std::cout << "FAULT: " << Where(fault) << ": " << fault.Message << '\n';
    }
    const std::string summary = std::to_string(report.Files.size()) + " file(s), " + std::to_string(report.Records) +
                                " record(s), " + std::to_string(report.TapeMarks) + " tape mark(s)";
    if (!report.Faults.empty()) {
        std::cout << report.Faults.size() << " fault(s) in " << tape << " (" << summary << ")\n";
        return kExitFailure;
    }
    std::cout << "OK: volume " << report.VolumeId << ", " << summary << '\n';
    return kExitOk;
}

int RunExtract(const std::string& tape, const std::string& directory, int onlyFile, bool force)
{
    const FileSource source(tape);
    if (!Open(source, tape)) {
        return kExitUsage;
    }
    const ExtractResult result = ExtractTape(source, directory, {onlyFile, force});
    for (const std::string& name : result.Written) {
        std::cout << directory << '/' << name << '\n';
    }
    for (const std::string& problem : result.Problems) {
        std::cerr << "reelwright-cli extract: " << problem << '\n';
    }
    if (onlyFile != 0 && result.Written.empty() && result.Problems.empty()) {
        std::cerr << "reelwright-cli extract: the tape has no file " << onlyFile << '\n';
        return kExitFailure;
    }
    return result.Problems.empty() ? kExitOk : kExitFailure;
}

}  // namespace reelwright::cli
