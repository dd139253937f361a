/*
 * Chooses where the settings file lives, loads it into the window at start-up and writes it back
 * at close. FormCreate reads the file into session.Settings and FormClose writes through that same
 * object, so creation has to come first. The two sides share section names, key names and the
 * count of ten rows per list, and a change to one needs the same change in the other. Values pass
 * through the window's fields as text; the two lengths are also checked, corrected if need be and
 * handed to the engine as numbers.
 */
#include "app/settings.hpp"

#include <algorithm>
#include <array>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "app/field_checks.hpp"
#include "engine/validation.hpp"

namespace reelwright {

namespace {

constexpr const char* kFormSetup = "FormSetup";
constexpr const char* kFileList = "FileList";
constexpr const char* kTapeInfo = "TapeInfo";

// The window measures with their defaults, in the order they are read.
struct Measure {
    const char* Key;
    int WindowBounds::*Member;
    int Default;
};
// Only FormCreate reads this table. FormClose spells the same four keys out by hand, so a key
// renamed here has to be renamed there, or the saved place is no longer found.
constexpr std::array<Measure, 4> kMeasures = {{{"Left", &WindowBounds::Left, 91},
                                               {"Top", &WindowBounds::Top, 144},
                                               {"Width", &WindowBounds::Width, 1263},
                                               {"Height", &WindowBounds::Height, 793}}};

// Rows count from 0, so word "File" gives "File0" for the first row and "File9" for the tenth.
std::string RowKey(const char* word, int row)
{
    return word + Decimal(row);
}

// A length field as the start-up takes it: its number when it lies in
// [low, high], otherwise the text "512" and 512, as for a text that is no
// number at all.
std::uint32_t LoadLength(AppSession& session, Field field, std::int64_t low, std::int64_t high)
{
    // The text comes from the window, not from the settings file, so the field must have been set
    // before this is called. The range test stands before the cast, which therefore only sees
    // numbers within the limits.
    const auto value = ParseInteger(session.Window.Text(field));
    if (value && *value >= low && *value <= high) {
        return static_cast<std::uint32_t>(*value);
    }
    // The field is rewritten as well, so that the window shows the length the engine is given.
    session.Window.SetText(field, "512");
    return 512;
}

}  // namespace

std::string SettingsPathBeside(const std::string& executable)
{
    const std::string_view name = NamePart(executable, kNativePathStyle);
    const auto dot = name.rfind('.');
    // The dot is looked for in the name alone, so one in a directory does not count. For
    // "/opt/a.b/tool.exe" the sizes are 17 and 8 and the dot is at 4: 17 - 8 + 4 = 13 characters
    // stay, "/opt/a.b/tool". A name without a dot, or with only a leading one, is kept whole.
    const std::size_t cut =
        dot == std::string_view::npos || dot == 0 ? executable.size() : executable.size() - name.size() + dot;
    return executable.substr(0, cut) + ".ini";
}

std::string ChooseSettingsPath(const std::string& executable, const std::string& userConfigDir)
{
    std::string beside = SettingsPathBeside(executable);
    std::string directory = DirectoryPrefix(beside, kNativePathStyle);
    if (directory.empty()) {
        directory.assign(1, '.');  // assign(1, c): GCC 12 misreports operator=(".") (-Wrestrict)
    }
    // A file already beside the executable wins even when its directory cannot be written to, so
    // existing settings are still read.
    if (IsExistingFile(beside) || IsWritableDirectory(directory)) {
        return beside;
    }
    std::string inUserConfig = userConfigDir;
    // Trailing separators come off before one is added back: "cfg//" becomes "cfg". The size test
    // also keeps back() from being called on an empty string.
    while (inUserConfig.size() > 1 && IsSeparator(inUserConfig.back(), kNativePathStyle)) {
        inUserConfig.pop_back();
    }
    return inUserConfig + Separator(kNativePathStyle) + std::string(NamePart(beside, kNativePathStyle));
}

WindowBounds FitToScreen(const WindowBounds& wanted, const WindowBounds& screen)
{
    if (screen.Width <= 0 || screen.Height <= 0) {
        return wanted;
    }
    // Small enough to show the window's title bar and a few controls.
    constexpr int kSmallest = 100;
    WindowBounds fitted;
    // std::clamp needs its low bound no higher than its high one. On a screen 80 wide the minimum
    // drops from 100 to 80; without std::min the bounds would be 100 and 80, which is undefined.
    fitted.Width = std::clamp(wanted.Width, std::min(kSmallest, screen.Width), screen.Width);
    fitted.Height = std::clamp(wanted.Height, std::min(kSmallest, screen.Height), screen.Height);
    // The size has to be fitted first, as the furthest place depends on it. A window 1263 wide
    // wanted at 1500 on a screen from 0 to 1920 moves to 1920 - 1263 = 657.
    fitted.Left = std::clamp(wanted.Left, screen.Left, screen.Left + screen.Width - fitted.Width);
    fitted.Top = std::clamp(wanted.Top, screen.Top, screen.Top + screen.Height - fitted.Height);
    return fitted;
}

void FormCreate(AppSession& session, const std::string& settingsPath)
{
    Controls& window = session.Window;
    window.ClearCounter(Counter::FileNoWnd);
    window.ClearCounter(Counter::BlkNoWnd);
    ClearFileListClick(session);
    window.ClearLog();
    session.Settings = IniFile(settingsPath);
    const IniFile& ini = session.Settings;

    WindowBounds bounds;
    for (const Measure& measure : kMeasures) {
        // The default serves twice: as the text of a key that is absent, and as the value when the
        // text present is no number.
        const auto value = ParseInteger(ini.ReadString(kFormSetup, measure.Key, Decimal(measure.Default)));
        bounds.*measure.Member = value ? *value : measure.Default;
    }
    window.SetBounds(bounds);

    for (int row = 0; row < 10; ++row) {
        window.SetRow(Grid::FileList, row, ini.ReadString(kFileList, RowKey("File", row), " "));
    }
    for (int row = 0; row < 10; ++row) {
        window.SetRow(Grid::ExtLst, row, ini.ReadString(kFileList, RowKey("Ext", row), " "));
    }

    window.SetText(Field::Destination, ini.ReadString(kTapeInfo, "Destination", " "));
    // Taken from the field just set, so the remembered name matches what the window shows.
    session.DestinationName = OutputNameKey(window.Text(Field::Destination), session.Style());
    window.SetText(Field::TapeVolSer, ini.ReadString(kTapeInfo, "VolSer", " "));
    window.SetText(Field::OwnerName, ini.ReadString(kTapeInfo, "Owner", " "));
    window.SetText(Field::BlkSizeWnd, ini.ReadString(kTapeInfo, "BlkSize", "512"));
    window.SetText(Field::LReclWnd, ini.ReadString(kTapeInfo, "LRecl", "512"));
    window.SetText(Field::GuestWnd, ini.ReadString(kTapeInfo, "Guest", "described"));
    window.SetText(Field::TextWnd, ini.ReadString(kTapeInfo, "Text", "auto"));
    window.SetText(Field::FramingWnd, ini.ReadString(kTapeInfo, "Framing", "simh"));
    TakeGuestChoice(session);

    TapeOptions& options = session.Engine.Options();
    // Both lengths are read back from their fields, so these calls must stay below the SetText
    // calls that fill them.
    options.BlockSize = LoadLength(session, Field::BlkSizeWnd, kMinBlockSize, kMaxBlockSize);
    options.RecordLength = LoadLength(session, Field::LReclWnd, kMinRecordLength, kMaxRecordLength);
    // Unlike the field check, which only warns, the start-up enforces the
    // multiple (which also covers a record longer than the block).
    if (!IsMultiple(options.RecordLength, options.BlockSize)) {
        // The record length wins. With a record of 80 and a block of 512, both within their
        // limits, 512 is no multiple of 80, so the block becomes 80 in the options and in the
        // field.
        options.BlockSize = options.RecordLength;
        window.SetText(Field::BlkSizeWnd, window.Text(Field::LReclWnd));
    }
    session.SelectionPending = false;
}

Status FormClose(AppSession& session)
{
    Controls& window = session.Window;
    IniFile& ini = session.Settings;
    const WindowBounds bounds = window.Bounds();
    ini.WriteString(kFormSetup, "Top", Decimal(bounds.Top));
    ini.WriteString(kFormSetup, "Left", Decimal(bounds.Left));
    ini.WriteString(kFormSetup, "Height", Decimal(bounds.Height));
    ini.WriteString(kFormSetup, "Width", Decimal(bounds.Width));
    for (int row = 0; row < 10; ++row) {
        // Blank rows are written too; otherwise a row the user emptied would come back from its
        // older entry at the next start.
        ini.WriteString(kFileList, RowKey("File", row), window.Row(Grid::FileList, row));
    }
    for (int row = 0; row < 10; ++row) {
        ini.WriteString(kFileList, RowKey("Ext", row), window.Row(Grid::ExtLst, row));
    }
    ini.WriteString(kTapeInfo, "Destination", window.Text(Field::Destination));
    ini.WriteString(kTapeInfo, "VolSer", window.Text(Field::TapeVolSer));
    ini.WriteString(kTapeInfo, "Owner", window.Text(Field::OwnerName));
    ini.WriteString(kTapeInfo, "LRecl", window.Text(Field::LReclWnd));
    ini.WriteString(kTapeInfo, "BlkSize", window.Text(Field::BlkSizeWnd));
    ini.WriteString(kTapeInfo, "Guest", window.Text(Field::GuestWnd));
    ini.WriteString(kTapeInfo, "Text", window.Text(Field::TextWnd));
    ini.WriteString(kTapeInfo, "Framing", window.Text(Field::FramingWnd));
    // The result is held until the tape has been ended, and it speaks of the settings alone.
    const Status saved = ini.Save();

    // A failed save never keeps the tape from being ended.
    if (session.Engine.OutputOpen()) {
        session.Engine.CloseOutput();
    }
    return saved;
}

}  // namespace reelwright
