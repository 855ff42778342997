#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's examples and compares what they print with what the
# README shows, so that the two cannot drift apart.
#
# Usage: walkthrough_test.sh HEXSYS SOURCE_DIR [EMULATOR...]
#
# The examples are every ```console block of the README, in order: the one on
# its first screen and those of its walk-through. A line starting with "$ " is
# a command; every other line is what the commands before it print. The
# commands run in one shell, in a scratch directory laid out like a source
# tree after the README's set-up commands: build/hexsys is HEXSYS (and no
# plain "hexsys" is on the PATH, as none is after them), and examples/ is a
# copy of SOURCE_DIR/examples. With an
# EMULATOR command (a cross build's qemu-user), build/hexsys runs HEXSYS
# through it.
set -euo pipefail
command -v xxd > /dev/null || { echo "xxd not found (Debian: apt-get install xxd): skipped"; exit 77; }
hexsys=$(realpath "$1")
source_dir=$(realpath "$2")
emulator=("${@:3}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/build"
if ((${#emulator[@]} > 0)); then
  printf '#!/usr/bin/env bash\nexec %s "$@"\n' "$(printf '%q ' "${emulator[@]}" "$hexsys")" > "$scratch/build/hexsys"
  chmod +x "$scratch/build/hexsys"
else
  ln -s "$hexsys" "$scratch/build/hexsys"
fi
cp -R "$source_dir/examples" "$scratch/examples"

awk '
  /^```/ { in_block = !in_block && ($0 == "```console"); next }
  in_block
' "$source_dir/README.md" > "$scratch/expected"
grep -q '^\$ ' "$scratch/expected" || { echo "README.md has no example commands"; exit 1; }

# The first example is the end of the first set-up command, shown with what
# it prints: its commands joined by && must end that command.
# Both set-up commands fetch the package lists first, as a new machine or
# container has none and apt-get install would find nothing.
set_up=$(grep -m1 -E '^sudo apt-get update && sudo apt-get install .* build/hexsys ' "$source_dir/README.md") \
  || { echo "README.md has no set-up command that runs apt-get update, apt-get install and build/hexsys"; exit 1; }
grep -q -E '^sudo apt-get update && sudo apt-get install .* && cmake .*ctest ' "$source_dir/README.md" \
  || { echo "README.md has no test set-up command that runs apt-get update, apt-get install and ctest"; exit 1; }
first_example=$(awk '
  /^```/ { if (in_block) exit; in_block = ($0 == "```console"); next }
  in_block && sub(/^\$ /, "") { printf "%s%s", (n++ ? " && " : ""), $0 }
' "$source_dir/README.md")
[[ $set_up == *" && $first_example" ]] \
  || { printf 'the first example (%s) is not the end of the set-up command:\n%s\n' "$first_example" "$set_up"; exit 1; }

# Each command is echoed as the README shows it and then run; $? is carried
# over the echo so that "echo $?" reports the command before it.
{
  echo 'status=0'
  sed -n 's/^\$ //p' "$scratch/expected" | while IFS= read -r command; do
    printf 'printf "%%s\\n" %q\n' "\$ $command"
    printf '(exit "$status"); %s; status=$?\n' "$command"
  done
} > "$scratch/script"

(cd "$scratch" && bash "$scratch/script" > "$scratch/actual" 2>&1) || true
diff -u --label 'README.md examples' --label 'what they print' \
  "$scratch/expected" "$scratch/actual"
