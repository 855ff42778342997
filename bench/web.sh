#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser page's benchmark (bench/web_page.mjs): builds the page and the
# native tools in build-bench-web and measures the page in headless
# Chromium beside the native core. Needs the page's tools (cmake/WebPage.cmake),
# chromium, objcopy, and the npm packages of web/ (npm ci there).
#
#   bash bench/web.sh       the table; exit status 1 if a goal is missed
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -d web/node_modules ]] || (cd web && npm ci --no-audit --no-fund)
echo "Building (Release) in build-bench-web ..." >&2
cmake -S . -B build-bench-web -DCMAKE_BUILD_TYPE=Release -DHEXSYS_BUILD_TESTS=OFF \
  -DHEXSYS_BUILD_BENCHMARKS=ON -DHEXSYS_WEB_PAGE=ON > /dev/null
cmake --build build-bench-web --parallel 4 --target web_page convert_in_memory make_srec > /dev/null
node bench/web_page.mjs build-bench-web
