#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures hexsys as a whole process against the physical limits: a small
# image against the system-call floor (bench/syscall_floor, a program that
# makes the same system calls and nothing else), the large file against the
# I/O floor; then its peak memory, its instructions per byte and the cases
# of the instruction budgets (tests/instruction_budget.sh, as CTest runs
# them), objcopy and srec_cat for comparison, and its output byte for byte
# against a plain reading of the same files. Prints the results as tables.
#
#   bash bench/run.sh            the table (about a minute)
#   bash bench/run.sh --micro    the table, then the micro-benchmarks
#
# Exit status 1 if a goal is missed. Timings are medians of interleaved
# runs, compared as ratios within this one run; instruction counts come from
# callgrind and cachegrind and do not depend on the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(cmake g++ libbenchmark-dev binutils srecord time valgrind)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  if ((EUID != 0)); then
    echo "bench/run.sh needs these Debian packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update
  apt-get install -y "${missing[@]}"
fi

echo "Building (Release) in build-bench ..." >&2
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DHEXSYS_BUILD_TESTS=OFF \
  -DHEXSYS_BUILD_BENCHMARKS=ON > /dev/null
cmake --build build-bench --parallel 4 > /dev/null
hexsys=$root/build-bench/hexsys
tools=$root/build-bench/bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # every command names its files relative to the scratch directory

echo "Making the inputs in $work ..." >&2
"$tools/make_srec" --data-bytes $((64 << 20)) large.s19          # 32 data bytes a record, CR LF
"$tools/make_srec" --data-bytes $((64 << 20)) --record-bytes 64 large64.s19  # the same data, 64 a record
"$tools/make_srec" --data-bytes 442000 one_mb.s19
"$tools/make_srec" --data-bytes 65536 placed.s19  # all that S1 addresses hold, for --by-address
"$tools/make_srec" --data-bytes $((1 << 20)) --record-bytes 16 --lf lf16.s19
"$tools/make_srec" --data-bytes 32768 --binary image.bin
objcopy -I binary -O srec --srec-len=32 image.bin image.s19
: > empty.s19

failed=0
row() {  # row CONDITION CELL...: a table row, its last cell "yes" if CONDITION holds, else "NO"
  local met=yes
  awk "BEGIN { exit !($1) }" || { met=NO; failed=1; }
  shift
  local cell line="|"
  for cell in "$@" "$met"; do line+=" $cell |"; done
  echo "$line"
}

# Goal 4: the same bytes as a plain reading, for every input; for the
# image also the same data as objcopy and as the image itself.
identical=yes
for input in large large64 one_mb lf16 image empty; do
  "$hexsys" "$input.s19" "$input.sys" > /dev/null
  "$tools/reference_reader" "$input.s19" "$input.ref"
  cmp -s "$input.sys" "$input.ref" || { identical=NO; echo "$input: output differs" >&2; }
done
# Every input but the empty one (which has no termination record) passes
# --strict, with the same bytes.
for input in large one_mb lf16 image; do
  "$hexsys" --strict "$input.s19" "$input.strict.sys" > /dev/null \
    && cmp -s "$input.sys" "$input.strict.sys" || { identical=NO; echo "$input: differs with --strict" >&2; }
done
# --by-address, on records that stand one behind the other, places every
# byte where the plain conversion puts it, and as objcopy places it.
"$hexsys" placed.s19 placed.sys > /dev/null
for input in placed image; do
  "$hexsys" --by-address "$input.s19" "$input.placed.sys" > /dev/null \
    && cmp -s "$input.sys" "$input.placed.sys" || { identical=NO; echo "$input: differs with --by-address" >&2; }
  objcopy -I srec -O binary --gap-fill 0 "$input.s19" "$input.gap-fill"
  tail -c +9 "$input.placed.sys" | cmp -s - "$input.gap-fill" \
    || { identical=NO; echo "$input: differs from objcopy --gap-fill 0 with --by-address" >&2; }
done
objcopy -I srec -O binary image.s19 image.objcopy
tail -c +9 image.sys | cmp -s - image.objcopy || { identical=NO; echo "image: differs from objcopy" >&2; }
tail -c +9 image.sys | cmp -s - image.bin || { identical=NO; echo "image: differs from its bytes" >&2; }

