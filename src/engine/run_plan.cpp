/*
 * Checks a request into a plan, then drives the engine through a list of sources. Planning copies
 * the request's choices over the option defaults and returns at the first rule broken, so the
 * order of the checks decides which problem a front end gets to word. Plans and problems point at
 * the guest profile instead of holding a copy, so the profile must outlive them.
 */
#include "engine/run_plan.hpp"

#include "engine/validation.hpp"

namespace reelwright {

// A record length of 600 with a block size of 512 gives a block of 600, raised and an exact fit;
// 80 with 512 keeps 512 and is marked as no multiple, since six records leave 32 bytes over.
LengthFit FitLengths(std::uint32_t recordLength, std::uint32_t blockSize)
{
    LengthFit fit;
    fit.BlockSize = blockSize;
    if (recordLength > blockSize) {
        fit.BlockSize = recordLength;
        fit.Raised = true;
    }
    fit.NotMultiple = !IsMultiple(recordLength, fit.BlockSize);
    return fit;
}

std::optional<GuestObjection> GuestObjects(const GuestProfile& profile, std::uint32_t blockSize,
                                           std::chrono::year_month_day day)
{
    // The block size is tested first, so when the date is unreadable as well only the block is
    // reported.
    if (!GuestReadsBlock(profile, blockSize)) {
        return BlockNotRead {&profile, blockSize};
    }
    if (!GuestReadsDate(profile, day)) {
        return DateNotRead {&profile, day};
    }
    return std::nullopt;
}

namespace {

// The lengths of a request: the guest's own block size unless one is
// given, a record length given alone taking the block size up with it.
std::optional<PlanProblem> PlanLengths(const RunRequest& request, const GuestProfile& profile, RunPlan& plan)
{
    TapeOptions& options = plan.Options;
    options.BlockSize = profile.DefaultBlock;
    if (request.RecordLength) {
        options.RecordLength = *request.RecordLength;
    }
    if (request.BlockSize) {
        options.BlockSize = *request.BlockSize;
        // A block size the user gave is refused when it is below the record length, not raised.
        // Only the profile's default block can therefore be raised by the fitting below.
        if (!GuestReadsBlock(profile, options.BlockSize)) {
            return PlanProblem {BlockNotRead {&profile, options.BlockSize}};
        }
        if (options.RecordLength > options.BlockSize) {
            return PlanProblem {plan::BlockBelowRecord {options.RecordLength, request.RecordLength.has_value()}};
        }
    }
    plan.Lengths = FitLengths(options.RecordLength, options.BlockSize);
    options.BlockSize = plan.Lengths.BlockSize;
    // Raising may take the default block past what the guest reads, so the new size needs its own
    // check.
    if (plan.Lengths.Raised && !GuestReadsBlock(profile, options.BlockSize)) {
        return PlanProblem {plan::RaisedBlockNotRead {&profile, options.RecordLength}};
    }
    // Only fixed records fill blocks: streams have no records to fit.
    plan.Lengths.NotMultiple = plan.Lengths.NotMultiple && profile.FixedRecords;
    return std::nullopt;
}

}  // namespace

Expected<RunPlan, PlanProblem> PlanRun(const RunRequest& request)
{
    const GuestProfile& profile = request.Profile != nullptr ? *request.Profile : ProfileOf(Guest::Described);
    RunPlan plan;
    plan.Profile = &profile;
    TapeOptions& options = plan.Options;
    options.GuestSystem = profile.Id;
    if (request.Text) {
        options.Text = *request.Text;
        if (!profile.ConvertsText && options.Text == TextMode::Yes) {
            return PlanProblem {plan::TextWithoutGuest {&profile}};
        }
    }
    if (!profile.FixedRecords && request.RecordLength) {
        return PlanProblem {plan::RecordLengthWithoutRecords {&profile}};
    }
    if (request.OwnerUic) {
        if (profile.Form != TapeForm::Dos11) {
            return PlanProblem {plan::UicWithoutHeaders {&profile}};
        }
        options.OwnerUic = *request.OwnerUic;
    }
    options.LabelDate = request.LabelDate;
    plan.DateGiven = request.LabelDate.has_value();
    // Today stands in for a missing label date in this check only; the option itself stays unset.
    const auto day = request.LabelDate ? *request.LabelDate : request.Today;
    if (!GuestReadsDate(profile, day)) {
        return PlanProblem {DateNotRead {&profile, day}};
    }
    if (std::optional<PlanProblem> problem = PlanLengths(request, profile, plan)) {
        return *problem;
    }
    options.VolumeId = LabelFieldText(request.VolumeId, 6);
    options.Owner = LabelFieldText(request.Owner, 10);
    options.WriteFraming = request.WriteFraming;
    if (!request.Extensions.empty()) {
        // A list in the request replaces the default extensions, while an empty one leaves them as
        // they are.
        options.Extensions.clear();
        for (const std::string& extension : request.Extensions) {
            options.Extensions.push_back(NormalizeExtension(extension));
        }
    }
    return plan;
}

void RunSources(TapeEngine& engine, const SourceList& sources, bool count, RunSteps& steps)
{
    engine.RestartEventPacing();
    const RunToken& token = engine.Token();
    SourceTotals totals;
    if (count) {
        steps.Counting();
        // The count and the stop flag are read afresh on each turn, as rows may change meanwhile;
        // the totals can thus differ from what is written later.
        for (std::size_t index = 0; index < sources.Count() && !token.StopRequested; ++index) {
            if (const std::optional<RunSource> source = sources.At(index)) {
                const SourceTotals found = engine.CountSource(source->Text, source->Form);
                totals.Files += found.Files;
                totals.Bytes += found.Bytes;
            }
        }
    }
    engine.StartRunProgress(totals);
    steps.Writing();
    for (std::size_t index = 0; index < sources.Count() && !token.StopRequested; ++index) {
        if (const std::optional<RunSource> source = sources.At(index)) {
            steps.SourceEnded(engine.WriteSource(source->Text, source->Form));
        }
    }
    // Reached after a stop too, so the run is always closed with the engine.
    steps.SourcesDone();
    engine.FinishRun();
}

}  // namespace reelwright
