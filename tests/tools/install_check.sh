#!/usr/bin/env bash
# tools/install.sh as a user runs it, into scratch folders: each format lands in one folder
# (the VST2 module once, not in lxvst/ and vst/ both, which hosts list as two plug-ins with
# one ID), in the per-user folders without PREFIX and under PREFIX/lib with it; uninstall
# removes exactly those copies and leaves a file of the user's own beside them.
# Usage: install_check.sh <source dir> <build dir>
set -eu
src=${1:?source dir} build=${2:?build dir}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tm-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail=0

# The paths an install should write, relative to the folder it installs under, for what
# this build made.
expected() { # vst lv2 vst3 clap (folder names)
  echo "$1/TractMorph.so"
  echo "$2/TractMorph.lv2"
  [ -e "$build/TractMorph.vst3" ] && echo "$3/TractMorph.vst3"
  [ -e "$build/TractMorph.clap" ] && echo "$4/TractMorph.clap"
  return 0
}

# What is under root, as top-level plug-in paths: files directly in a folder, and bundles
# (folders ending .lv2/.vst3) as one entry.
written() { # root
  (cd "$1" && find . -mindepth 2 -maxdepth 2 ! -name 'own-file' | sed 's|^\./||' | sort)
}

check() { # description root expected-list
  local got want
  got=$(written "$2")
  want=$(printf '%s\n' "$3" | sort)
  if [ "$got" != "$want" ]; then
    printf 'MISMATCH (%s):\nwritten:\n%s\nexpected:\n%s\n' "$1" "$got" "$want" >&2
    fail=1
  fi
}

# One user: ~/.vst, ~/.lv2, ~/.vst3, ~/.clap. A file of the user's own waits in ~/.vst.
home=$scratch/home
mkdir -p "$home/.vst"
echo mine >"$home/.vst/own-file"
HOME=$home PREFIX= "$src/tools/install.sh" install "$build" 2>/dev/null
check "per-user install" "$home" "$(expected .vst .lv2 .vst3 .clap)"
cmp -s "$build/TractMorph.so" "$home/.vst/TractMorph.so" || { echo "installed module differs from the build's" >&2; fail=1; }
[ -f "$home/.lv2/TractMorph.lv2/manifest.ttl" ] || { echo "LV2 bundle incomplete" >&2; fail=1; }
# A second install replaces the first (no leftovers, no .new folders).
HOME=$home PREFIX= "$src/tools/install.sh" install "$build" 2>/dev/null
check "per-user install twice" "$home" "$(expected .vst .lv2 .vst3 .clap)"
[ -z "$(find "$home" -name '.*.new')" ] || { echo "temporary copies left behind" >&2; fail=1; }
HOME=$home PREFIX= "$src/tools/install.sh" uninstall "$build" 2>/dev/null
check "per-user uninstall" "$home" ""
[ "$(cat "$home/.vst/own-file")" = mine ] || { echo "uninstall touched the user's own file" >&2; fail=1; }

# All users: PREFIX/lib/<format>.
prefix=$scratch/prefix
HOME=$home PREFIX=$prefix "$src/tools/install.sh" install "$build" 2>/dev/null
check "PREFIX install" "$prefix/lib" "$(expected vst lv2 vst3 clap)"
HOME=$home PREFIX=$prefix "$src/tools/install.sh" uninstall "$build" 2>/dev/null
check "PREFIX uninstall" "$prefix/lib" ""

# A build without its plug-ins installs nothing and says why.
if HOME=$home PREFIX= "$src/tools/install.sh" install "$scratch/no-build" 2>"$scratch/err"; then
  echo "install from an empty build succeeded" >&2; fail=1
fi
grep -q 'build first' "$scratch/err" || { echo "no reason given for an empty build" >&2; fail=1; }

[ "$fail" -eq 0 ] && echo "install and uninstall: one folder per format, exactly those paths removed"
exit "$fail"