echo "Timing the large files ..." >&2
# Both hold the same data, so one dd run writes what either gives.
large=$("$tools/time_runs" --rounds 11 \
  "hexsys=$hexsys large.s19 large.out" \
  "hexsys --strict=$hexsys --strict large.s19 large.strict.out" \
  "cat=cat large.s19" \
  "hexsys (64)=$hexsys large64.s19 large64.out" \
  "cat (64)=cat large64.s19" \
  "dd=dd if=large.ref of=dd.out bs=1M")
echo "Timing the 32 KiB image and the empty source against the system-call floor ..." >&2
# The floor writes as many bytes as hexsys does. Each pair takes turns on
# its own, so that the two fare alike: each runs after the other as often
# as after itself, never always behind a run on the same input.
floor=$("$tools/time_runs" --rounds 401 \
  "hexsys=$hexsys image.s19 image.out" \
  "floor=$tools/syscall_floor image.s19 image.floor $(stat -c %s image.sys)")
floor+=$'\n'$("$tools/time_runs" --rounds 401 \
  "hexsys (empty)=$hexsys empty.s19 empty.out" \
  "floor (empty)=$tools/syscall_floor empty.s19 empty.floor $(stat -c %s empty.sys)")
echo "Timing the 32 KiB image against objcopy and srec_cat ..." >&2
peers=$("$tools/time_runs" --rounds 101 \
  "hexsys=$hexsys image.s19 image.out" \
  "objcopy=objcopy -I srec -O binary image.s19 image.bin.out" \
  "srec_cat=srec_cat image.s19 -o image.srec_cat.out -binary")
field() {  # field TABLE NAME COLUMN: wall 2, cpu 3, rss 4
  awk -F'\t' -v name="$2" -v column="$3" '$1 == name { print $column }' <<< "$1"
}

echo "Measuring memory and instructions ..." >&2
peak_rss() {  # peak_rss INPUT: KiB, from /usr/bin/time -v
  /usr/bin/time -v "$hexsys" "$1" rss.out 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'
}
rss_small=$(peak_rss one_mb.s19)
rss_large=$(peak_rss large.s19)
instructions() {  # instructions COMMAND...: as callgrind counts them
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | awk '/Collected :/ { print $NF }'
}
instructions_large=$(instructions "$hexsys" large.s19 large.out)
instructions_in_order=$(instructions "$hexsys" placed.s19 placed.out)
instructions_placed=$(instructions "$hexsys" --by-address placed.s19 placed.out)
instructions_empty=$(instructions "$hexsys" empty.s19 empty.out)
instructions_floor=$(instructions "$tools/syscall_floor" empty.s19 empty.floor 8)
instructions_help=$(instructions "$hexsys" -h)
echo "Counting the instruction budgets' cases ..." >&2
budget_status=0
budget_table=$(bash "$root/tests/instruction_budget.sh" check "$root/build-bench/instruction_budget.conf") \
  || budget_status=$?
large_bytes=$(stat -c %s large.s19)
per_byte=$(awk "BEGIN { printf \"%.2f\", $instructions_large / $large_bytes }")

h_wall=$(field "$large" hexsys 2); s_wall=$(field "$large" "hexsys --strict" 2); cat_wall=$(field "$large" cat 2); dd_wall=$(field "$large" dd 2)
io_floor=$(awk "BEGIN { print $cat_wall + $dd_wall }")
h64_wall=$(field "$large" "hexsys (64)" 2); cat64_wall=$(field "$large" "cat (64)" 2)
io_floor64=$(awk "BEGIN { print $cat64_wall + $dd_wall }")
h_cpu=$(field "$floor" hexsys 3); f_cpu=$(field "$floor" floor 3)
he_cpu=$(field "$floor" "hexsys (empty)" 3); fe_cpu=$(field "$floor" "floor (empty)" 3)
hp_cpu=$(field "$peers" hexsys 3); oc_cpu=$(field "$peers" objcopy 3); sc_cpu=$(field "$peers" srec_cat 3)
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
large_mb=$((large_bytes / 1000000))
large64_mb=$(($(stat -c %s large64.s19) / 1000000))

