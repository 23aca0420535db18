#!/usr/bin/env bash
# Download throughput and memory. A local nginx serves packages of 100 MiB and 1 GiB over TLS
# on loopback; the program's whole workflow (download on its own thread, progress posted to the
# main thread, stand-in checker) and curl fetch each one in turn, alternating, three times.
# Prints the throughputs, their ratio, the CPU time (user and system) of each and its ratio
# (medians of the rounds) and the program's peak resident memory. Targets: at most 1.1 × curl's
# time (a throughput ratio of at least 0.91); at most 1.5 × curl's CPU; peak memory under 64 MiB whatever the size. For 1 GiB a
# third: the program killed once a third of the body has arrived and run again, which continues
# the kept part (nginx gives a strong ETag and answers ranges); its throughput counts only the
# bytes of the continuation. Last,
# 1 GiB at a 1 Gbit/s line, where the line sets the pace: target within 2 % of curl's time.
#   bench/download.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
bench/build.sh bench_download_run

# shellcheck source=bench/nginx.sh
. bench/nginx.sh
random_package "$work/www/downloads/100m.pkg" 100
random_package "$work/www/downloads/1g.pkg" 1024

for size in 100m 1g; do
  url="https://127.0.0.1:$port/downloads/$size.pkg"
  bytes=$(stat -c %s "$work/www/downloads/$size.pkg")
  : > "$work/ratios"; : > "$work/cpu"; : > "$work/rss"; : > "$work/resumed"
  for round in $(seq "$rounds"); do
    rm -f "$work/target/"*
    read -r seconds got rss < <(/usr/bin/time -f '%U %S' -o "$work/ours.cpu" build-bench/bench/bench_download_run \
                                  "$url" "$certificates/ca.pem" "$work/target" "$work/checker" ABCDE12345)
    [ "$got" = "$bytes" ] || { echo "the program stored $got of $bytes bytes" >&2; exit 1; }
    rm -f "$work/target/"*
    curl_seconds=$(/usr/bin/time -f '%U %S' -o "$work/curl.cpu" curl -s --cacert "$certificates/ca.pem" \
                     -o "$work/target/curl.pkg" -w '%{time_total}' "$url")
    mibps() { awk -v b="${2:-$bytes}" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1048576 }'; }
    cpu() { awk '{ printf "%.2f", $1 + $2 }' "$1"; }
    ours=$(mibps "$seconds"); theirs=$(mibps "$curl_seconds")
    our_cpu=$(cpu "$work/ours.cpu"); their_cpu=$(cpu "$work/curl.cpu")
    resumed=""
    if [ "$size" = 1g ]; then
      rm -f "$work/target/"*
      # Killed once a third of the body is in the partial: a fixed time would find it done on a
      # fast machine and continue nothing.
      build-bench/bench/bench_download_run "$url" "$certificates/ca.pem" "$work/target" "$work/checker" ABCDE12345 \
        >/dev/null 2>&1 &
      killed=$!
      for _ in $(seq 3000); do
        [ "$(stat -c %s "$work/target/.zandorup_client.pkg.part" 2>/dev/null || echo 0)" -ge $((bytes / 3)) ] && break
        sleep 0.01
      done
      kill -KILL "$killed" 2>/dev/null || true
      wait "$killed" 2>/dev/null || true
      kept=$(stat -c %s "$work/target/.zandorup_client.pkg.part" 2>/dev/null || echo 0)
      [ "$kept" -gt 0 ] || { echo "the program was killed before it kept any bytes, or after it had stored them" >&2; exit 1; }
      read -r resumed_seconds got resumed_rss < <(build-bench/bench/bench_download_run "$url" "$certificates/ca.pem" \
                                                    "$work/target" "$work/checker" ABCDE12345)
      [ "$got" = "$bytes" ] || { echo "the continued program stored $got of $bytes bytes" >&2; exit 1; }
      resumed=", continued after $((kept / 1048576)) MiB: $(mibps "$resumed_seconds" $((bytes - kept))) MiB/s"
      awk -v a="$(mibps "$resumed_seconds" $((bytes - kept)))" -v b="$ours" 'BEGIN { print a / b }' >> "$work/resumed"
      rss=$((resumed_rss > rss ? resumed_rss : rss))
    fi
    echo "$size round $round: program $ours MiB/s ($our_cpu s CPU), curl $theirs MiB/s ($their_cpu s CPU)$resumed," \
         "program peak RSS $((rss / 1024)) MiB"
    awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }' >> "$work/ratios"
    awk -v a="$our_cpu" -v b="$their_cpu" 'BEGIN { print a / b }' >> "$work/cpu"
    echo "$rss" >> "$work/rss"
  done
  printf '%s: throughput ratio program/curl (median) %.2f, CPU program/curl %.2f; peak RSS max %d MiB\n' "$size" \
    "$(median < "$work/ratios")" "$(median < "$work/cpu")" "$(( $(sort -n "$work/rss" | tail -n 1) / 1024 ))"
  if [ -s "$work/resumed" ]; then
    printf '%s: continued/uninterrupted throughput (median) %.2f\n' "$size" "$(median < "$work/resumed")"
  fi
done

: > "$work/ratios"
for round in $(seq "$rounds"); do
  rm -f "$work/target/"*
  read -r seconds got _ < <(build-bench/bench/bench_download_run "https://127.0.0.1:$line_port/downloads/1g.pkg" \
                              "$certificates/ca.pem" "$work/target" "$work/checker" ABCDE12345)
  [ "$got" = $((1024 * 1024 * 1024)) ] || { echo "the program stored $got bytes at the line" >&2; exit 1; }
  rm -f "$work/target/"*
  curl_seconds=$(curl -s --cacert "$certificates/ca.pem" -o "$work/target/curl.pkg" -w '%{time_total}' \
                   "https://127.0.0.1:$line_port/downloads/1g.pkg")
  echo "1g at the line, round $round: program $seconds s, curl $curl_seconds s"
  awk -v a="$seconds" -v b="$curl_seconds" 'BEGIN { print a / b }' >> "$work/ratios"
done
printf '1g at the line: time program/curl (median) %.3f\n' "$(median < "$work/ratios")"
