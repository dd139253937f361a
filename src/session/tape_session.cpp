/*
 * Builds a session with every label blank and its buffers sized for the largest record and block.
 */
#include "session/tape_session.hpp"

namespace reelwright {

TapeSession::TapeSession(Controls& window, const Clock& clock)
    : Window(window), Today(clock), RecordBuffer(kMaxLRecl + 2), BlockBuffer(kMaxBlkSize)
{
    BlankLabel.fill(' ');
    Vol1Label = Hdr1Label = Hdr2Label = Eof1Label = Eof2Label = BlankLabel;
}

}  // namespace reelwright
