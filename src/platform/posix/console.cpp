/*
 * Copies the arguments unchanged and leaves the standard streams alone.
 */
#include "platform/console.hpp"

namespace reelwright {

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

void PrepareStandardStreams() {}

}  // namespace reelwright
