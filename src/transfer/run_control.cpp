#include "transfer/run_control.hpp"

#include "labels/labels.hpp"
#include "platform/text.hpp"
#include "session/message_log.hpp"
#include "transfer/source_walk.hpp"

namespace reelwright {

namespace {

// The controls a run disables, in the order they are switched. Destination
// is among them so the output cannot be switched in the middle of a file.
constexpr Control kGuarded[] = {Control::InitializeTape, Control::ExitProc, Control::Start,
                                Control::FileList,       Control::ExtLst,   Control::Destination};

void EnableGuarded(TapeSession& session, bool enabled)
{
    for (const Control control : kGuarded) {
        session.Window.SetEnabled(control, enabled);
    }
}

}  // namespace

void StartClick(TapeSession& session)
{
    if (session.RunActive) {
        return;  // Start is disabled during a run; never run one inside another
    }
    session.StopRequested = false;
    session.AbortRequested = false;
    session.CloseRequested = false;
    EnableGuarded(session, false);
    session.RunActive = true;
    session.LastEventPoll = std::chrono::steady_clock::now();

    // An output that has nothing on it yet (just opened by leaving the
    // Destination field) gets its volume label too: without one, the guest
    // cannot read the tape as a labelled volume.
    const bool nothingWritten = session.OutputOpen && session.TapeFile.IsOpen() && session.TapeFile.Position() == 0;
    if (!session.OutputOpen || nothingWritten) {
        InitializeTapeClick(session);
    }
    for (int row = 0; row < session.Window.RowCount(Grid::FileList); ++row) {
        const std::string pattern(Trim(session.Window.Row(Grid::FileList, row)));
        if (!pattern.empty()) {
            WalkSource(session, pattern);
        }
    }
    LogMessage(session, "All Done");

    session.RunActive = false;
    EnableGuarded(session, true);
}

void StopClick(TapeSession& session)
{
    session.StopRequested = true;
    if (!session.RunActive) {
        EnableGuarded(session, true);
    }
    LogMessage(session, "Stop issued");
}

void AbortClick(TapeSession& session)
{
    session.AbortRequested = true;
    session.StopRequested = true;
}

void ExitProcClick(TapeSession& session)
{
    session.Window.CloseMainWindow();
}

}  // namespace reelwright
