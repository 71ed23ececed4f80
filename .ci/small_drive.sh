#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A small drive for the test FullDisk.ASmallDriveFillsUp: a tmpfs of 1 MiB,
# on which writes fail with ENOSPC once it is full, as on a full disk.
#   .ci/small_drive.sh mount DIR     mounts it at DIR (made if need be); on
#                                    failure says why and exits with 1
#   .ci/small_drive.sh umount DIR    unmounts it, if mounted
# Mounting needs root (or sudo) and a system that lets this process mount.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 mount|umount DIR" >&2; exit 2; }
sudo=""
if [ "$(id -u)" != "0" ]; then sudo="sudo -n"; fi
case "$1" in
  mount)
    mkdir -p "$2"
    mountpoint -q "$2" && exit 0
    if ! why=$($sudo mount -t tmpfs -o size=1m,mode=0777 quorvale-small-drive "$2" 2>&1); then
      echo "no small drive at $2: ${why:-mount failed}" >&2
      exit 1
    fi ;;
  umount)
    if mountpoint -q "$2"; then $sudo umount "$2"; fi ;;
  *) echo "usage: $0 mount|umount DIR" >&2; exit 2 ;;
esac
