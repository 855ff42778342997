#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the instructions of whole runs of hexsys under valgrind's
# cachegrind and holds each to its budget in instruction_budgets.txt, beside
# this script. A count is the same on every run of the same program, input
# and environment, however busy the machine, so a lost fast path shows as
# more instructions where a timing would drown in noise.
#
# Usage: instruction_budget.sh check|renew CONF
#
#   check    count every case, print the table and fail (status 1) if one is
#            over its budget; skipped (status 77) with the reason where
#            valgrind is missing or the build is not the one the budgets are
#            for
#   renew    count every case and write the counts and budgets into
#            instruction_budgets.txt, keeping its explanation
#
# CONF is instruction_budget.conf of a build tree (cmake/instruction_budget.cmake
# writes it): the build's description and the paths of the programs.
#
# The cases are the empty source, a 32 KiB image in 32-byte records as
# objcopy --srec-len=32 writes it, about 660 KB of 16-byte records (as
# objcopy writes them by default) and about 1 MB of 32-byte and of 64-byte
# records, all three with CR LF, and the 32-byte records once more with
# --strict (strict32, whose checks have a fast path of their own), and 64
# KiB of 32-byte records, all that S1 addresses hold, with --by-address
# (address32, held also to 1.10 x the plain conversion of that file), each with
# every decoder this machine can run: AVX2
# (the program as it is, on a processor with AVX2), SSE2 (the program with
# AVX2 hidden from glibc, whose record of the processor it asks) and
# portable (hexsys_portable_decoder). Each run starts in an empty
# environment with the same names for the program and its files, so
# nothing else changes its count.
set -euo pipefail

mode=${1-}
conf=${2-}
if [[ ! $mode =~ ^(check|renew)$ || ! -f $conf ]]; then
  echo "usage: instruction_budget.sh check|renew CONF" >&2
  exit 2
fi
conf=$(realpath "$conf")
budgets=$(dirname "$(realpath "$0")")/instruction_budgets.txt
margin_percent=10

skip() { echo "instruction budgets skipped: $*"; exit 77; }
conf_value() { sed -n "s/^$1=//p" "$conf"; }
build=$(conf_value build)
program=$(conf_value program)
portable_program=$(conf_value portable_program)
make_srec=$(conf_value make_srec)

valgrind=$(command -v valgrind) || skip "valgrind not found (Debian: apt-get install valgrind)"
budget_build=$(sed -n 's/^build  *//p' "$budgets")
if [[ $mode == renew ]]; then
  [[ $build == *" Release static" ]] \
    || { echo "budgets are renewed from a Release build linked statically, not from: $build" >&2; exit 1; }
elif [[ $build != "$budget_build" ]]; then
  skip "the budgets hold for a build by $budget_build; this build is $build"
fi

decoders=(portable)
if [[ $(uname -m) == x86_64 ]]; then
  decoders=(sse2 portable)
  grep -qw avx2 /proc/cpuinfo && decoders=(avx2 "${decoders[@]}")
fi
if [[ $mode == renew && ${decoders[0]} != avx2 ]]; then
  echo "budgets are renewed on a processor with AVX2; here they would lose those of its decoder" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

make_input() {  # make_input CASE: writes the case's source to in.s19
  case $1 in
    empty) : > in.s19 ;;
    image) "$make_srec" --data-bytes 32768 --record-bytes 32 --lf in.s19 ;;
    records16) "$make_srec" --data-bytes 240000 --record-bytes 16 in.s19 ;;
    records32) "$make_srec" --data-bytes 442000 --record-bytes 32 in.s19 ;;
    records64) "$make_srec" --data-bytes 480000 --record-bytes 64 in.s19 ;;
    strict32) "$make_srec" --data-bytes 442000 --record-bytes 32 in.s19 ;;
    # As much as S1 records hold at their addresses: 64 KiB.
    address32) "$make_srec" --data-bytes 65536 --record-bytes 32 in.s19 ;;
  esac
}

options_of() {  # options_of CASE: the options hexsys is run with
  [[ $1 == strict32 ]] && echo --strict
  [[ $1 == address32 ]] && echo --by-address
  return 0
}

count() {  # count DECODER [OPTION...]: prints the instructions of converting in.s19, or "refused"
  local tunables=() binary=$program status=0 decoder=$1
  shift
  case $decoder in
    sse2) tunables=(GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2) ;;
    portable) binary=$portable_program ;;
  esac
  # The program's own path is part of what it starts with, so it runs by
  # the same short name from every build tree.
  ln -sf "$binary" hexsys
  env -i "${tunables[@]}" "$valgrind" --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
    --log-file=valgrind.log ./hexsys "$@" in.s19 out.sys > /dev/null || status=$?
  if ((status == 1)); then
    echo refused  # the conversion failed: its count says nothing
  elif ((status != 0)); then
    echo "valgrind or hexsys ended with status $status:" >&2
    cat valgrind.log >&2
    return 1
  else
    sed -n 's/.*I *refs: *//p' valgrind.log | tr -d ,
  fi
}

