#!/usr/bin/env bash
# Start-up time: from process start to the first frame of the window, for the program (its own
# start-up: German texts, view model, window content) and for the smallest Qt Widgets window,
# alternating in one run under Xvfb. Prints the medians and their ratio. Target: at most 1.3.
#   bench/startup.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
bench/build.sh bench_startup_app bench_startup_minimal

/usr/bin/python3 - "$rounds" build-bench/bench/bench_startup_app build-bench/bench/bench_startup_minimal <<'PY'
import os, statistics, subprocess, sys, tempfile, time

rounds, program, minimal = int(sys.argv[1]), sys.argv[2], sys.argv[3]
xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                        stdout=subprocess.PIPE)
display = ":" + xvfb.stdout.readline().decode().strip()
env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=tempfile.mkdtemp())

def first_frame_ms(binary):
    start = time.monotonic_ns()
    run = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60)
    return (int(run.stdout.split()[0]) - start) / 1e6

try:
    first_frame_ms(program), first_frame_ms(minimal)  # warm the file cache
    times = {program: [], minimal: []}
    for _ in range(rounds):
        for binary in (program, minimal):
            times[binary].append(first_frame_ms(binary))
finally:
    xvfb.kill()
ours, base = statistics.median(times[program]), statistics.median(times[minimal])
print(f"first frame, median of {rounds}: program {ours:.1f} ms, minimal window {base:.1f} ms, ratio {ours / base:.2f}")
PY
