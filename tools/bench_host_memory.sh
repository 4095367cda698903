#!/usr/bin/env bash
# tractmorph-host's memory against the length of its files: peak resident memory of the
# whole process for 192 kHz stereo inputs of 10 s, 10 min and 1 hour (the last one written
# as 32-bit float, 5.5 GB, so the WAV output must be RF64), and for a batch of four 10-min
# files at --jobs 4. Streaming keeps the peak flat: the goal is under 64 MB per file at any
# length, and jobs times that for a batch. Called by tools/bench.sh; BUILD is its Release
# build. The big files are deleted afterwards.
set -euo pipefail
BUILD=${1:?usage: bench_host_memory.sh BUILD_DIR}
OUT=$BUILD/bench-out/host-memory
mkdir -p "$OUT"
cd "$OUT"
HOST="$BUILD/tractmorph-host $BUILD/TractMorph.so -q"
LIMIT_MB=64

make_input() { # name seconds
  [ -f "$1" ] || sox -R -n -r 192000 -c 2 -b 24 "$1" synth "$2" sine 300-3000 sine 440 vol 0.3
}

# peak NAME ARGS...: runs the host, prints "name|peak MB|CPU s|x real time" for SECONDS of audio.
peak() {
  local name=$1 seconds=$2; shift 2
  # shellcheck disable=SC2086
  /usr/bin/time -f '%M %U %S' -o "$name.time" $HOST "$@"
  awk -v n="$name" -v s="$seconds" '{ cpu = $2 + $3; printf "| %s | %.1f | %.1f | %.0f |\n", n, $1 / 1024, cpu, (cpu > 0 ? s / cpu : 0) }' "$name.time"
}

make_input in10s.wav 10
make_input in10m.wav 600
for i in 1 2 3 4; do [ -f "batch$i.wav" ] || ln -s in10m.wav "batch$i.wav"; done

ROWS=()
ROWS+=("$(peak "10 s" 10 -j 1 in10s.wav -o out10s.wav)")
ROWS+=("$(peak "10 min" 600 -j 1 in10m.wav -o out10m.wav)")
ROWS+=("$(peak "4 x 10 min, --jobs 4" 2400 -j 4 batch1.wav batch2.wav batch3.wav batch4.wav -d batch-out)")
rm -rf out10m.wav batch-out

make_input in1h.wav 3600
ROWS+=("$(peak "1 hour, float output (5.5 GB)" 3600 -j 1 -f float in1h.wav -o out1h.wav)")
header=$(head -c 4 out1h.wav)
seconds=$(soxi -D out1h.wav)
bytes=$(stat -c %s out1h.wav)
rm -f in1h.wav out1h.wav

echo
echo "tractmorph-host memory (192 kHz stereo, TractMorph defaults; peak resident MB of the whole process):"
echo
echo "| input | peak MB | CPU s | x real time |"
echo "|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
echo
echo "1-hour float output: $bytes bytes, header $header, $seconds s as read back by soxi (3600 expected)."
worst=$(printf '%s\n' "${ROWS[@]:0:2}" "${ROWS[3]}" | awk -F'|' '{ if ($3 + 0 > m) m = $3 + 0 } END { print m }')
awk -v w="$worst" -v l="$LIMIT_MB" 'BEGIN { printf "largest single-file peak %.1f MB: %s the %d MB goal\n", w, (w > l ? "over" : "within"), l }'
