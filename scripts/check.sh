#!/usr/bin/env bash
# Runs the format and lint checks: clang-format (.clang-format) and clang-tidy (.clang-tidy) over our C++
# files, and ESLint over the page.
#   scripts/check.sh            the C++ files changed since the merge base with main
#   scripts/check.sh BASE       the C++ files changed since the merge base with BASE
#   scripts/check.sh --all      every C++ file
# clang-tidy reads compile_commands.json of the build folder (OSTRELLE_BUILD_DIR, default build/), so run it
# after a build; CHECK_JOBS sets its parallel jobs (default: the machine's cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTRELLE_BUILD_DIR:-$top/build}
jobs=${CHECK_JOBS:-$(nproc)}
cd "$top"

# Our C++ sources: third-party and generated code lives under build/ and ui/node_modules, never tracked.
our_files() { git ls-files -- '*.cpp' '*.hpp' '*.h' ':!:ui/**'; }

if [[ "${1:-}" == "--all" ]]; then
  mapfile -t files < <(our_files)
else
  base_ref=${1:-main}
  # A clone of one branch may know main only as origin/main.
  git rev-parse --verify -q "$base_ref" > /dev/null || base_ref=origin/$base_ref
  if base=$(git merge-base HEAD "$base_ref" 2> /dev/null); then
    mapfile -t files < <(comm -12 <(git diff --name-only --diff-filter=d "$base" -- | sort) <(our_files | sort))
  else
    echo "check: no $base_ref to compare with; the C++ checks need a base or --all" >&2
    files=()
  fi
fi

failed=0
if ((${#files[@]})); then
  echo "check: clang-format over ${#files[@]} files"
  clang-format --dry-run --Werror "${files[@]}" || failed=1

  # clang-tidy runs on translation units; a changed header is checked through the sources of its folder.
  [[ -f "$build/compile_commands.json" ]] || { echo "check: no $build/compile_commands.json; build first" >&2; exit 1; }
  mapfile -t units < <(printf '%s\n' "${files[@]}" | grep '\.cpp$' || true)
  mapfile -t headers < <(printf '%s\n' "${files[@]}" | grep -v '\.cpp$' || true)
  for header in "${headers[@]}"; do
    mapfile -t -O "${#units[@]}" units < <(our_files | grep "^$(dirname "$header")/[^/]*\.cpp$" || true)
  done
  mapfile -t units < <(printf '%s\n' "${units[@]}" | sort -u | grep -F -f <(grep -o '"file": *"[^"]*"' "$build/compile_commands.json" | sed -E 's/.*"([^"]*)"$/\1/' | sed "s|^$top/||") -x || true)
  if ((${#units[@]})); then
    echo "check: clang-tidy over ${#units[@]} translation units"
    run-clang-tidy -quiet -p "$build" -j "$jobs" -header-filter="^$top/(sdk|shell|lsl|sim|bench|c_boundary|test_support)/" \
      "${units[@]/#/$top/}" > "$build/clang-tidy.log" 2>&1 || true
    if grep -qE '(error|warning): ' "$build/clang-tidy.log"; then
      grep -E '(error|warning): ' "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u
      failed=1
    fi
  fi
else
  echo "check: no changed C++ files"
fi

echo "check: eslint over the page"
(cd ui && npm run --silent lint) || failed=1

((failed == 0)) && echo "check: all clean" || echo "check: FAILED"
exit $failed
