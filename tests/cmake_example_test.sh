#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the README's CMake example (its ```cmake block) as a project of its
# own with GENERATOR and HEXSYS, and checks how it handles a failed
# conversion: the build fails, leaves no partial prog.sys, and fails again
# on the next run rather than taking a file of the failed one as up to date;
# once the source is good again it converts it, to the bytes objcopy reads
# out of it behind the header.
#
# Usage: cmake_example_test.sh GENERATOR HEXSYS SOURCE_DIR
# CMAKE, if set, is the cmake to run.
set -euo pipefail
cmake=${CMAKE:-cmake}
generator=$1
hexsys=$(realpath "$2")
source_dir=$(realpath "$3")
if [[ $generator == Ninja ]] && ! command -v ninja > /dev/null; then
  echo "ninja not found (Debian: apt-get install ninja-build): skipped"
  exit 77
fi
command -v objcopy > /dev/null || { echo "objcopy not found (Debian: apt-get install binutils): skipped"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
project=$scratch/project build=$scratch/build
mkdir "$project"
{
  echo 'cmake_minimum_required(VERSION 3.18)'
  echo 'project(hexsys_example NONE)'
  awk '/^```/ { if (in_block) exit; in_block = ($0 == "```cmake"); next } in_block' "$source_dir/README.md"
} > "$project/CMakeLists.txt"
grep -q add_custom_command "$project/CMakeLists.txt" || { echo "README.md has no cmake block with add_custom_command"; exit 1; }

good=$source_dir/examples/blink.s19 broken=$source_dir/examples/broken.s19
# What a good conversion must give: the header (start address 8 and the
# file's length) and the data bytes, as objcopy takes them out of the records.
objcopy -I srec -O binary "$good" "$scratch/data.bin"
length=$(($(stat -c %s "$scratch/data.bin") + 8))
length_bytes=$(printf '\\x%02x' $((length >> 24 & 255)) $((length >> 16 & 255)) $((length >> 8 & 255)) $((length & 255)))
{ printf '\0\0\0\x08'; printf "$length_bytes"; cat "$scratch/data.bin"; } > "$scratch/expected.sys"

builds() {  # builds: whether the example's build succeeds
  "$cmake" --build "$build" > "$scratch/log" 2>&1
}
no_partial_output() {  # no_partial_output WHEN: prog.sys is absent or the good conversion
  [[ ! -e $build/prog.sys ]] || cmp "$scratch/expected.sys" "$build/prog.sys" \
    || { echo "$generator: a partial prog.sys is left $1"; exit 1; }
}
fails_twice() {  # fails_twice WHEN: the build fails, and fails again when run once more
  ! builds || { cat "$scratch/log"; echo "$generator: the build succeeded $1"; exit 1; }
  no_partial_output "$1"
  ! builds || { cat "$scratch/log"; echo "$generator: the next build takes the output as up to date $1"; exit 1; }
  no_partial_output "$1"
}

converts_good_source() {  # converts_good_source: the good source builds, to the right bytes
  cp "$good" "$project/prog.s19"
  builds || { cat "$scratch/log"; echo "$generator: the build of a good source failed"; exit 1; }
  cmp "$scratch/expected.sys" "$build/prog.sys"
}

cp "$broken" "$project/prog.s19"
"$cmake" -S "$project" -B "$build" -G "$generator" -DHEXSYS="$hexsys" > "$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
fails_twice "after the first build fails"
converts_good_source
# The source turns bad after a good build, newer than its output also where
# the file system's clock is coarse.
sleep 1
cp "$broken" "$project/prog.s19"
fails_twice "after a good build, when the source turns bad"
converts_good_source
echo "$generator: the README's CMake example converts, and fails without leaving a partial file"
