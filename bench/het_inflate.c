/* The baseline of bench/het.sh: walks a HET image's blocks and inflates
 * each zlib-compressed record, keeping nothing (what reading a HET tape
 * costs at the least). Records whose blocks are not compressed are passed
 * over as read. Prints the records and their decompressed bytes. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: het_inflate IMAGE\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    static unsigned char record[1 << 20];
    static unsigned char out[1 << 20];
    size_t have = 0;
    unsigned long long records = 0, bytes = 0;
    unsigned char header[6];
    while (fread(header, 1, 6, in) == 6) {
        const unsigned length = header[0] | header[1] << 8;
        const unsigned flags = header[4];
        if (length > sizeof record - have || fread(record + have, 1, length, in) != length) {
            break;
        }
        have += length;
        if ((flags & 0x20) == 0) {
            continue; /* the record goes on in the next block */
        }
        if ((flags & 0x03) == 0x01) {
            uLongf made = sizeof out;
            if (uncompress(out, &made, record, have) != Z_OK) {
                fprintf(stderr, "corrupt record\n");
                return 1;
            }
            bytes += made;
        } else {
            bytes += have;
        }
        ++records;
        have = 0;
    }
    printf("%llu records, %llu bytes\n", records, bytes);
    fclose(in);
    return 0;
}
