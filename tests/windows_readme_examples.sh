#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the command lines of the Windows release's README.txt under Wine as
# they stand there, each block of them as one batch file in cmd: in the
# unpacked release placed where the README puts it
# (C:\Tools\hexsys-VERSION-win64), beside the sources the examples name
# (in.s19 and prog.s19, the README's stand-ins for a user's files, and
# C:\My Programs\blink.s19), with a drive D: to write to. Every block must
# end with status 0 and print the banner once for each run of hexsys, and
# nothing else.
#
# A command line is one indented by two blanks that begins with hexsys or
# hexsys.exe and one blank, a quoted path, cmd /c, set or if; the usage
# line (hexsys [source file] ...) is none.
#
# Usage: WINEPREFIX=PREFIX windows_readme_examples.sh RELEASE_FOLDER
set -euo pipefail
release=$(realpath "$1")
prefix=${WINEPREFIX:?WINEPREFIX must name a Wine prefix made by wineboot}
tools=$prefix/drive_c/Tools
folder=$tools/$(basename "$release")
programs="$prefix/drive_c/My Programs"
drive_d=$prefix/dosdevices/d:
[[ ! -e $folder && ! -e $programs && ! -e $drive_d ]] \
  || { echo "$folder, $programs or drive D: is there already in $prefix"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$folder" "$programs" "$drive_d"; rmdir "$tools" 2>/dev/null || true' EXIT
mkdir -p "$tools" "$programs"
cp -R "$release" "$folder"
cp "$release/examples/blink.s19" "$folder/in.s19"
cp "$release/examples/demo.s19" "$folder/prog.s19"
cp "$release/examples/blink.s19" "$programs/blink.s19"
mkdir "$scratch/d"
ln -s "$scratch/d" "$drive_d"

# The banner is what --version prints before the version.
banner=$(cd "$folder" && wine hexsys.exe --version 2> >(cat >&2) | cat | tr -d '\r' | sed '$d'; echo x)
banner=${banner%x}

blocks=0
failed=0
run_block() {  # run_block: runs the lines gathered in $block, if any
  [[ -n $block ]] || return 0
  blocks=$((blocks + 1))
  printf '@echo off\r\n%s' "$block" > "$folder/example.bat"
  local printed status=0 expected="" line
  while IFS= read -r line; do
    [[ $line == set\ * || $line == if\ * ]] || expected+=$banner
  done < <(printf '%s' "$block" | tr -d '\r')
  # Standard output through a pipe, as a console gives it on Windows: Wine
  # cannot describe a Unix file behind it to hexsys.
  printed=$(cd "$folder" && wine cmd /c example.bat 2> >(cat >&2) | cat | tr -d '\r'; echo "x${PIPESTATUS[0]}") || true
  status=${printed##*x}
  printed=${printed%x*}
  if [[ $status != 0 || $printed != "$expected" ]]; then
    printf 'README.txt example failed (status %s):\n%s\nprinted:\n%s\n' "$status" "$(tr -d '\r' <<< "$block")" "$printed"
    failed=1
  fi
  block=""
}

block=""
while IFS= read -r line; do
  if [[ $line =~ ^\ \ (hexsys(\.exe)?\ [^\ \[]|\"C:|cmd\ /c\ |set\ |if\ ) ]]; then
    block+="${line#  }"$'\r\n'
  else
    run_block
  fi
done < <(tr -d '\r' < "$release/README.txt")
run_block

((blocks > 0)) || { echo "README.txt holds no command lines"; exit 1; }
((failed == 0)) || exit 1
echo "$blocks blocks of README.txt's command lines ran under Wine as written"
