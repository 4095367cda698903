#!/usr/bin/env bash
# TractMorph against the command-line pitch shifters a user would pick instead, on one
# 60 s spoken voice (44.1 kHz mono 16-bit), side by side in one run: CPU seconds,
# real-time factor, ratio to each peer, peak memory, and instructions per input sample
# under callgrind on a 5 s excerpt (whole process, file I/O included), each beside the
# figures of the previous round. Then the Google Benchmarks of bench/, a summary of the
# oversampling frame, the instances per core and the memory per instance beside the
# previous round's, the plug-in block by block as a real-time host runs it (tm-realtime:
# worst 32-sample block against the median, page faults inside processReplacing, resident
# memory per instance), and the distance of the output from the frozen first
# implementation on each test voice (tm-equivalence). Called by ./run.sh bench.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# TM_BENCH_BUILD points the script at another Release build directory.
BUILD=${TM_BENCH_BUILD:-$ROOT/build-release}
OUT=$BUILD/bench-out
SHIFT=4   # semitones

# The previous round's figures (2027-01-02, same machine class), printed beside the new
# ones: instructions per input sample and peak MB per tool; the per-instance figures.
declare -A BEFORE_IPS=([tractmorph]=868 [tractmorph-all]=1234 [rubberband]=7618
                       [rubberband-R3-formant]=22277 [sox-pitch]=1154 [soundstretch]=482)
declare -A BEFORE_MEM=([tractmorph]=10.1 [tractmorph-all]=10.2 [rubberband]=54.7
                       [rubberband-R3-formant]=55.2 [sox-pitch]=4.3 [soundstretch]=3.9)
BEFORE_FRAME_NS=27        # oversampling frame, ns per host sample, 96 and 192 kHz mono
BEFORE_INSTANCES=173      # instances at 44.1 kHz, Shift Pitch +4, that fit on one core
BEFORE_INSTANCE_MB=1.35   # memory of one more instance

