#!/usr/bin/env bash
# Every form of image a user downloads reads alike: the same tape in the
# SimH, E11, TPC and AWS framings, each plain and compressed with gzip,
# bzip2, xz and zstd, given as a file, on standard input and through a pipe
# (a FIFO, as `<(...)` makes); a DOS-11 tape in several of those forms. For each, list names the files and the
# framing, verify passes, and extract gives byte for byte what the plain
# SimH image gives. A compressed image cut short or corrupt fails every
# command with a message.
#
#   image_forms_test.sh PATH/TO/reelwright-cli
set -euo pipefail
cli="$1"
# The test command installs these (scripts/setup.sh --tests): one missing
# is a failure, never a skipped check.
for tool in gzip bzip2 xz zstd python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is not installed (scripts/setup.sh --tests installs it)"
        exit 1
    fi
done
work="$(mktemp -d "${TMPDIR:-/tmp}/reelwright-forms-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Text, an odd-length binary (odd records: where SimH and E11 differ), and
# a larger file, in records of 81 bytes.
mkdir -p "$work/src"
seq 1 3000 >"$work/src/lines.txt"
head -c 3001 /dev/urandom >"$work/src/odd.bin"
head -c 200000 /dev/urandom >"$work/src/big.dat"
"$cli" write --quiet --date 2024-01-05 --lrecl 81 --blksize 81 --output "$work/simh.tap" "$work/src"
"$cli" write --quiet --date 2024-01-05 --lrecl 81 --blksize 81 --framing e11 --output "$work/e11.tap" "$work/src"
python3 "$(dirname "$0")/../support/reframe.py" "$work/simh.tap" "$work/tpc.tap" "$work/aws.tap"
cmp -s "$work/simh.tap" "$work/e11.tap" && fail "the E11 image is the SimH one"
"$cli" extract "$work/simh.tap" "$work/reference" >/dev/null

compressed() { # image compression -> the compressed file's name
    case "$2" in
        none) echo "$1" ;;
        gzip) gzip -c "$1" >"$1.gz" && echo "$1.gz" ;;
        bzip2) bzip2 -c "$1" >"$1.bz2" && echo "$1.bz2" ;;
        xz) xz -c "$1" >"$1.xz" && echo "$1.xz" ;;
        zstd) zstd -qc "$1" >"$1.zst" && echo "$1.zst" ;;
    esac
}

# One form: `how` is file, stdin or pipe.
check() { # framing compression how image
    local framing="$1" compression="$2" how="$3" image="$4" name="$1/$2/$3"
    run() { # command arguments...
        local command="$1"
        shift
        case "$how" in
            file) "$cli" "$command" "$image" "$@" ;;
            stdin) "$cli" "$command" - "$@" <"$image" ;;
            pipe) "$cli" "$command" <(cat "$image") "$@" ;;
        esac
    }
    local listing
    if ! listing="$(run list)"; then
        fail "$name: list exits $?"
    fi
    for id in LINES.TXT ODD.BIN BIG.DAT; do
        grep -q " $id " <<<"$listing" || fail "$name: list does not name $id"
    done
    local header="framing $framing"
    [ "$compression" = none ] || header="$header  compressed $compression"
    grep -q "$header\$" <<<"$listing" || fail "$name: list's header does not say '$header': $(head -1 <<<"$listing")"
    run verify >"$work/verify.out" || fail "$name: verify exits $?: $(cat "$work/verify.out")"
    rm -rf "$work/back"
    run extract "$work/back" >/dev/null || fail "$name: extract exits $?"
    diff -r "$work/reference" "$work/back" >/dev/null || fail "$name: extract differs from the plain SimH image's"
}

for framing in simh e11 tpc aws; do
    for compression in none gzip bzip2 xz zstd; do
        image="$(compressed "$work/$framing.tap" "$compression")"
        for how in file stdin pipe; do
            check "$framing" "$compression" "$how" "$image"
        done
    done
done

# A DOS-11 tape is told from its first record in every framing, and
# compressed or streamed as well.
"$cli" write --quiet --guest dos11 --date 2024-01-05 --output "$work/dos11-simh.tap" "$work/src/lines.txt" \
    "$work/src/odd.bin"
python3 "$(dirname "$0")/../support/reframe.py" "$work/dos11-simh.tap" "$work/dos11-tpc.tap" "$work/dos11-aws.tap"
"$cli" extract "$work/dos11-simh.tap" "$work/dos11-reference" >/dev/null
cmp -s "$work/src/lines.txt" "$work/dos11-reference/LINES.TXT" || fail "dos11: LINES.TXT does not come home as it was"
for framing in simh tpc aws; do
    for compression in none xz; do
        image="$(compressed "$work/dos11-$framing.tap" "$compression")"
        for how in file stdin; do
            name="dos11/$framing/$compression/$how"
            case "$how" in
                file) listing="$("$cli" list "$image")" || fail "$name: list exits $?" ;;
                stdin) listing="$("$cli" list - <"$image")" || fail "$name: list exits $?" ;;
            esac
            grep -q "^DOS-11 tape (no volume label)  framing $framing" <<<"$listing" ||
                fail "$name: not read as a DOS-11 tape: $(head -1 <<<"$listing")"
            grep -q " ODD.BIN  " <<<"$listing" || fail "$name: list does not name ODD.BIN"
            "$cli" verify --guest dos11 "$image" >"$work/verify.out" || fail "$name: verify exits $?"
            rm -rf "$work/back"
            "$cli" extract "$image" "$work/back" >/dev/null || fail "$name: extract exits $?"
            diff -r "$work/dos11-reference" "$work/back" >/dev/null || fail "$name: extract differs"
        done
    done
done

# Cut short and corrupt: every command fails and says why.
gzip -c "$work/simh.tap" >"$work/whole.gz"
size=$(stat -c %s "$work/whole.gz")
head -c $((size / 2)) "$work/whole.gz" >"$work/cut.gz"
head -c $((size - 4)) "$work/whole.gz" >"$work/cut-in-trailer.gz"
cp "$work/whole.gz" "$work/corrupt.gz"
printf '\xff\xff\xff\xff' | dd of="$work/corrupt.gz" bs=1 seek=$((size / 3)) conv=notrunc status=none
for broken in cut cut-in-trailer corrupt; do
    for command in list verify extract; do
        args=("$work/$broken.gz")
        [ "$command" = extract ] && args+=("$work/broken-$broken")
        status=0
        "$cli" "$command" "${args[@]}" >"$work/out" 2>&1 || status=$?
        [ "$status" -ne 0 ] || fail "$broken.gz: $command exits 0"
        if [ "$command" != list ]; then
            grep -q "the image cannot be read to its end: the gzip data" "$work/out" ||
                fail "$broken.gz: $command does not say the gzip data is cut or corrupt: $(cat "$work/out")"
        fi
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "every form read alike"
