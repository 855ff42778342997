# SPDX-License-Identifier: MIT
# What the CI stages share: installing the Debian packages a stage needs.
# Sourced by .ci/run; every stage runs from the top of the source tree.

need_packages() {  # need_packages PACKAGE...: installs those that are missing
  local package missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$package")
  done
  if ((${#missing[@]} > 0)); then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

readme_command() {  # readme_command WHAT PATTERN: the README's first line matching PATTERN
  grep -m1 -E "$2" README.md || { echo "no $1 command found in README.md" >&2; exit 1; }
}
