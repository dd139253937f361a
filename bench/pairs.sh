# Sourced by the benchmark scripts: paired timing. Uses `pairs` (how many
# pairs to run).

seconds() {  # wall time of a command, in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

# pair NAME OURS THEIRS [PREPARE [PREPARE_THEIRS]]: runs OURS and THEIRS
# alternately `pairs` times (PREPARE before each run of ours, and before
# each of theirs unless PREPARE_THEIRS is given) and prints the ratios
# ours/theirs, median with minimum and maximum, the last pair's times and
# the peak memory of our command (GNU time).
pair() {
    local name="$1" ours="$2" theirs="$3" prepare="${4:-true}"
    local prepare_theirs="${5:-$prepare}"
    local ratios=() ours_time theirs_time
    for _ in $(seq "$pairs"); do
        eval "$prepare"
        ours_time=$(seconds bash -c "$ours")
        eval "$prepare_theirs"
        theirs_time=$(seconds bash -c "$theirs")
        ratios+=("$(awk -v a="$ours_time" -v b="$theirs_time" 'BEGIN { printf "%.4f", a / b }')")
    done
    local rss
    eval "$prepare"
    rss=$(/usr/bin/time -f %M bash -c "exec $ours" 2>&1 >/dev/null | tail -n 1)
    printf '%-50s ratio median %.2f  (min %.2f, max %.2f)   last pair %.3f s vs %.3f s   peak %s KiB\n' "$name" \
        "$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "$(((pairs + 1) / 2))p")" \
        "$(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1)" \
        "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)" "$ours_time" "$theirs_time" "$rss"
}

# timed COMMAND: its elapsed (to the nanosecond), user and system seconds.
timed() {
    local start end times
    start=$(date +%s.%N)
    times=$(/usr/bin/time -f '%U %S' bash -c "$1" 2>&1 >/dev/null | tail -n 1)
    end=$(date +%s.%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') $times"
}

# pair_times NAME OURS THEIRS [PREPARE]: as pair, with each run's user and
# system time (GNU time) beside its elapsed time: prints the ratio of the
# elapsed times, median with minimum and maximum, and the median user and
# system seconds of each side.
pair_times() {
    local name="$1" ours="$2" theirs="$3" prepare="${4:-true}"
    local ratios=() ours_user=() ours_sys=() theirs_user=() theirs_sys=() o t oe ou os te tu ts
    for _ in $(seq "$pairs"); do
        eval "$prepare"
        o=$(timed "$ours")
        eval "$prepare"
        t=$(timed "$theirs")
        read -r oe ou os <<<"$o"
        read -r te tu ts <<<"$t"
        ratios+=("$(awk -v a="$oe" -v b="$te" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }')")
        ours_user+=("$ou") ours_sys+=("$os") theirs_user+=("$tu") theirs_sys+=("$ts")
    done
    median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
    printf '%-50s ratio median %.2f  (min %.2f, max %.2f)   user/sys ours %.2f/%.2f s, theirs %.2f/%.2f s\n' "$name" \
        "$(median "${ratios[@]}")" \
        "$(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1)" \
        "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)" \
        "$(median "${ours_user[@]}")" "$(median "${ours_sys[@]}")" \
        "$(median "${theirs_user[@]}")" "$(median "${theirs_sys[@]}")"
}