log() { printf '%s\n' "$*" >&2; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The peers come from Debian.
need=()
command -v rubberband >/dev/null || need+=(rubberband-cli)
command -v soundstretch >/dev/null || need+=(soundstretch)
command -v sox >/dev/null || need+=(sox)
command -v valgrind >/dev/null || need+=(valgrind)
command -v espeak-ng >/dev/null || need+=(espeak-ng)
if [ ${#need[@]} -gt 0 ]; then
  log "installing: ${need[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# Release build of the plug-in, the host and the benchmarks.
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" --target TractMorph tractmorph-host bench_voice bench_frame track_bench bench_plugin \
  bench_stages tm-equivalence tm-realtime

# The test voice: espeak-ng speaking a paragraph, resampled to 44.1 kHz mono 16-bit
# and repeated to 60 s. sox -R keeps it repeatable.
mkdir -p "$OUT"
cd "$OUT"
if [ ! -f voice60.wav ]; then
  cat > paragraph.txt <<'EOF'
The quick brown fox jumps over the lazy dog. A voice transformer follows the period of a
singing or speaking voice, sample by sample, and changes the shape of the throat that
produced it. Every frame is analysed by linear prediction, and the result is played
through a longer or shorter tube, higher or lower, forwards or backwards.
EOF
  espeak-ng -v en -s 150 -w spoken.wav -f paragraph.txt
  sox -R -G spoken.wav -r 44100 -c 1 -b 16 once.wav
  once=$(soxi -D once.wav)
  repeats=$(awk -v d="$once" 'BEGIN { print int(60 / d) + 1 }')
  files=(); for _ in $(seq "$repeats"); do files+=(once.wav); done
  sox -R "${files[@]}" voice60.wav trim 0 60
  sox -R voice60.wav voice5.wav trim 0 5
fi
SECONDS_IN=$(soxi -D voice60.wav)
SAMPLES5=$(soxi -s voice5.wav)

HOST="$BUILD/tractmorph-host $BUILD/TractMorph.so -q -j 1"
# name|command with IN and OUT placeholders
TOOLS=(
  "tractmorph|$HOST --set 'Shift Pitch=$SHIFT' -o OUT IN"
  "tractmorph-all|$HOST --set 'Shift Pitch=7' --set 'Throat Length=1.50' --set 'Throat Width=0.80' --set 'Mutation=8' --set 'Mutant Mix=50' --set 'Alienize Btn=On' -o OUT IN"
  "rubberband|rubberband -q -p $SHIFT IN OUT"
  "rubberband-R3-formant|rubberband -q --fine --formant -p $SHIFT IN OUT"
  "sox-pitch|sox -R IN OUT pitch $((SHIFT * 100))"
  "soundstretch|soundstretch IN OUT -pitch=$SHIFT"
)

# cpu_run NAME COMMAND INPUT: prints "user+sys seconds" and "peak KB".
cpu_run() {
  local cmd=${2//IN/$3}
  cmd=${cmd//OUT/$OUT/$1-out.wav}
  if ! /usr/bin/time -f '%U %S %M' -o "$OUT/$1.time" bash -c "$cmd" >"$OUT/$1.log" 2>&1; then
    tail -n 20 "$OUT/$1.log" >&2
    log "$1 failed"
    return 1
  fi
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$OUT/$1.time"
}

# instructions per input sample, callgrind, whole process, 5 s excerpt.
ipc_run() {
  local cmd=${2//IN/$3}
  cmd=${cmd//OUT/$OUT/$1-cg.wav}
  # shellcheck disable=SC2086
  eval valgrind --tool=callgrind --trace-children=no --callgrind-out-file="$OUT/$1.cg" $cmd \
    >"$OUT/$1.cg.log" 2>&1 || { tail -n 20 "$OUT/$1.cg.log" >&2; log "$1 failed under callgrind"; return 1; }
  local refs
  refs=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$OUT/$1.cg.log" | head -1)
  [ -n "$refs" ] || { log "$1: callgrind counted nothing (see $OUT/$1.cg.log)"; return 1; }
  awk -v r="$refs" -v n="$SAMPLES5" 'BEGIN { printf "%.0f\n", r / n }'
}

declare -A CPU MEM IPS
for entry in "${TOOLS[@]}"; do
  name=${entry%%|*}; cmd=${entry#*|}
  log "running $name"
  # (A failure inside the process substitution does not stop the script: check its output.)
  cpu=""; mem=""
  read -r cpu mem < <(cpu_run "$name" "$cmd" "$OUT/voice60.wav") || true
  [ -n "$cpu" ] && [ -n "$mem" ] || { log "no timing for $name"; exit 1; }
  CPU[$name]=$cpu; MEM[$name]=$mem
  IPS[$name]=$(ipc_run "$name" "$cmd" "$OUT/voice5.wav")
done

TABLE=$OUT/table.md
{
  echo "Measured $(date -u +%Y-%m-%d) on $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; 60 s mono 44.1 kHz speech, Shift Pitch +$SHIFT (tractmorph-all: +7, length 1.5, width 0.8, mutation 8, mix 50, Alienize)."
  echo
  printf '| tool | CPU s | x real time | tractmorph CPU / tool CPU | peak MB (before) | instructions per input sample (before) |\n'
  printf '|---|---|---|---|---|---|\n'
  for entry in "${TOOLS[@]}"; do
    name=${entry%%|*}
    awk -v n="$name" -v c="${CPU[$name]}" -v t="${CPU[tractmorph]}" -v s="$SECONDS_IN" \
        -v m="${MEM[$name]}" -v i="${IPS[$name]}" -v bm="${BEFORE_MEM[$name]:--}" \
        -v bi="${BEFORE_IPS[$name]:--}" 'BEGIN {
      rt = (c > 0) ? s / c : 0; ratio = (c > 0) ? t / c : 0;
      printf "| %s | %.2f | %.0f | %.2f | %.1f (%s) | %s (%s) |\n", n, c, rt, ratio, m / 1024, bm, i, bi }'
  done
} > "$TABLE"
cat "$TABLE"

# The host's memory against the length of its files (tools/bench_host_memory.sh).
"$ROOT/tools/bench_host_memory.sh" "$BUILD"

# The per-stage benchmarks (ns and, where the kernel allows, instructions per sample),
# kept for the summary below.
cd "$ROOT"
for b in bench_voice track_bench bench_frame bench_plugin bench_stages; do
  "$BUILD/$b" --benchmark_min_time=0.2 | tee "$OUT/$b.txt"
done

# counter NAME PATTERN FILE: a Google Benchmark counter on the first row matching PATTERN,
# printed with FORMAT (default one decimal).
counter() {
  grep -E "$2" "$OUT/$3.txt" | head -1 | sed -n "s/.*$1=\([0-9.]*\).*/\1/p" |
    awk -v f="${4:-%.1f}" '{ printf f, $1 }'
}
SUMMARY=$OUT/summary.md
{
  echo
  echo "| figure | before | now |"
  echo "|---|---|---|"
  echo "| oversampling frame alone, 96 kHz mono, ns per host sample | $BEFORE_FRAME_NS | $(counter s_per_frame 'rate:96000/frames:512/stereo:0' bench_frame) |"
  echo "| oversampling frame alone, 192 kHz mono, ns per host sample | $BEFORE_FRAME_NS | $(counter s_per_frame 'rate:192000/frames:512/stereo:0' bench_frame) |"
  echo "| instances at 44.1 kHz, Shift Pitch +4, that fit on one core (64 in one thread) | $BEFORE_INSTANCES | $(counter instances_fit 'instancesOnOneCore' bench_plugin %.0f) |"
  echo "| memory of one more instance, MB | $BEFORE_INSTANCE_MB | $(counter MB_per_instance 'memoryPerInstance' bench_plugin %.2f) |"
} > "$SUMMARY"
cat "$SUMMARY"

cd "$OUT"
speech=()
for rate in 44100 48000 96000 192000; do
  [ -f "speech-$rate.raw" ] || sox -V1 -R voice60.wav -r "$rate" -c 1 -b 16 -e signed -t raw "speech-$rate.raw"
  speech+=(--speech "$rate" "speech-$rate.raw")
done

# Real time, block by block: 30 s of the spoken voice in 32-sample blocks at +4 semitones,
# each block's cost the minimum over 5 fresh instances; the faults inside processReplacing;
# the resident memory per instance after 10 s.
echo
"$BUILD/tm-realtime" --speech 44100 speech-44100.raw --seconds 30 --block 32 --instances 5 --shift "$SHIFT" |
  tee "$OUT/realtime.md"

# The output against the frozen first implementation: the sung vowels and the demo's
# glide (made by tm-equivalence) and the spoken voice of this bench at each rate.
echo
"$BUILD/tm-equivalence" "${speech[@]}" | tee "$OUT/tolerance.md"
