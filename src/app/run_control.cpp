#include "app/run_control.hpp"

#include <algorithm>

#include "app/field_checks.hpp"
#include "engine/event_text.hpp"
#include "app/message_log.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace reelwright {

namespace {

// The controls a run disables, in the order they are switched. Destination
// is among them so the output cannot be switched in the middle of a file.
constexpr Control kGuarded[] = {Control::InitializeTape, Control::ExitProc,    Control::Start,    Control::FileList,
                                Control::ExtLst,         Control::Destination, Control::GuestWnd, Control::TextWnd};

void EnableGuarded(AppSession& session, bool enabled)
{
    for (const Control control : kGuarded) {
        session.Window.SetEnabled(control, enabled);
    }
}

// Starts a volume where the output stands, creating the output when none
// is open. An older image there stays until a file is written whole.
void StartVolume(AppSession& session)
{
    Controls& window = session.Window;
    window.ClearLog();
    if (!session.Engine.OutputOpen()) {
        (void)session.Engine.OpenOutput(window.Text(Field::Destination));  // a failure is logged as it happens
    }
    window.ClearCounter(Counter::FileNoWnd);
    window.ClearCounter(Counter::BlkNoWnd);
    window.HideProgress();
    TapeOptions& options = session.Engine.Options();
    options.VolumeId = window.Text(Field::TapeVolSer);
    options.Owner = window.Text(Field::OwnerName);
    TakeGuestChoice(session);  // the volume label says which label standard its guest reads
    session.Engine.InitializeVolume();
    for (const std::string& line : session.KeptLines) {
        LogMessage(session, line);
    }
    session.KeptLines.clear();
}

}  // namespace

void InitializeTapeClick(AppSession& session)
{
    StartVolume(session);
    // Asked for by itself, an empty volume is what the user wants on the image.
    session.Engine.PublishImage();
}

void StartClick(AppSession& session)
{
    if (session.RunActive) {
        return;  // Start is disabled during a run; never run one inside another
    }
    TapeEngine& engine = session.Engine;
    RunToken& token = engine.Token();
    token.Clear();
    EnableGuarded(session, false);
    session.RunActive = true;
    engine.RestartEventPacing();

    // The extension list is disabled during the run, so it is taken once.
    // An empty list takes every file, as it does when it loses the focus.
    std::vector<std::string> extensions;
    extensions.reserve(static_cast<std::size_t>(std::max(0, session.Window.RowCount(Grid::ExtLst))));
    for (int row = 0; row < session.Window.RowCount(Grid::ExtLst); ++row) {
        extensions.push_back(session.Window.Row(Grid::ExtLst, row));
    }
    if (std::all_of(extensions.begin(), extensions.end(), [](const std::string& row) { return Trim(row).empty(); })) {
        session.Window.SetRow(Grid::ExtLst, 0, ".*");
        extensions.assign(1, ".*");
    }
    engine.Options().Extensions = std::move(extensions);

    // The guest must read the block size and today's date, or nothing is written.
    const GuestProfile& profile = TakeGuestChoice(session);
    if (const std::string problem = GuestProblem(session); !problem.empty()) {
        session.Window.ClearLog();
        LogFailure(session, problem + " - nothing written");
        session.RunActive = false;
        EnableGuarded(session, true);
        return;
    }

    // A run on an output that cannot be opened writes nothing and says why
    // once, rather than failing at every record of every file.
    if (!engine.ImageIsOpen()) {
        const std::string name = engine.OutputOpen() ? engine.OutputName() : session.Window.Text(Field::Destination);
        if (const Status opened = engine.OpenOutput(name, false); !opened) {
            session.Window.ClearLog();
            LogFailure(session, " IO error " + Decimal(ReportedCode(opened.Code())) + " Opening outfile " + name +
                                    ": " + ErrorText(opened.Code()) + " - nothing written");
            session.RunActive = false;
            EnableGuarded(session, true);
            return;
        }
    }

    // An output that has nothing on it yet (just opened by leaving the
    // Destination field) gets its volume label too: without one, the guest
    // cannot read the tape as a labelled volume.
    const bool nothingWritten = engine.OutputOpen() && engine.ImageIsOpen() && engine.ImagePosition() == 0;
    if (!engine.OutputOpen() || nothingWritten) {
        StartVolume(session);
    }

    // A quick pass over the listings gives the totals the progress is shown
    // against; Stop and Abort end it as they end the run.
    session.Window.ShowProgress(std::nullopt, "Counting the files to write ...");
    SourceTotals totals;
    for (int row = 0; row < session.Window.RowCount(Grid::FileList) && !token.StopRequested; ++row) {
        const std::string pattern(Trim(session.Window.Row(Grid::FileList, row)));
        if (!pattern.empty()) {
            const SourceTotals found = engine.CountSource(pattern, SourceForm::Pattern);
            totals.Files += found.Files;
            totals.Bytes += found.Bytes;
        }
    }
    engine.StartRunProgress(totals);
    if (profile.Id != Guest::Described) {
        LogMessage(session, ProfileLine(profile, engine.Options().Text));
    }
    session.FileInHand.clear();
    session.RunStarted = std::chrono::steady_clock::now();
    session.UpdateProgress();

    for (int row = 0; row < session.Window.RowCount(Grid::FileList) && !token.StopRequested; ++row) {
        const std::string pattern(Trim(session.Window.Row(Grid::FileList, row)));
        if (pattern.empty()) {
            continue;
        }
        const SourceResult result = engine.WriteSource(pattern, SourceForm::Pattern);
        // An abort starts the volume over once, as the source in hand ends;
        // not when the run ends because the window is closing.
        if (token.AbortRequested && !token.CloseRequested && result.ListedAny) {
            StartVolume(session);
        }
    }
    session.FileInHand.clear();
    session.UpdateProgress();
    engine.FinishRun();

    session.RunStarted = {};
    session.RunActive = false;
    EnableGuarded(session, true);
}

void StopClick(AppSession& session)
{
    session.Engine.Token().StopRequested = true;
    if (!session.RunActive) {
        EnableGuarded(session, true);
    }
    LogMessage(session, "Stop issued");
}

void AbortClick(AppSession& session)
{
    session.Engine.Token().AbortRequested = true;
    session.Engine.Token().StopRequested = true;
}

void ExitProcClick(AppSession& session)
{
    session.Window.CloseMainWindow();
}

bool CloseRequestedDuringRun(AppSession& session)
{
    if (!session.RunActive) {
        return false;
    }
    RunToken& token = session.Engine.Token();
    token.AbortRequested = token.StopRequested = token.CloseRequested = true;
    return true;
}

void DestinationExit(AppSession& session)
{
    const std::string text = session.Window.Text(Field::Destination);
    std::string name = OutputNameKey(text, session.Style());
    if (name != session.DestinationName) {
        (void)session.Engine.OpenOutput(text);  // a failure is logged as it happens
    }
    session.DestinationName = std::move(name);
}

}  // namespace reelwright
