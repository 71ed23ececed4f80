#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Exits 0 when this machine's kernel runs 32-bit x86 programs: a static one
# made by the i686 cross compiler (g++-i686-linux-gnu), started directly.
# Wine's 32-bit part (wine32:i386) is installed only where this holds: on a
# kernel without IA-32 emulation it cannot start and breaks the wine command.
set -u
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main(void){return 0;}\n' >"$probe/p.c"
i686-linux-gnu-gcc -static -o "$probe/p" "$probe/p.c" 2>/dev/null && "$probe/p" 2>/dev/null
