# shellcheck shell=bash
# Sourced by setup.sh and run.sh: require_node PREFIX stops the script with one line when the page's
# tools cannot run here. Vite, Vitest and jsdom need Node.js ^20.19, ^22.13 or 24 and later (their
# package.json "engines"); Debian 12's own nodejs is 18, so Node.js comes from outside Debian.

node_needed="building the page needs Node.js 20.19 or later (20.19+, 22.13+ or 24+)"
node_hint="install an LTS release from https://nodejs.org or NodeSource's Debian packages (Debian 12's own nodejs 18 is too old), then run this again"

# True when the version text (v20.19.0) is one the page's tools accept.
node_version_supported() {
  local major minor
  [[ "$1" =~ ^v([0-9]+)\.([0-9]+)\.[0-9]+ ]] || return 1
  major=$((10#${BASH_REMATCH[1]}))
  minor=$((10#${BASH_REMATCH[2]}))
  ((major >= 24)) || ((major == 22 && minor >= 13)) || ((major == 20 && minor >= 19))
}

require_node() {
  local prefix=$1 found
  if ! command -v node >/dev/null 2>&1; then
    echo "$prefix: $node_needed, found none; $node_hint" >&2
    exit 1
  fi
  found=$(node --version 2>/dev/null || true)
  if ! node_version_supported "$found"; then
    echo "$prefix: $node_needed, found ${found:-a node that does not run} at $(command -v node); $node_hint" >&2
    exit 1
  fi
  if ! command -v npm >/dev/null 2>&1; then
    echo "$prefix: building the page needs npm beside Node.js $found, found none; $node_hint" >&2
    exit 1
  fi
}
