#!/usr/bin/env bash
# What a user's second run costs, with 1 GiB from a local nginx over TLS, alternating with curl:
#   - a whole download while an earlier package (one the program has no facts for) is in place,
#     end to end (the run's time against curl's total), on loopback and at a 1 Gbit/s line
#     (limit_rate 119m). Target at the line: at most 1.05 × curl.
#   - a repeat run while the package it stored is still current: the server answers 304 and
#     sends no body; the run reads and hashes the stored file again. Target: the time that
#     sha256sum takes for the file, and 0 body bytes.
#   bench/second_run.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
bench/build.sh bench_download_run

# shellcheck source=bench/nginx.sh
. bench/nginx.sh
random_package "$work/www/downloads/1g.pkg" 1024
random_package "$work/earlier.pkg" 1024

package=$work/target/zandorup_client.pkg
run() { # port: one run of the program; prints its seconds
  local seconds got _
  read -r seconds got _ < <(build-bench/bench/bench_download_run "https://127.0.0.1:$1/downloads/1g.pkg" \
                              "$certificates/ca.pem" "$work/target" "$work/checker" ABCDE12345)
  [ "$got" = $((1024 * 1024 * 1024)) ] || { echo "the program stored $got bytes" >&2; exit 1; }
  echo "$seconds"
}
for where in loopback line; do
  p=$port; [ "$where" = line ] && p=$line_port
  : > "$work/ratios"
  for round in $(seq "$rounds"); do
    rm -f "$work/target/"* "$work/target/".[!.]*
    cp "$work/earlier.pkg" "$package" # no facts: the run downloads all of it and replaces it
    ours=$(run "$p")
    rm -f "$work/curl.pkg"
    theirs=$(curl -s --cacert "$certificates/ca.pem" -o "$work/curl.pkg" -w '%{time_total}' \
               "https://127.0.0.1:$p/downloads/1g.pkg")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
    echo "$where round $round: program ${ours} s, curl ${theirs} s, ratio $ratio (earlier package in place)"
    echo "$ratio" >> "$work/ratios"
  done
  printf '%s: whole download over an earlier package, program/curl end to end (median) %.3f\n' "$where" \
    "$(median < "$work/ratios")"
done

: > "$work/repeats"; : > "$work/hashes"
run "$port" >/dev/null # a package stored from the location the repeats ask, with its facts
for round in $(seq "$rounds"); do
  : > "$work/access.log"
  repeat=$(run "$port") # the package stored by the last run above is still current
  sent=$(awk '{ s += $3 } END { print s + 0 }' "$work/access.log")
  statuses=$(awk '{ print $2 }' "$work/access.log" | tr '\n' ' ')
  hashing=$( { /usr/bin/time -f %e sha256sum "$package" >/dev/null; } 2>&1 )
  echo "repeat round $round: program ${repeat} s, answers: ${statuses}body bytes sent: $sent; sha256sum ${hashing} s"
  echo "$repeat" >> "$work/repeats"; echo "$hashing" >> "$work/hashes"
done
printf 'repeat of an unchanged 1 GiB: %.3f s (median), sha256sum of the file %.3f s\n' \
  "$(median < "$work/repeats")" "$(median < "$work/hashes")"
