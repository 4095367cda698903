#!/usr/bin/env bash
# Copies the Linux plug-ins of a build where hosts look for them, or removes them again.
#
#   tools/install.sh install   [BUILD_DIR]
#   tools/install.sh uninstall [BUILD_DIR]
#   tools/install.sh list      [BUILD_DIR]   the paths install writes, one a line
#
# Each format goes into one folder only, the one the most Linux hosts scan:
#   without PREFIX (one user)   ~/.vst  ~/.lv2  ~/.vst3  ~/.clap
#   with PREFIX (all users)     PREFIX/lib/vst  PREFIX/lib/lv2  PREFIX/lib/vst3  PREFIX/lib/clap
# A module installed in two VST2 folders (lxvst/ and vst/, both in Ardour's search path) shows
# as a duplicate with a clashing plug-in ID, so the VST2 module goes into vst/ alone.
# uninstall removes exactly the paths install writes, nothing else (folders stay); both name
# a copy an older install left in the lxvst/ folder, which they leave alone.
set -euo pipefail
action=${1:-}
build=${2:-build}

if [ -n "${PREFIX:-}" ]; then
  base=$PREFIX/lib
  vst_dir=$base/vst lv2_dir=$base/lv2 vst3_dir=$base/vst3 clap_dir=$base/clap
  old_dirs=("$base/lxvst")
else
  vst_dir=$HOME/.vst lv2_dir=$HOME/.lv2 vst3_dir=$HOME/.vst3 clap_dir=$HOME/.clap
  old_dirs=("$HOME/.lxvst")
fi

# "source|target folder|name": every artefact the build makes for Linux hosts. The VST2
# module and the LV2 bundle are always built; the VST 3 bundle and the CLAP module too,
# once those formats are part of the build.
artefacts=(
  "$build/TractMorph.so|$vst_dir|TractMorph.so"
  "$build/TractMorph.lv2|$lv2_dir|TractMorph.lv2"
  "$build/TractMorph.vst3|$vst3_dir|TractMorph.vst3"
  "$build/TractMorph.clap|$clap_dir|TractMorph.clap"
)
required=("$build/TractMorph.so" "$build/TractMorph.lv2/manifest.ttl")

log() { printf '%s\n' "$*" >&2; }

# Copies source to dir/name through a temporary name in the same folder, then renames it
# into place: a host scanning meanwhile sees the old copy or the new one, never half of one,
# and no file of an older bundle stays behind.
place() { # source dir name
  local source=$1 dir=$2 name=$3
  mkdir -p "$dir"
  rm -rf "$dir/.$name.new"
  if [ -d "$source" ]; then
    cp -R "$source" "$dir/.$name.new"
  else
    install -m 0755 "$source" "$dir/.$name.new"
  fi
  rm -rf "${dir:?}/$name"
  mv "$dir/.$name.new" "$dir/$name"
  log "installed $dir/$name"
}

present() { [ -e "$1" ]; }

case "$action" in
  list)
    for a in "${artefacts[@]}"; do
      IFS='|' read -r source dir name <<<"$a"
      present "$source" && echo "$dir/$name"
    done ;;
  install)
    for f in "${required[@]}"; do
      [ -e "$f" ] || { log "build first: $f is missing"; exit 1; }
    done
    for a in "${artefacts[@]}"; do
      IFS='|' read -r source dir name <<<"$a"
      present "$source" && place "$source" "$dir" "$name"
    done
    for dir in "${old_dirs[@]}"; do
      [ -e "$dir/TractMorph.so" ] &&
        log "note: $dir/TractMorph.so is left from an older install; remove it, or hosts list TractMorph twice"
    done ;;
  uninstall)
    for a in "${artefacts[@]}"; do
      IFS='|' read -r _ dir name <<<"$a"
      if [ -e "$dir/$name" ]; then
        rm -rf "${dir:?}/$name"
        log "removed $dir/$name"
      fi
    done
    for dir in "${old_dirs[@]}"; do
      [ -e "$dir/TractMorph.so" ] &&
        log "note: $dir/TractMorph.so is from an older install and was left alone"
    done ;;
  *)
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2 ;;
esac
exit 0
