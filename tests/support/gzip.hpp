#pragma once

// Bytes compressed as one gzip member, through zlib, for tests of
// compressed images (empty where the test was built without zlib).

#ifdef REELWRIGHT_TEST_ZLIB
#include <zlib.h>
#endif

#include "support/tape_bytes.hpp"

namespace reelwright::test {

inline Bytes Gzip(const Bytes& plain, int level = 6)
{
#ifdef REELWRIGHT_TEST_ZLIB
    z_stream z {};
    if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    Bytes out(deflateBound(&z, static_cast<uLong>(plain.size())) + 64);
    z.next_in = const_cast<Bytef*>(plain.data());  // zlib's interface, older than const
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int finished = deflate(&z, Z_FINISH);
    out.resize(finished == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
#else
    (void)plain;
    (void)level;
    return {};
#endif
}

}  // namespace reelwright::test
