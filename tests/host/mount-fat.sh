#!/usr/bin/env bash
# Mounts a fresh FAT file system for the case-insensitive tests of the host:
#   mount-fat.sh mount IMAGE DIR    makes a 4 MB FAT image at IMAGE and mounts it at DIR
#   mount-fat.sh unmount DIR
# The kernel's vfat through a loop device where it has one, else fusefat (FUSE). Exits 3
# with the reason on stderr when neither can (no mkfs.fat, not root, neither file system),
# which the test reports as its reason to skip.
set -u
case "${1:-}" in
  mount)
    image=$2 dir=$3
    command -v mkfs.fat >/dev/null 2>&1 || { echo "mkfs.fat is not installed (package dosfstools)" >&2; exit 3; }
    rm -f "$image" && truncate -s 4M "$image" && mkfs.fat "$image" >/dev/null 2>&1 ||
      { echo "cannot make a FAT image at $image" >&2; exit 3; }
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ] && mount -t vfat -o loop "$image" "$dir" 2>/dev/null; then
      exit 0
    fi
    if command -v fusefat >/dev/null 2>&1 && [ -e /dev/fuse ] && fusefat -o rw+ "$image" "$dir" >/dev/null 2>&1; then
      exit 0
    fi
    echo "cannot mount a FAT image: neither a loop-mounted vfat (needs root) nor fusefat (package fusefat, /dev/fuse) works here" >&2
    exit 3 ;;
  unmount)
    dir=$2
    if grep -q " $dir fuse" /proc/mounts 2>/dev/null; then
      fusermount -u "$dir" 2>/dev/null || umount "$dir"
    else
      umount "$dir"
    fi ;;
  *)
    echo "usage: $0 mount IMAGE DIR | unmount DIR" >&2
    exit 2 ;;
esac
