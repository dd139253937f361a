// Fuzz target: any bytes as a tape image, read and verified. Built with
// libFuzzer by CMake (REELWRIGHT_FUZZ, clang) and run by fuzz/run.sh; the
// corpus in fuzz/corpus is replayed through it by CTest in every build.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "examine/guest_check.hpp"
#include "examine/tape_examine.hpp"
#include "examine/tape_reader.hpp"
#include "format/guest_profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const reelwright::MemorySource source(data, size);
    const reelwright::TapeReport report = reelwright::ExamineTape(source);
    // Every finding must lie inside the image (or at its end).
    for (const auto& fault : report.Faults) {
        if (fault.Offset > size) {
            __builtin_trap();
        }
    }
    // Read as each framing's reader would read it, whatever its bytes show,
    // its rows handed on as they come and none kept.
    for (const reelwright::FramingPlugIn& plugIn : reelwright::FramingPlugIns()) {
        reelwright::GuestCheck rsx(reelwright::ProfileOf(reelwright::Guest::Rsx));
        reelwright::ExamineOptions options;
        options.ReadAs = plugIn.Value;
        options.KeepFiles = 0;
        options.OnFile = [&rsx](const reelwright::TapeReport& read, const reelwright::TapeFileInfo& file) {
            if (file.Index < 1 || static_cast<std::uint64_t>(file.Index) > read.FileCount) {
                __builtin_trap();
            }
            rsx.File(read, file);
        };
        const reelwright::TapeReport read = reelwright::ExamineTape(source, options);
        (void)std::move(rsx).Finish(read);
    }
    // What verify --guest makes of the report, for every guest.
    for (const reelwright::Guest guest : {reelwright::Guest::Described, reelwright::Guest::Vms, reelwright::Guest::Rsx,
                                          reelwright::Guest::Rsts, reelwright::Guest::Rt11}) {
        (void)reelwright::CheckForGuest(report, reelwright::ProfileOf(guest));
    }
    return 0;
}
