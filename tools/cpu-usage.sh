#!/bin/sh
# cpu-usage.sh PID [SECONDS]: CPU time of a process over a period, as a
# percentage of one core (user + system, from /proc/PID/stat; default 10 s).
set -eu
pid=${1:?usage: cpu-usage.sh PID [SECONDS]}
secs=${2:-10}
hz=$(getconf CLK_TCK)

ticks() {
    # Fields after the command name, which sits in parentheses and may hold spaces.
    sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'
}

[ -r "/proc/$pid/stat" ] || { echo "cpu-usage.sh: no process $pid" >&2; exit 1; }
t0=$(ticks)
s0=$(date +%s.%N)
sleep "$secs"
t1=$(ticks)
s1=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v s="$s0" -v e="$s1" -v hz="$hz" \
    'BEGIN { printf "%.2f\n", (b - a) / hz / (e - s) * 100 }'
