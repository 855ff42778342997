#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the example S-record files from bytes written out here, with
# objcopy (binutils), into the directory of this script.
# With --check it makes them in a scratch directory instead and fails unless
# they equal the committed files byte for byte.
set -euo pipefail
here=$(dirname "$0")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=$here
if [[ ${1-} == --check ]]; then
  out=$scratch/out
  mkdir "$out"
fi

# objcopy names the S0 header after the output file and ends lines in CR LF.
srec() {  # srec NAME: the S-records of $scratch/NAME.bin in $scratch/NAME.s19
  (cd "$scratch" && objcopy -I binary -O srec "$1.bin" "$1.s19")
}

# demo.s19: the sample the README's first command converts, with objcopy's
# CR LF line ends: a 68000 routine and then text that holds a CR LF, a Ctrl-Z,
# 00 and FF, which as data bytes pass into the system file like any other:
#   link    a6,#0           4E56 0000
#   move.w  #$10,d0         303C 0010
# wait:
#   dbra    d0,wait         51C8 FFFE
#   unlk    a6              4E5E
#   rts                     4E75
printf '\x4e\x56\x00\x00\x30\x3c\x00\x10\x51\xc8\xff\xfe\x4e\x5e\x4e\x75hexsys demo image\r\n\x1a\x00\xff' \
  > "$scratch/demo.bin"
srec demo
cp "$scratch/demo.s19" "$out/demo.s19"

# blink.s19: a tiny 68000 program image, an 8-byte tag and then the code
# (entry at image offset 8, file offset 10 hex):
#   lea     $FF8000,a0      41F9 00FF 8000
#   move.w  #$FF,d0         303C 00FF
# loop:
#   not.w   (a0)            4650
#   dbra    d0,loop         51C8 FFFC
#   rts                     4E75
# Written with Unix line ends: hexsys takes LF as well as CR LF.
printf 'BLINK1.0\x41\xf9\x00\xff\x80\x00\x30\x3c\x00\xff\x46\x50\x51\xc8\xff\xfc\x4e\x75' \
  > "$scratch/blink.bin"
srec blink
tr -d '\r' < "$scratch/blink.s19" > "$out/blink.s19"

# sine.s19: a 16-entry sine table as DOS left it: CR LF line ends, a Ctrl-Z
# that ends the text, and behind it the rest of an older file, which would be
# rejected if it were read.
printf '\x00\x31\x5a\x76\x7f\x76\x5a\x31\x00\xcf\xa6\x8a\x81\x8a\xa6\xcf' > "$scratch/sine.bin"
srec sine
{ cat "$scratch/sine.s19"; printf '\x1a; old table, do not use\r\n\x1a\x1a'; } > "$out/sine.s19"

# broken.s19: blink.s19 cut off in its second data record, as a transfer that
# stopped half way leaves it.
{ sed -n 1,2p "$out/blink.s19"; sed -n 3p "$out/blink.s19" | head -c 14; } > "$out/broken.s19"

if [[ $out != "$here" ]]; then
  for made in "$out"/*; do
    cmp "$made" "$here/${made##*/}"
  done
  echo "examples: as committed"
fi
