#include "app/run_control.hpp"

#include <algorithm>

#include "app/field_checks.hpp"
#include "engine/run_plan.hpp"
#include "engine/event_text.hpp"
#include "app/message_log.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace reelwright {

namespace {

// The controls a run disables, in the order they are switched. Destination
// is among them so the output cannot be switched in the middle of a file.
constexpr Control kGuarded[] = {Control::InitializeTape, Control::ExitProc, Control::Start,
                                Control::FileList,       Control::ExtLst,   Control::Destination,
                                Control::GuestWnd,       Control::TextWnd,  Control::FramingWnd};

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

namespace {

// The window's part in the steps of a run.
class WindowSteps final : public RunSteps {
public:
    WindowSteps(AppSession& session, const GuestProfile& profile) : m_session(session), m_profile(profile) {}

    // A quick pass over the listings gives the totals the progress is shown
    // against; Stop and Abort end it as they end the run.
    void Counting() override { m_session.Window.ShowProgress(std::nullopt, "Counting the files to write ..."); }
    void Writing() override
    {
        if (m_profile.Id != Guest::Described) {
            LogMessage(m_session, ProfileLine(m_profile, m_session.Engine.Options().Text));
        }
        m_session.FileInHand.clear();
        m_session.RunStarted = std::chrono::steady_clock::now();
        m_session.UpdateProgress();
    }
    // An abort starts the volume over once, as the source in hand ends; not
    // when the run ends because the window is closing.
    void SourceEnded(const SourceResult& result) override
    {
        const RunToken& token = m_session.Engine.Token();
        if (token.AbortRequested && !token.CloseRequested && result.ListedAny) {
            StartVolume(m_session);
        }
    }
    void SourcesDone() override
    {
        m_session.FileInHand.clear();
        m_session.UpdateProgress();
    }

private:
    AppSession& m_session;
    const GuestProfile& m_profile;
};

// The rows of the source list, each read when its turn comes (the list
// may be cleared while a run goes on).
class SourceRows final : public SourceList {
public:
    explicit SourceRows(Controls& window) : m_window(window) {}
    [[nodiscard]] std::size_t Count() const override
    {
        return static_cast<std::size_t>(std::max(0, m_window.RowCount(Grid::FileList)));
    }
    [[nodiscard]] std::optional<RunSource> At(std::size_t index) const override
    {
        std::string pattern(Trim(m_window.Row(Grid::FileList, static_cast<int>(index))));
        if (pattern.empty()) {
            return std::nullopt;
        }
        return RunSource {std::move(pattern), SourceForm::Pattern};
    }

private:
    Controls& m_window;
};

// A run on an output that cannot be opened writes nothing and says why
// once, rather than failing at every record of every file.
bool OutputReady(AppSession& session)
{
    TapeEngine& engine = session.Engine;
    if (engine.ImageIsOpen()) {
        return true;
    }
    const std::string name = engine.OutputOpen() ? engine.OutputName() : session.Window.Text(Field::Destination);
    if (const Status opened = engine.OpenOutput(name, false); !opened) {
        session.Window.ClearLog();
        LogFailure(session, " IO error " + Decimal(ReportedCode(opened.Code())) + " Opening outfile " + name + ": " +
                                ErrorText(opened.Code()) + " - nothing written");
        return false;
    }
    return true;
}

// The work of a run, on the run's own thread: everything that touches the
// image or the sources, so a slow or hung one never holds the window up.
void RunJob(AppSession& session, const GuestProfile& profile)
{
    TapeEngine& engine = session.Engine;
    if (!OutputReady(session)) {
        return;
    }
    // An output that has nothing on it yet (just opened by leaving the
    // Destination field) gets its volume label too: without one, the guest
    // cannot read the tape as a labelled volume.
    const bool nothingWritten = engine.OutputOpen() && engine.ImageIsOpen() && engine.ImagePosition() == 0;
    if (!engine.OutputOpen() || nothingWritten) {
        StartVolume(session);
    }
    const SourceRows rows(session.Window);
    WindowSteps steps(session, profile);
    RunSources(engine, rows, true, steps);
}

// The run has ended: the window is the user's again.
void EndRun(AppSession& session)
{
    session.RunStarted = {};
    session.RunActive = false;
    EnableGuarded(session, true);
    if (session.RunEnded) {
        session.RunEnded();
    }
}

// The extension list is disabled during the run, so it is taken once. An
// empty list takes every file, as it does when it loses the focus.
void TakeExtensions(AppSession& session)
{
    std::vector<std::string> extensions;
    extensions.reserve(static_cast<std::size_t>(std::max(0, session.Window.RowCount(Grid::ExtLst))));
    for (int row = 0; row < session.Window.RowCount(Grid::ExtLst); ++row) {
        extensions.push_back(session.Window.Row(Grid::ExtLst, row));
    }
    if (std::all_of(extensions.begin(), extensions.end(), [](const std::string& row) { return Trim(row).empty(); })) {
        session.Window.SetRow(Grid::ExtLst, 0, ".*");
        extensions.assign(1, ".*");
    }
    session.Engine.Options().Extensions = std::move(extensions);
}

}  // namespace

void StartClick(AppSession& session)
{
    if (session.RunActive) {
        return;  // Start is disabled during a run; never run one inside another
    }
    session.Engine.Token().Clear();
    EnableGuarded(session, false);
    session.RunActive = true;
    TakeExtensions(session);
    // The guest must read the block size and today's date, or nothing is written.
    const GuestProfile& profile = TakeGuestChoice(session);
    if (const std::string objection = StartObjection(session); !objection.empty()) {
        session.Window.ClearLog();
        LogFailure(session, objection + " - nothing written");
        session.RunActive = false;
        EnableGuarded(session, true);
        return;
    }
    session.Host().Run([&session, &profile] { RunJob(session, profile); }, [&session] { EndRun(session); });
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

std::string ShowTapeClick(AppSession& session)
{
    if (session.RunActive) {
        return {};
    }
    if (session.Engine.OutputOpen()) {
        session.Engine.CloseOutput();
    }
    return std::string(Trim(session.Window.Text(Field::Destination)));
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
