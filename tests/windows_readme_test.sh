#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reads the Windows release's README.txt as a Windows user gets it: plain
# text with CR LF line ends that opens with its title and the version
# hexsys --version prints, and that gives the usage text exactly as hexsys -h
# prints it, every message of the README's table of messages and each of
# its results that look like success.
#
# Usage: windows_readme_test.sh README_TXT README_MD HEXSYS [EMULATOR...]
set -euo pipefail
readme_txt=$1
readme_md=$2
hexsys=("${@:4}" "$3")
failed=0
fail() { echo "$readme_txt: $*"; failed=1; }

first_bare=$(LC_ALL=C grep -n -m1 -v $'\r$' "$readme_txt" | cut -d: -f1) || true
[[ -z $first_bare ]] || fail "line $first_bare (and maybe more) does not end in CR LF"
[[ $(tail -c 2 "$readme_txt" | od -A n -t x1 | tr -d ' \n') == 0d0a ]] || fail "the last line does not end in CR LF"
text=$(tr -d '\r' < "$readme_txt")

printed() {  # printed OPTION: what hexsys prints with OPTION, without CRs
  local output
  output=$("${hexsys[@]}" "$1") || { echo "${hexsys[*]} $1 failed:"$'\n'"$output" >&2; exit 1; }
  tr -d '\r' <<< "$output"
}
version=$(printed --version | sed -n 's/^hexsys //p')
diff -u --label 'its first lines' --label 'what they must be' <(head -n 4 <<< "$text") - <<LINES || fail "does not open with its title and version"
hexsys for Windows
==================

Version $version.
LINES

usage=$(printed -h | sed -n '/^Usage:$/,$s/^/  /p')
[[ -n $usage && $text == *"$usage"* ]] \
  || fail "does not show the usage text as hexsys -h prints it, indented by two blanks:"$'\n'"$usage"

messages=$(sed -n '/^## Messages and exit status$/,/^## /p' "$readme_md" | sed -n 's/^| `\([^`]*\)`.*/\1/p')
[[ -n $messages ]] || fail "no messages found in the table of $readme_md"
while IFS= read -r message; do
  grep -qxF -- "$message" <<< "$text" || fail "does not explain the message \"$message\" on a line of its own, as $readme_md lists it"
done <<< "$messages"

# The results that look like success: README.txt names each one as the
# README's table does (its first column, without the backticks), in the
# same order, each followed by its lines of explanation, indented.
readme_results=$(awk '
  /^Some results look like success/ { on = 1; next }
  on && /^\|---/ { rows = 1; next }
  rows && !/^\| / { exit }
  rows { sub(/^\| /, ""); sub(/ \| .*/, ""); gsub(/`/, ""); print }
' "$readme_md")
[[ -n $readme_results ]] || fail "no results that look like success found in $readme_md"
txt_results=$(awk '
  $0 == "Results that look like success" { on = 1; getline; next }
  !on { next }
  /^-+$/ { exit }
  /^$/ { if (item != "" && explained) print item; item = ""; explained = 0; next }
  /^ / { explained = 1; next }
  !explained { item = item == "" ? $0 : item " " $0 }
  END { if (item != "" && explained) print item }
' <<< "$text")
diff -u --label "$readme_md: results that look like success" --label "$readme_txt: Results that look like success" \
  <(echo "$readme_results") <(echo "$txt_results") \
  || fail "does not name the results that look like success as $readme_md does"
exit "$failed"
