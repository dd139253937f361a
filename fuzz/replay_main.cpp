// Runs the fuzz target once on each file named on the command line, so the
// corpus (seeds and every input that once found a fault) is a regression
// test in builds without libFuzzer.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    // No input would pass without testing anything: a corpus that went
    // missing is a failure.
    if (argc < 2) {
        std::fprintf(stderr, "no corpus given: nothing to replay\n");
        return 1;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            ++failures;
            continue;
        }
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        (void)LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        std::printf("ok %s (%zu bytes)\n", argv[i], bytes.size());
    }
    std::printf("%d input(s) replayed\n", argc - 1 - failures);
    return failures == 0 ? 0 : 1;
}
