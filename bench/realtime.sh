#!/bin/bash
# The show in real time, as a person runs it (headless, so that no window's
# drawing is counted): the share of a core it takes per second of show, how
# often each of its threads wakes, and how many futex calls they make, with
# SDL's dummy sound device and with no sound; beside it, what a bare module
# player takes to mix the same module. Then what a trace adds to a run on
# the virtual clock.
#
# usage: bench/realtime.sh RUN_DIR [SECONDS]   (RUNS=N repeats each case)
# Needs strace for the futex calls (left out without it) and xmp for the
# bare player (likewise). FLOOR=telvo-refresh-floor adds what the machine
# charges any program for waking once a refresh, with and without moving a
# frame's bytes each time; and the show's own work, measured on the virtual
# clock, is printed as a share of a core too: with the floor, it says how
# much of the real-time figure is the work and how much the wake-ups.
set -eu

run_dir=$(cd "${1:?usage: bench/realtime.sh RUN_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
runs=${RUNS:-1}
program=$run_dir/telvo-invite
module=$run_dir/demo3.xm
# Refreshes a second: the PC's timer clock over one refresh's ticks.
refresh_hz=$(awk 'BEGIN { printf "%.4f", 1193180 / 17093 }')
settle=3         # seconds of start-up (loading, tables) left out
futex_window=10  # seconds watched by strace, after the measured ones

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per thread: id, name, nanoseconds on a core, voluntary and
# involuntary context switches (each one a wake-up or a preemption).
snapshot() {
    local pid=$1 task
    for task in /proc/"$pid"/task/*; do
        printf '%s %s %s %s %s\n' "${task##*/}" "$(tr ' ' '_' <"$task"/comm)" \
            "$(cut -d' ' -f1 "$task"/schedstat)" \
            "$(awk '/^voluntary_ctxt/ { print $2 }' "$task"/status)" \
            "$(awk '/^nonvoluntary_ctxt/ { print $2 }' "$task"/status)"
    done 2>/dev/null | sort -n
}

# The threads, named: the main thread by the process id, SDL's by their own
# names, ours in the order the platform starts them (signals, program,
# timer).
label() {
    local pid=$1 ours=(signals program timer) n=0 tid name
    while read -r tid name _; do
        if [ "$tid" = "$pid" ]; then
            echo "$tid main"
        elif [[ $name == SDL* ]]; then
            echo "$tid $name"
        else
            echo "$tid ${ours[n]:-thread$n}"
            n=$((n + 1))
        fi
    done
}

# Runs the show in real time for the measured seconds; prints one line.
real_time_case() {
    local title=$1 pid
    shift
    (cd "$run_dir" && exec env "$@" >/dev/null 2>&1 </dev/null) &
    pid=$!
    sleep "$settle"
    snapshot "$pid" >"$work/before"
    sleep "$seconds"
    snapshot "$pid" >"$work/after"
    label "$pid" <"$work/after" >"$work/labels"
    if command -v strace >/dev/null; then
        rm -f "$work"/futex.*
        strace -f -ff -qq -e trace=futex -o "$work/futex" -p "$pid" 2>/dev/null &
        local tracer=$!
        sleep "$futex_window"
        kill -INT "$tracer" 2>/dev/null || true
        wait "$tracer" 2>/dev/null || true
    fi
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    local tid name file
    while read -r tid name; do
        file=$work/futex.$tid
        [ -f "$file" ] && echo "$tid $(grep -c 'futex(' "$file")" || echo "$tid -"
    done <"$work/labels" >"$work/futex"
    join <(sort "$work/before") <(sort "$work/after") | join - <(sort "$work/labels") |
        join - <(sort "$work/futex") |
        awk -v title="$title" -v seconds="$seconds" -v hz="$refresh_hz" -v window="$futex_window" '
        # id name ns vol invol  name ns vol invol  label futex
        {
            cpu += $7 - $3
            wakes = ($8 - $4) + ($9 - $5)
            line = line sprintf(" %s %.2f", $10, wakes / seconds / hz)
            cline = cline sprintf(" %s %.3f%%", $10, ($7 - $3) / 1e9 / seconds * 100)
            if ($10 !~ /^SDL/) { own += wakes; if ($11 != "-") { futex += $11; counted = 1 } }
            if ($11 != "-") fline = fline sprintf(" %s %.2f", $10, $11 / window / hz)
        }
        END {
            printf "%-22s cpu %.3f%% of a core:%s\n", title, cpu / 1e9 / seconds * 100, cline
            printf "%-22s wake-ups a refresh, ours %.2f:%s\n", "", own / seconds / hz, line
            if (counted)
                printf "%-22s futex calls a refresh, ours %.2f:%s\n", "", futex / window / hz, fline
        }'
}

# CPU seconds (user + system) of a command.
cpu_of() {
    local TIMEFORMAT='%3U %3S'
    { time "$@" >/dev/null 2>&1 </dev/null; } 2>&1 | awk '{ print $1 + $2 }'
}

echo "telvo-invite in real time, headless, $seconds s (after $settle s of start-up):"
for ((r = 1; r <= runs; r++)); do
    real_time_case "dummy sound" SDL_AUDIODRIVER=dummy "$program" --headless --sound auto
    real_time_case "no sound" "$program" --headless --sound none
    if command -v xmp >/dev/null; then
        cpu=$(cpu_of xmp -d null --nocmd -q -l -t "$seconds" "$module")
        awk -v cpu="$cpu" -v s="$seconds" \
            'BEGIN { printf "%-22s cpu %.3f%% of a core (mixing %d s of the module)\n", "xmp", cpu / s * 100, s }'
    fi
    if [ -x "${FLOOR:-}" ]; then
        for mode in wake copy; do
            cpu=$(cpu_of "$FLOOR" "$seconds" "$mode")
            awk -v cpu="$cpu" -v s="$seconds" -v mode="$mode" 'BEGIN {
                what = mode == "copy" ? "waking and moving a frame" : "waking, nothing else"
                printf "%-22s cpu %.3f%% of a core (%s, once a refresh)\n", "floor", cpu / s * 100, what
            }'
        done
    fi
done

# A minute of show on the virtual clock takes a quarter of a second: each
# side is the least of several runs, taken in turns, so that both see the
# machine as busy.
virtual_cpu() {
    (cd "$run_dir" && cpu_of "$program" --headless --virtual-clock --sound none --length "$seconds" "$@")
}

echo "telvo-invite on the virtual clock, headless, $seconds s of show, traced and not (least of 7 runs):"
for ((r = 1; r <= runs; r++)); do
    plain="" traced=""
    for i in 1 2 3 4 5 6 7; do
        plain="$plain $(virtual_cpu)"
        traced="$traced $(virtual_cpu --trace "$work/trace.csv")"
    done
    awk -v p="$plain" -v t="$traced" -v s="$seconds" '
        function least(list,   n, v, i, m) {
            n = split(list, v, " "); m = v[1]
            for (i = 2; i <= n; i++) if (v[i] < m) m = v[i]
            return m
        }
        BEGIN {
            p = least(p); t = least(t)
            printf "%-22s cpu %.3f s untraced, %.3f s traced: %.3fx\n", "trace", p, t, (p > 0 ? t / p : 0)
            printf "%-22s cpu %.3f%% of a core a second of show, untraced\n", "the work alone", p / s * 100
        }'
done
