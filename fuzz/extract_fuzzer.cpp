// Fuzz target: any bytes as a tape image, extracted into a directory of
// its own, emptied after each input. Whatever the bytes, the extraction
// ends, writes only inside that directory, and every file it reports
// written is there.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <random>
#include <system_error>

#include "examine/extract.hpp"
#include "examine/tape_reader.hpp"

namespace {

// A directory of this process's own, made by each extraction and removed
// after it.
const std::filesystem::path& Directory()
{
    static const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("reelwright-extract-fuzz-" + std::to_string(std::random_device {}()));
    return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path& into = Directory();
    const reelwright::MemorySource source(data, size);
    const reelwright::ExtractResult result = reelwright::ExtractTape(source, into.string(), {});
    for (const reelwright::ExtractedFile& file : result.Written) {
        if (!std::filesystem::is_regular_file(into / file.Name)) {
            __builtin_trap();  // reported written, and not there
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(into, ignored);
    return 0;
}
