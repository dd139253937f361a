#include "app/run_control.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/field_checks.hpp"
#include "engine/run_plan.hpp"
#include "engine/event_text.hpp"
#include "examine/tape_end.hpp"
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
    WindowSteps(AppSession& session, const GuestProfile& profile, bool adding = false)
        : m_session(session), m_profile(profile), m_adding(adding)
    {
    }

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
    // when the run ends because the window is closing, nor on a tape files
    // are being added to (which is put back as it was).
    void SourceEnded(const SourceResult& result) override
    {
        const RunToken& token = m_session.Engine.Token();
        if (token.AbortRequested && !token.CloseRequested && result.ListedAny && !m_adding) {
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
    bool m_adding;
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

// ---- adding files to the tape an image holds

// The image Start would write to, when it is there already (and holds
// something) and no tape is in hand: the user says what becomes of it.
// Empty otherwise.
std::string ImageThere(const AppSession& session)
{
    const TapeEngine& engine = session.Engine;
    if (engine.OutputOpen() && engine.ImageIsOpen() && engine.ImagePosition() > 0) {
        return {};  // the tape in hand: a second Start adds to it
    }
    std::string name =
        engine.OutputOpen() ? engine.OutputName() : std::string(Trim(session.Window.Text(Field::Destination)));
    if (name.empty()) {
        return {};
    }
    const PathProbe probe = ProbePath(name);
    return probe.Kind == PathKind::File && probe.Size != 0 ? name : std::string();
}

// The log's line for a refusal: the command line's words, as a line of the log.
std::string RefusalLine(const std::string& image, const std::string& why)
{
    const std::string text = CannotAddFiles(image, why);
    std::string line(" ");
    line += static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    line.append(text, 1);
    return line;
}

// No file is added to `image`, for the reason `why`; the run ends.
void RefuseAdding(AppSession& session, const std::string& image, const std::string& why)
{
    LogFailure(session, RefusalLine(image, why));
    EndRun(session);
}

// The volume's fields show what the files added keep of the tape: its
// serial, owner, framing and, where its labels tell it, its guest. A
// field that said otherwise is set, and the log says so.
void FollowTape(AppSession& session, const TapeEnd& end)
{
    Controls& window = session.Window;
    const auto shown = [](const std::string& value) { return value.empty() ? std::string("(blank)") : value; };
    const auto follow = [&](Field field, const std::string& value, const char* what) {
        const std::string now(Trim(window.Text(field)));
        if (now != value) {
            window.SetText(field, value);
            LogMessage(session,
                       std::string(" The tape's ") + what + " " + shown(value) + " stays (not " + shown(now) + ")");
        }
    };
    if (end.Form == TapeForm::Labelled) {
        follow(Field::TapeVolSer, end.VolumeId, "volume serial");
        follow(Field::OwnerName, end.Owner, "owner");
    }
    // The framing chosen stays on a tape that does not tell SimH's from
    // E11's (no odd-length record): its files read alike in both.
    const Framing chosenFraming = ChosenFraming(window);
    if (end.FramingTold && end.ReadAs != chosenFraming) {
        window.SetText(Field::FramingWnd, FramingName(end.ReadAs));
        LogMessage(session, std::string(" The tape's framing ") + FramingName(end.ReadAs) + " stays (not " +
                                FramingName(chosenFraming) + ")");
    }
    const std::string chosen(Trim(window.Text(Field::GuestWnd)));
    if (end.Guest != nullptr && end.Guest != &ChosenGuest(window)) {
        window.SetText(Field::GuestWnd, end.Guest->Name);
        GuestWndChange(session);  // the block size of the tape's guest, as for a new tape
        LogMessage(session, " The tape is laid out for " + std::string(end.Guest->Name) +
                                ": the files added are too (not " + shown(chosen) + ")");
    }
}

// On the run's thread: the files of the source list, added after the
// files of the tape in `image` (whose end `end` places).
void AddJob(AppSession& session, const std::string& image, const TapeEnd& end, const GuestProfile& profile)
{
    TapeEngine& engine = session.Engine;
    if (engine.OutputOpen()) {
        engine.CloseOutput();  // a new tape with nothing on it yet: the image stays as it was
    }
    if (const Status opened = engine.OpenOutputToAppend(image, end.At, end.Size); !opened) {
        LogFailure(session, RefusalLine(image, ErrorText(opened.Code())));
        return;
    }
    engine.ContinueVolume({end.Form, end.Vol1, end.Names.size(), end.Names});
    const SourceRows rows(session.Window);
    WindowSteps steps(session, profile, true);
    RunSources(engine, rows, true, steps);
}

// The run that added files has ended: they stay only when every one was
// added whole (the tape is then the tape in hand, and the next Start adds
// to it); after a failure or an abort the image is put back as it was.
void EndAdding(AppSession& session, const std::string& image, std::uint64_t filesBefore, std::uint64_t failuresBefore)
{
    TapeEngine& engine = session.Engine;
    if (!engine.ImageIsOpen() || !engine.KeepsFormerImage()) {
        return;  // it could not be opened to be added to
    }
    const std::uint64_t added = engine.Counters().FileNumber - filesBefore;
    const std::uint64_t failures = session.FailuresLogged - failuresBefore;
    const bool aborted = engine.Token().AbortRequested;
    if (added != 0 && failures == 0 && !aborted) {
        engine.KeepAppended();
        return;
    }
    engine.CloseOutput();  // the image cut back to its old length, its closing marks restored
    if (added != 0 || aborted) {
        LogMessage(session, " No file was added - " + image + " is left as it was (" +
                                (aborted ? std::string("the run was aborted")
                                         : std::to_string(failures) + " failure(s) in this run") +
                                ")");
    }
}

// The tape in `image` has been read (`end`): the files are added to it,
// or the log says why none can be.
void AddToTape(AppSession& session, const std::string& image, const TapeEnd& end)
{
    if (!end.Refusal.empty()) {
        RefuseAdding(session, image, end.Refusal);
        return;
    }
    LogMessage(session, "Adding to " + image + ": its tape holds " + std::to_string(end.Names.size()) + " file(s)" +
                            (end.Form == TapeForm::Labelled ? ", volume " + end.VolumeId : std::string()));
    FollowTape(session, end);
    const GuestProfile& profile = TakeGuestChoice(session);
    if (end.Guest == nullptr && profile.Form != end.Form) {
        RefuseAdding(session, image,
                     "the guest chosen, " + std::string(profile.Name) + ", writes " +
                         (profile.Form == TapeForm::Dos11 ? "DOS-11 tapes" : "labelled tapes") + ", and the tape is " +
                         (end.Form == TapeForm::Dos11 ? "a DOS-11 tape" : "labelled") + ", which its files keep");
        return;
    }
    if (const std::string objection = StartObjection(session); !objection.empty()) {
        LogFailure(session, objection + " - nothing written");
        EndRun(session);
        return;
    }
    const std::uint64_t filesBefore = end.Names.size();
    const std::uint64_t failuresBefore = session.FailuresLogged;
    session.Host().Run([&session, image, end, &profile] { AddJob(session, image, end, profile); },
                       [&session, image, filesBefore, failuresBefore] {
                           EndAdding(session, image, filesBefore, failuresBefore);
                           EndRun(session);
                       });
}

// Reads the tape in `image` on the run's thread (Stop ends the reading),
// then adds the files to it.
void ReadTapeThere(AppSession& session, const std::string& image)
{
    session.Window.ClearLog();
    session.Window.ClearCounter(Counter::FileNoWnd);
    session.Window.ClearCounter(Counter::BlkNoWnd);
    session.Window.HideProgress();
    auto end = std::make_shared<TapeEnd>();
    session.Host().Run(
        [&session, image, end] {
            *end = ReadTapeEnd(image, [&session] { return session.Engine.Token().StopRequested.load(); });
        },
        [&session, image, end] { AddToTape(session, image, *end); });
}
}  // namespace

void StartClick(AppSession& session)
{
    if (session.RunActive) {
        return;  // Start is disabled during a run; never run one inside another
    }
    session.Engine.Token().Clear();
    // An image there already, with no tape in hand: the files go after the
    // files of its tape, or onto a new tape that replaces it, as the user says.
    const std::string there = ImageThere(session);
    const TapeThere choice = there.empty() ? TapeThere::Replace : session.Window.AskTapeThere(there);
    if (choice == TapeThere::Cancel) {
        return;
    }
    EnableGuarded(session, false);
    session.RunActive = true;
    TakeExtensions(session);
    if (choice == TapeThere::Add) {
        ReadTapeThere(session, there);
        return;
    }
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

std::string TapeThereQuestion(std::string_view image)
{
    return std::string(image) +
           " is there already. Add the files to the tape it holds, after its last file (its volume, framing and "
           "guest stay), or replace it with a new tape?";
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