echo
echo "Inputs: large.s19 $large_mb MB (64 MiB of data, 32-byte S1 records, CR LF); large64.s19 $large64_mb MB"
echo "(the same data in 64-byte records);"
echo "image.s19 $(stat -c %s image.s19) bytes (objcopy -O srec --srec-len=32 of 32 KiB); one_mb.s19 $(stat -c %s one_mb.s19) bytes;"
echo "empty.s19 0 bytes."
echo
echo "| target | hexsys | compared with | ratio | goal | met |"
echo "|---|---|---|---|---|---|"
row "$h_cpu <= 1.05 * $f_cpu" \
  "1. 32 KiB image, CPU time" "$h_cpu ms" "system-call floor $f_cpu ms" "$(ratio "$h_cpu" "$f_cpu")" "≤ 1.05"
row "$he_cpu <= 1.05 * $fe_cpu" \
  "1. empty source, CPU time" "$he_cpu ms" "system-call floor $fe_cpu ms" "$(ratio "$he_cpu" "$fe_cpu")" "≤ 1.05"
row "$h_wall <= 1.35 * $io_floor" \
  "2. large file, wall time" "$h_wall ms" "I/O floor: cat $cat_wall + dd $dd_wall = $io_floor ms" "$(ratio "$h_wall" "$io_floor")" "≤ 1.35"
row "$h64_wall <= 1.35 * $io_floor64" \
  "2. large file of 64-byte records, wall time" "$h64_wall ms" "I/O floor: cat $cat64_wall + dd $dd_wall = $io_floor64 ms" "$(ratio "$h64_wall" "$io_floor64")" "≤ 1.35"
row "$s_wall <= 1.3 * $h_wall" \
  "2. large file with --strict, wall time" "$s_wall ms" "without it $h_wall ms" "$(ratio "$s_wall" "$h_wall")" "≤ 1.3"
row "$rss_large <= 1.1 * $rss_small && $rss_large >= 0.9 * $rss_small && $rss_large <= 1024 && $rss_small <= 1024" \
  "3. peak resident size" "$rss_large KiB ($large_mb MB source)" "$rss_small KiB (1 MB source)" "$(ratio "$rss_large" "$rss_small")" "both ≤ 1024 KiB, ratio 0.9 to 1.1"
row "\"$identical\" == \"yes\"" "4. output bytes" "every input" "plain reading, objcopy, the image, --strict, --by-address" "" "identical"
row "$instructions_placed <= 1.1 * $instructions_in_order" \
  "4. instructions with --by-address (callgrind, 64 KiB of S1 records)" "$instructions_placed" "without it $instructions_in_order" "$(ratio "$instructions_placed" "$instructions_in_order")" "≤ 1.1"
row "$per_byte <= 2.74" \
  "4. instructions per input byte (callgrind, large file)" "$per_byte" "" "" "≤ 2.74"
row "$budget_status != 1" "4. instruction budgets (tests/instruction_budgets.txt)" "every case" "" "" "within"
row "$hp_cpu <= 0.75 * $oc_cpu" \
  "32 KiB image, CPU time" "$hp_cpu ms" "objcopy $oc_cpu ms" "$(ratio "$hp_cpu" "$oc_cpu")" "≤ 0.75"
row "$hp_cpu <= 0.75 * $sc_cpu" \
  "32 KiB image, CPU time" "$hp_cpu ms" "srec_cat $sc_cpu ms" "$(ratio "$hp_cpu" "$sc_cpu")" "≤ 0.75"
echo
echo "Instructions (callgrind): $instructions_large on the large file; $instructions_empty on the empty"
echo "source, against $instructions_floor for the system-call floor; $instructions_help for hexsys -h."
echo
echo "$budget_table"
echo
echo "Medians of the interleaved runs (wall ms, CPU ms, peak KiB):"
echo
echo "| command | wall | CPU | peak |"
echo "|---|---|---|---|"
awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' <<< "$large"$'\n'"$floor"$'\n'"$peers"

if [[ ${1:-} == --micro ]]; then
  echo
  "$tools/micro_benchmarks" --benchmark_min_time=0.2
fi
exit "$failed"
