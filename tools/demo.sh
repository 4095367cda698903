#!/usr/bin/env bash
# The TractMorph demo: makes two test voices (a spoken sentence from espeak-ng and the sung
# vowel glide of tm-voice-generator), runs them through build/TractMorph.so with a handful
# of named settings, writes the results to demo-out/ and prints a table.
#
#   tools/demo.sh            (after the build; ./run.sh demo does both)
#   BUILD=/path/to/build tools/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
OUT=${OUT:-demo-out}
HOST=$BUILD/tractmorph-host
PLUGIN=$BUILD/TractMorph.so
GENERATOR=$BUILD/tm-voice-generator
RATE=44100

for f in "$HOST" "$PLUGIN" "$GENERATOR"; do
  [ -e "$f" ] || { echo "demo: $f is missing; build first (./run.sh build)" >&2; exit 1; }
done
mkdir -p "$OUT/voices"

# ---------------------------------------------------------------- test voices
voices=()
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "demo: $tool is missing; ./run.sh setup installs it" >&2; exit 1; }
done
espeak-ng -v en -s 150 -w "$OUT/voices/speech-raw.wav" \
  "The quick brown fox jumps over the lazy dog, and then it sings a little song."
# espeak-ng speaks at 22.05 kHz: bring it to the rate of the demo, mono, with headroom.
sox -R "$OUT/voices/speech-raw.wav" -r "$RATE" -c 1 -b 16 "$OUT/voices/speech.wav" gain -n -3
rm -f "$OUT/voices/speech-raw.wav"
voices+=(speech)
"$GENERATOR" "$OUT/voices/sung.wav" --rate "$RATE" --seconds 4 --from 160 --to 260
voices+=(sung)

# The tracker's analysis band for each voice: a low male speaking voice, a tenor glide.
range_for() { case "$1" in speech) echo bass ;; *) echo alto ;; esac; }

# ---------------------------------------------------------------- settings
# The named settings come from tools/presets.txt, the table the LV2 presets and the
# VST2 bank are made from: "name|Parameter=text|...|tempo=BPM".
settings=()
while IFS= read -r line; do
  case "$line" in ''|'#'*) continue ;; esac
  settings+=("$line")
done < tools/presets.txt

rows=()
status=0
for entry in "${settings[@]}"; do
  name=${entry%%|*}
  opts=()
  IFS='|' read -r -a fields <<<"${entry#*|}"
  for field in "${fields[@]}"; do
    case "$field" in
      tempo=*) opts+=(--tempo "${field#tempo=}") ;;
      *) opts+=(--set "$field") ;;
    esac
  done
  # No --tail: the host renders the tail the plug-in reports, which with Alienize on is the
  # last reversed segment (without it, the render stopped in the middle of that segment).
  for voice in "${voices[@]}"; do
    out="$OUT/$name-$voice.wav"
    if summary=$("$HOST" "$PLUGIN" "${opts[@]}" --set "Vocal Range=$(range_for "$voice")" \
                 "$OUT/voices/$voice.wav" -o "$out" 2>"$OUT/.stderr"); then
      # "IN -> OUT: N frames, S s, R x real time, peak P dBFS[, ...]"
      peak=$(sed -n 's/.*peak \([^,]*dBFS\).*/\1/p' <<<"$summary")
      rtf=$(sed -n 's/.*, \([0-9.]*x\) real time.*/\1/p' <<<"$summary")
      # What the host warns of (clipped samples, say) stays in the table.
      note=$(sed -n 's/^warning: .*\.wav: //p' "$OUT/.stderr" | paste -sd ';' -)
      rows+=("$name|$out|$peak|$rtf|$note")
    else
      cat "$OUT/.stderr" >&2
      rows+=("$name|$out|FAILED|-|")
      status=1
    fi
  done
done
rm -f "$OUT/.stderr"

# ---------------------------------------------------------------- editor picture
# The editor as a host shows it, after the sung voice went through the plug-in, so
# the scope and the meter show the processed voice.
if "$HOST" "$PLUGIN" --quiet --set "Shift Pitch=4" --editor-png "$OUT/editor.png" \
     "$OUT/voices/sung.wav" -o "$OUT/.editor-pass.wav" 2>"$OUT/.stderr"; then
  rows+=("editor|$OUT/editor.png|-|-|")
else
  cat "$OUT/.stderr" >&2
  rows+=("editor|$OUT/editor.png|FAILED|-|")
  status=1
fi
rm -f "$OUT/.stderr" "$OUT/.editor-pass.wav"

# ---------------------------------------------------------------- table
printf '\n%-16s %-36s %-12s %-10s %s\n' "setting" "file" "peak" "real time" "note"
printf '%-16s %-36s %-12s %-10s %s\n' "-------" "----" "----" "---------" "----"
for row in "${rows[@]}"; do
  IFS='|' read -r name file peak rtf note <<<"$row"
  printf '%-16s %-36s %-12s %-10s %s\n' "$name" "$file" "$peak" "$rtf" "$note"
done
echo
echo "inputs in $OUT/voices/, results in $OUT/"
exit $status