# The measured figure of a case: instructions for the empty source,
# instructions per source byte for the others; and its budget, the figure
# and the margin rounded up.
figure() {  # figure INSTRUCTIONS BYTES
  if [[ $1 == refused || $2 == 0 ]]; then
    echo "$1"
  else
    awk -v n="$1" -v bytes="$2" 'BEGIN { printf "%.4f", n / bytes }'
  fi
}
budget_for() {  # budget_for FIGURE
  awk -v figure="$1" -v percent=$margin_percent 'BEGIN {
    per_byte = index(figure, ".") > 0
    scale = per_byte ? 10000 : 1
    budget = figure * (100 + percent) / 100 * scale
    rounded = int(budget)
    if (rounded < budget) rounded++
    if (per_byte) printf "%.4f", rounded / scale; else printf "%d", rounded
  }'
}

budget_of() {  # budget_of CASE DECODER: "MEASURED BUDGET" as the file holds them
  awk -v c="$1" -v d="$2" '$1 == c && $2 == d { print $3, $4 }' "$budgets"
}

over=()
table=()
ratios=()
for case_name in empty image records16 records32 records64 strict32 address32; do
  make_input "$case_name"
  bytes=$(stat -c %s in.s19)
  unit="instructions/byte"
  ((bytes > 0)) || unit=instructions
  for decoder in "${decoders[@]}"; do
    read -r -a options <<< "$(options_of "$case_name")"
    instructions=$(count "$decoder" "${options[@]}")
    measured=$(figure "$instructions" "$bytes")
    read -r was allowed <<< "$(budget_of "$case_name" "$decoder")" || true
    verdict=""
    if [[ $mode == renew ]]; then
      allowed=-
      [[ $measured == refused ]] || allowed=$(budget_for "$measured")
      verdict="renewed"
    elif [[ -z ${allowed-} ]]; then
      verdict="NO BUDGET (renew)"
      over+=("$case_name with $decoder: $measured $unit measured, no budget in instruction_budgets.txt")
    elif [[ $was == refused ]]; then
      # This version refuses the input; the budget follows once it converts.
      if [[ $measured == refused ]]; then
        verdict="refused, as budgeted"
      else
        verdict="CONVERTS NOW (renew)"
        over+=("$case_name with $decoder: converts now ($measured $unit) but is budgeted as refused")
      fi
    elif [[ $measured == refused ]]; then
      verdict="REFUSED"
      over+=("$case_name with $decoder: the conversion failed; budgeted at $allowed $unit")
    elif awk -v m="$measured" -v a="$allowed" 'BEGIN { exit !(m <= a) }'; then
      verdict="ok"
    else
      verdict="OVER BUDGET"
      over+=("$case_name with $decoder: $measured $unit measured, $allowed allowed")
    fi
    table+=("$(printf '%-10s %-9s %12s %12s  %-18s %s' "$case_name" "$decoder" "$measured" "${allowed:--}" "$unit" "$verdict")")
    printf '%s\t%s\t%s\t%s\t%s\n' "$case_name" "$decoder" "$measured" "${allowed:--}" "$unit" >> rows
    unset was allowed
  done
done

# Placing by address costs records in ascending order, as every toolchain
# writes them, at most 10 % more than converting the same file plainly.
placement_ratio=1.10
make_input address32
for decoder in "${decoders[@]}"; do
  plain=$(count "$decoder")
  placed=$(awk -F'\t' -v d="$decoder" '$1 == "address32" && $2 == d { print $3 }' rows)
  bytes=$(stat -c %s in.s19)
  ratio=refused
  [[ $placed == refused || $plain == refused ]] \
    || ratio=$(awk -v p="$plain" -v q="$placed" -v b="$bytes" 'BEGIN { printf "%.3f", q * b / p }')
  ratios+=("$(printf '%-9s %s' "$decoder" "$ratio")")
  [[ $ratio != refused ]] && awk -v r="$ratio" -v limit=$placement_ratio 'BEGIN { exit !(r <= limit) }' \
    || over+=("address32 with $decoder: $ratio x the instructions of the plain conversion, over $placement_ratio")
done

ratios_table=$(printf '%s\n' "${ratios[@]}")
echo "Instructions of whole runs of hexsys (valgrind $("$valgrind" --version | sed 's/valgrind-//') cachegrind); build: $build"
printf '%-10s %-9s %12s %12s  %-18s %s\n' case decoder measured allowed unit ""
printf '%s\n' "${table[@]}"
echo
echo "address32 against the plain conversion of the same file (at most $placement_ratio):"
echo "$ratios_table"

if [[ $mode == renew ]]; then
  {
    awk '/^$/ { exit } { print }' "$budgets"  # the explanation, up to its first blank line
    echo
    echo "build $build"
    echo
    printf '%-10s %-9s %12s %12s  %s\n' "# case" decoder measured budget unit
    awk -F'\t' '{ printf "%-10s %-9s %12s %12s  %s\n", $1, $2, $3, $4, ($3 == "refused" ? "-" : $5) }' rows
  } > budgets.new
  mv budgets.new "$budgets"
  echo "written: $budgets"
  exit 0
fi
if ((${#over[@]} > 0)); then
  echo
  printf 'FAILED: %s\n' "${over[@]}"
  echo "A change that is meant to cost this renews the budgets (instruction_budgets.txt says when):"
  echo "  cmake --build $(dirname "$conf") --target renew_instruction_budgets"
  exit 1
fi
