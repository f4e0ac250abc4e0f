#!/usr/bin/env bash
# check-format.sh [BASE]: fails when a C++ file differs from what .clang-format makes of it.
# With BASE, only the files changed since that commit; without, every tracked file.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ge 1 ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$1" -- '*.cpp' '*.h')
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
[ ${#files[@]} -eq 0 ] && exit 0
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/velkor-format.$$; then
  grep -E '^[^ ].*(warning|error):' /tmp/velkor-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/velkor-format.$$
  echo "check-format: run clang-format -i on the files above" >&2
  exit 1
fi
rm -f /tmp/velkor-format.$$
