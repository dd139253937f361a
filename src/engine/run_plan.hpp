#pragma once

// One plan for a run, for every front end: the rules a run is checked by
// before anything is written (what the guest reads, how the lengths go
// together), each with a typed problem that the front end words its own
// way; and the one sequence of a run (count, progress, sources, finish).

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/options.hpp"
#include "engine/tape_engine.hpp"
#include "format/guest_profile.hpp"

namespace reelwright {

// How a record length and a block size go together: a block holds at
// least one record, so a larger record length takes the block size up
// with it; and a block size that is not a whole number of records is
// allowed, but not recommended.
struct LengthFit {
    std::uint32_t BlockSize = 0;
    bool Raised = false;       // the block size was taken up to the record length
    bool NotMultiple = false;  // the block is not a whole number of records
};
[[nodiscard]] LengthFit FitLengths(std::uint32_t recordLength, std::uint32_t blockSize);

// Why a guest could not read a tape written now.
struct BlockNotRead {
    const GuestProfile* Profile = nullptr;
    std::uint32_t BlockSize = 0;
};
struct DateNotRead {
    const GuestProfile* Profile = nullptr;
    std::chrono::year_month_day Day;
};
using GuestObjection = std::variant<BlockNotRead, DateNotRead>;
[[nodiscard]] std::optional<GuestObjection> GuestObjects(const GuestProfile& profile, std::uint32_t blockSize,
                                                         std::chrono::year_month_day day);

// What a front end asks of a run, as the user gave it.
struct RunRequest {
    const GuestProfile* Profile = nullptr;  // none: the described layout
    std::optional<TextMode> Text;
    std::optional<std::uint32_t> RecordLength;
    std::optional<std::uint32_t> BlockSize;
    std::optional<std::chrono::year_month_day> LabelDate;
    std::chrono::year_month_day Today;
    std::vector<std::string> Extensions;  // as typed; none: every file
    std::string VolumeId;
    std::string Owner;
    Framing WriteFraming = Framing::SimH;
    std::optional<Uic> OwnerUic;  // the UIC of a DOS-11 tape's files; unset: [1,1]
};

// What is wrong with a request, each kind with what a message needs.
namespace plan {
// Text asked for, with a layout that keeps every file as it is.
struct TextWithoutGuest {
    const GuestProfile* Profile = nullptr;
};
// A record length, for a guest that keeps files as streams.
struct RecordLengthWithoutRecords {
    const GuestProfile* Profile = nullptr;
};
// A block size given smaller than the record length.
struct BlockBelowRecord {
    std::uint32_t RecordLength = 0;
    bool RecordLengthGiven = false;
};
// The block size a record length takes up is more than the guest reads.
struct RaisedBlockNotRead {
    const GuestProfile* Profile = nullptr;
    std::uint32_t RecordLength = 0;
};
// A UIC, for a guest whose tape has no file headers to carry it.
struct UicWithoutHeaders {
    const GuestProfile* Profile = nullptr;
};
}  // namespace plan
using PlanProblem = std::variant<plan::TextWithoutGuest, plan::RecordLengthWithoutRecords, plan::BlockBelowRecord,
                                 plan::RaisedBlockNotRead, plan::UicWithoutHeaders, BlockNotRead, DateNotRead>;

struct RunPlan {
    TapeOptions Options;
    const GuestProfile* Profile = nullptr;
    bool DateGiven = false;
    LengthFit Lengths;
};

// The checked plan of a request, or what keeps it from being one.
[[nodiscard]] Expected<RunPlan, PlanProblem> PlanRun(const RunRequest& request);

// ---- the sequence of a run

struct RunSource {
    std::string Text;
    SourceForm Form = SourceForm::Literal;
};

// The sources of a run, each read when its turn comes: a window's rows may
// be changed while a run goes on.
class SourceList {
public:
    virtual ~SourceList() = default;
    [[nodiscard]] virtual std::size_t Count() const = 0;
    // The source at `index`, or nothing (a blank row).
    [[nodiscard]] virtual std::optional<RunSource> At(std::size_t index) const = 0;
};

// Sources fixed before the run (the command line's).
class FixedSources final : public SourceList {
public:
    explicit FixedSources(std::vector<RunSource> sources) : m_sources(std::move(sources)) {}
    [[nodiscard]] std::size_t Count() const override { return m_sources.size(); }
    [[nodiscard]] std::optional<RunSource> At(std::size_t index) const override { return m_sources[index]; }

private:
    std::vector<RunSource> m_sources;
};

// What a front end does at the steps of a run.
class RunSteps {
public:
    virtual ~RunSteps() = default;
    // The counting pass begins.
    virtual void Counting() {}
    // The totals are known; the sources are written next.
    virtual void Writing() {}
    // A source has been walked.
    virtual void SourceEnded(const SourceResult& /*result*/) {}
    // Every source has been walked (or a stop ended the walk); the end of
    // the run is reported next.
    virtual void SourcesDone() {}
};

// One run: the counting pass (when `count`), the progress started against
// its totals, every source in turn until a stop is asked for, and the end
// of the run reported.
void RunSources(TapeEngine& engine, const SourceList& sources, bool count, RunSteps& steps);

}  // namespace reelwright
