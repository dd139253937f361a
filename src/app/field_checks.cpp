/*
 * Keeps the window's fields and the engine's options in agreement. An accepted length is stored in
 * the options and then goes through ConsistencyStep, which weighs record length against block
 * size; a refused one leaves the options alone, and the field is refilled from them. The guest,
 * text and framing choices pass through TakeGuestChoice, which StartObjection calls before it
 * looks for reasons not to write the tape.
 */
#include "app/field_checks.hpp"

#include <string>

#include "platform/text.hpp"
#include "app/message_log.hpp"
#include "engine/run_plan.hpp"
#include "engine/validation.hpp"

namespace reelwright {

namespace {

// Both numeric checks end here once they have stored an accepted value.
void ConsistencyStep(AppSession& session)
{
    TapeOptions& options = session.Engine.Options();
    const LengthFit fit = FitLengths(options.RecordLength, options.BlockSize);
    if (fit.Raised) {
        LogMessage(session, " Lrecl > Blksize, Blksize reset");
        options.BlockSize = fit.BlockSize;
        // The text comes from the LRecl field, which LReclWndExit has already rewritten with the
        // accepted number when it calls here.
        session.Window.SetText(Field::BlkSizeWnd, session.Window.Text(Field::LReclWnd));
    }
    if (fit.NotMultiple) {
        LogMessage(session, " Blksize is not a multiple of LRecl - this is not recommended");
    }
}

// What keeps the chosen guest from reading a tape, in the window's words.
struct Objection {
    std::string operator()(const BlockNotRead& problem) const
    {
        // Equal limits shorten the sentence: 512 and 512 give "reads blocks of 512 bytes only",
        // while 512 and 2048 give "reads blocks of 512 to 2048 bytes".
        const GuestProfile& profile = *problem.Profile;
        return "BlkSize " + Decimal(problem.BlockSize) + ": " + std::string(profile.Title) + " reads blocks of " +
               Decimal(profile.MinBlock) +
               (profile.MinBlock == profile.MaxBlock ? " bytes only" : " to " + Decimal(profile.MaxBlock) + " bytes");
    }
    std::string operator()(const DateNotRead& problem) const
    {
        const GuestProfile& profile = *problem.Profile;
        const bool dos11 = profile.Form == TapeForm::Dos11;
        return std::string(dos11 ? "The date (year " : "The label date (year ") +
               Decimal(static_cast<int>(problem.Day.year())) + "): " + std::string(profile.Title) +
               (dos11 ? " file headers carry dates of the years " : " reads label dates of the years ") +
               Decimal(profile.FirstYear) + " to " + Decimal(profile.LastYear) + " only";
    }
};

}  // namespace

void LReclWndExit(AppSession& session)
{
    TapeOptions& options = session.Engine.Options();
    const LengthCheck check = CheckRecordLength(session.Window.Text(Field::LReclWnd));
    switch (check.Verdict) {
        case LengthVerdict::NotNumeric:
            LogMessage(session, " Invalid LRecl - (non-numeric) reset to previous value");
            break;
        case LengthVerdict::TooSmall:
        case LengthVerdict::TooLarge:
            LogMessage(session, " Invalid LRecl - (too large or too small) reset to previous value");
            break;
        case LengthVerdict::Accepted:
            options.RecordLength = check.Value;
            session.Window.SetText(Field::LReclWnd, Decimal(check.Value));
            ConsistencyStep(session);
            return;
    }
    // Only refused input gets here, since the accepted case returns. With 512 in force, typing abc
    // logs one line and puts 512 back.
    session.Window.SetText(Field::LReclWnd, Decimal(options.RecordLength));
}

void BlkSizeWndExit(AppSession& session)
{
    TapeOptions& options = session.Engine.Options();
    const LengthCheck check = CheckBlockSize(session.Window.Text(Field::BlkSizeWnd));
    switch (check.Verdict) {
        case LengthVerdict::NotNumeric:
            LogMessage(session, " Invalid BlkSize - (non-numeric) reset to previous value");
            break;
        case LengthVerdict::TooSmall:
            LogMessage(session, " Invalid BlkSize - (too small) reset to previous value");
            break;
        case LengthVerdict::TooLarge:
            LogMessage(session, " Warning BlkSize > Ansi Standard of 2048 bytes - may not be supported on all systems");
            break;
        case LengthVerdict::Accepted:
            options.BlockSize = check.Value;
            // The field is written before ConsistencyStep, which may replace it: with LRecl 512, a
            // typed 256 is stored and shown, then raised. In the other order the window would go
            // on showing 256 while the options held the raised size.
            session.Window.SetText(Field::BlkSizeWnd, Decimal(check.Value));
            ConsistencyStep(session);
            return;
    }
    session.Window.SetText(Field::BlkSizeWnd, Decimal(options.BlockSize));
}

void TapeVolSerExit(AppSession& session)
{
    session.Window.SetText(Field::TapeVolSer, LabelFieldText(session.Window.Text(Field::TapeVolSer), 6));
}

void OwnerNameExit(AppSession& session)
{
    session.Window.SetText(Field::OwnerName, LabelFieldText(session.Window.Text(Field::OwnerName), 10));
}

void ExtLstExit(AppSession& session)
{
    bool anySet = false;
    const int rows = session.Window.RowCount(Grid::ExtLst);
    for (int row = 0; row < rows; ++row) {
        const std::string text = NormalizeExtension(session.Window.Row(Grid::ExtLst, row));
        session.Window.SetRow(Grid::ExtLst, row, text);
        anySet = anySet || !text.empty();
    }
    // A list with nothing in it is not left that way: row 0 becomes .* and the other rows stay
    // empty. One non-empty row is enough to prevent this.
    if (!anySet) {
        session.Window.SetRow(Grid::ExtLst, 0, ".*");
    }
}

void ClrExtLstClick(AppSession& session)
{
    // Rows are blanked, not removed, so their number stays the same. No .* is put back here; that
    // waits until ExtLstExit runs.
    const int rows = session.Window.RowCount(Grid::ExtLst);
    for (int row = 0; row < rows; ++row) {
        session.Window.SetRow(Grid::ExtLst, row, "");
    }
}

void ClearFileListClick(AppSession& session)
{
    const int rows = session.Window.RowCount(Grid::FileList);
    for (int row = 0; row < rows; ++row) {
        session.Window.SetRow(Grid::FileList, row, "");
    }
}

const GuestProfile& ChosenGuest(const Controls& window)
{
    const GuestProfile* found = FindProfile(Trim(window.Text(Field::GuestWnd)));
    return found != nullptr ? *found : ProfileOf(Guest::Described);
}

Framing ChosenFraming(const Controls& window)
{
    // The framings a tape is written in: SimH's, or Ersatz-11's.
    return ParseFraming(Trim(window.Text(Field::FramingWnd))) == Framing::E11 ? Framing::E11 : Framing::SimH;
}

const GuestProfile& TakeGuestChoice(AppSession& session)
{
    // The block size is deliberately not among the options set here, so StartObjection can take
    // the choices again without losing a size typed after the guest was picked. A text choice that
    // does not parse counts as Auto.
    const GuestProfile& profile = ChosenGuest(session.Window);
    TapeOptions& options = session.Engine.Options();
    options.GuestSystem = profile.Id;
    options.Text = ParseTextMode(Trim(session.Window.Text(Field::TextWnd))).value_or(TextMode::Auto);
    options.WriteFraming = ChosenFraming(session.Window);
    return profile;
}

void GuestWndChange(AppSession& session)
{
    const GuestProfile& profile = TakeGuestChoice(session);
    // This replaces the size in force, even one the user typed, and becomes the value a refused
    // BlkSize entry falls back to.
    session.Engine.Options().BlockSize = profile.DefaultBlock;
    session.Window.SetText(Field::BlkSizeWnd, Decimal(profile.DefaultBlock));
}

std::string StartObjection(AppSession& session)
{
    const GuestProfile& profile = TakeGuestChoice(session);
    // A tape holds labelled files or DOS-11 ones, never both: a guest of the
    // other form starts a tape of its own.
    const TapeEngine& engine = session.Engine;
    // The forms clash only if the volume's form is known, the output is open and the image
    // position is past 0. This test comes before those of block size and date, so the clash is
    // what gets reported when several apply.
    if (const auto form = engine.VolumeForm();
        form && *form != profile.Form && engine.OutputOpen() && engine.ImagePosition() > 0) {
        const bool dos11 = *form == TapeForm::Dos11;
        return std::string("The tape in hand is a ") + (dos11 ? "DOS-11 tape" : "labelled tape") + ": " +
               std::string(profile.Name) + " files cannot follow its files - choose another OutputFile for them";
    }
    const auto objection = GuestObjects(profile, session.Engine.Options().BlockSize, session.Engine.LabelDay());
    // The kind of problem held in the variant selects the Objection overload that words it.
    return objection ? std::visit(Objection {}, *objection) : std::string();
}

}  // namespace reelwright
