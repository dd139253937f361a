/*
 * Tidies what was typed in the window's input fields and carries accepted numbers into the
 * session. The two numeric handlers parse the text with ParseInteger, put the session's value back
 * in the field if it is refused, and otherwise store it and let ConsistencyStep reconcile the two
 * sizes. The volume, owner and extension handlers only rewrite the window's own text, and the
 * click handlers blank the rows of a grid. State passes through the TapeSession, so a handler
 * depends on what earlier ones stored.
 */
#include "ui/field_checks.hpp"

#include <string>

#include "platform/text.hpp"
#include "session/message_log.hpp"

namespace reelwright {

namespace {

// Gives 0 to 15 for a hexadecimal digit of either case, and -1 for other characters, which
// ParseInteger takes as a refusal.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Both numeric checks end here once they have stored an accepted value.
void ConsistencyStep(TapeSession& session)
{
    // The record length wins: with LRecl 100 and BlkSize 80, BlkSize becomes 100. This also holds
    // when it was the block size that was just typed.
    if (session.LRecl > session.BlkSize) {
        LogMessage(session, " Lrecl > Blksize, Blksize reset");
        session.BlkSize = session.LRecl;
        session.Window.SetText(Field::BlkSizeWnd, session.Window.Text(Field::LReclWnd));
    }
    // This is only a notice and both values stay. The division needs a nonzero LRecl, which is why
    // LReclWndExit accepts nothing below 1.
    if (session.BlkSize % session.LRecl != 0) {
        LogMessage(session, " Blksize is not a multiple of LRecl - this is not recommended");
    }
}

// Trimmed, upper-cased, six blanks appended and cut to `width`.
std::string PaddedUpper(std::string_view text, std::size_t width)
{
    // With width 6, "ab" becomes "AB" and six blanks, then is cut to "AB" and four blanks. The min
    // matters because resizing upwards would append NUL characters, not blanks.
    std::string result = UpperAscii(Trim(text)) + "      ";
    result.resize(std::min(result.size(), width));
    return result;
}

}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text)
{
    std::size_t i = 0;
    // Only blanks in front are skipped; one after the number counts as a non-digit and refuses the
    // whole text.
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    text.remove_prefix(i);
    if (text.empty()) {
        return std::nullopt;
    }

    std::size_t prefix = 0;
    // A prefix has to come first, so "-$10" goes down the decimal path and is refused at the "$".
    if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
        prefix = 1;
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        prefix = 2;
    }
    if (prefix != 0) {
        const std::string_view digits = text.substr(prefix);
        if (digits.empty()) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        int significant = 0;
        for (const char c : digits) {
            const int digit = HexDigit(c);
            if (digit < 0) {
                return std::nullopt;
            }
            // Leading zeros don't count towards the eight digits, so "$0000000001" is 1, while a
            // ninth significant digit would shift bits out of the 32-bit value.
            if (significant > 0 || digit != 0) {
                if (++significant > 8) {
                    return std::nullopt;
                }
            }
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        // The bits are kept and the sign follows from them: "$FFFFFFFF" gives -1.
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Checking after each digit keeps the 64-bit value from overflowing on long input.
        // 2147483648 itself must pass here, as it is the magnitude of the lowest negative number.
        if (value > 2147483648LL) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    // Without a minus sign 2147483648 is one too large and is refused here; "-2147483648" has
    // become negative by now and passes.
    if (value > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

void LReclWndExit(TapeSession& session)
{
    const auto value = ParseInteger(session.Window.Text(Field::LReclWnd));
    if (!value) {
        LogMessage(session, " Invalid LRecl - (non-numeric) reset to previous value");
        session.Window.SetText(Field::LReclWnd, Decimal(session.LRecl));
        return;
    }
    // The limit is cast to signed so that a negative entry compares as negative and is refused as
    // below 1.
    if (*value < 1 || *value > static_cast<std::int32_t>(kMaxLRecl)) {
        LogMessage(session, " Invalid LRecl - (too large or too small) reset to previous value");
        session.Window.SetText(Field::LReclWnd, Decimal(session.LRecl));
        return;
    }
    session.LRecl = static_cast<std::uint32_t>(*value);
    // The field is rewritten in decimal, so "$50" shows as 80. This has to come before
    // ConsistencyStep, which may copy this field's text into the block size field.
    session.Window.SetText(Field::LReclWnd, Decimal(*value));
    ConsistencyStep(session);
}

void BlkSizeWndExit(TapeSession& session)
{
    const auto value = ParseInteger(session.Window.Text(Field::BlkSizeWnd));
    if (!value) {
        LogMessage(session, " Invalid BlkSize - (non-numeric) reset to previous value");
        session.Window.SetText(Field::BlkSizeWnd, Decimal(session.BlkSize));
        return;
    }
    if (*value < static_cast<std::int32_t>(kMinBlkSize)) {
        LogMessage(session, " Invalid BlkSize - (too small) reset to previous value");
        session.Window.SetText(Field::BlkSizeWnd, Decimal(session.BlkSize));
        return;
    }
    if (*value > static_cast<std::int32_t>(kMaxBlkSize)) {
        LogMessage(session, " Warning BlkSize > Ansi Standard of 2048 bytes - may not be supported on all systems");
        session.Window.SetText(Field::BlkSizeWnd, Decimal(session.BlkSize));
        return;
    }
    session.BlkSize = static_cast<std::uint32_t>(*value);
    session.Window.SetText(Field::BlkSizeWnd, Decimal(*value));
    // A block size that passed the limits can still be raised here if it is smaller than the
    // record length.
    ConsistencyStep(session);
}

void TapeVolSerExit(TapeSession& session)
{
    session.Window.SetText(Field::TapeVolSer, PaddedUpper(session.Window.Text(Field::TapeVolSer), 6));
}

void OwnerNameExit(TapeSession& session)
{
    session.Window.SetText(Field::OwnerName, PaddedUpper(session.Window.Text(Field::OwnerName), 10));
}

void ExtLstExit(TapeSession& session)
{
    bool anySet = false;
    const int rows = session.Window.RowCount(Grid::ExtLst);
    for (int row = 0; row < rows; ++row) {
        std::string text = UpperAscii(Trim(session.Window.Row(Grid::ExtLst, row)));
        // Everything up to the first dot is dropped and one dot put in front: "txt", "*.txt" and
        // ".txt" all become ".TXT". A lone "." ends up as an empty row.
        const auto dot = text.find('.');
        if (dot != std::string::npos) {
            text = text.substr(dot + 1);
        }
        if (text.empty() || text.front() != '.') {
            text.insert(text.begin(), '.');
        }
        if (text == ".") {
            text.clear();
        }
        session.Window.SetRow(Grid::ExtLst, row, text);
        anySet = anySet || !text.empty();
    }
    // An extension list with no entries left gets ".*" in its first row.
    if (!anySet) {
        session.Window.SetRow(Grid::ExtLst, 0, ".*");
    }
}

void ClrExtLstClick(TapeSession& session)
{
    // The rows are left blank here; the ".*" entry returns only when ExtLstExit next runs.
    const int rows = session.Window.RowCount(Grid::ExtLst);
    for (int row = 0; row < rows; ++row) {
        session.Window.SetRow(Grid::ExtLst, row, "");
    }
}

void ClearFileListClick(TapeSession& session)
{
    const int rows = session.Window.RowCount(Grid::FileList);
    for (int row = 0; row < rows; ++row) {
        session.Window.SetRow(Grid::FileList, row, "");
    }
}

}  // namespace reelwright
