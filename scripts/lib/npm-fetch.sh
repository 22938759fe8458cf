# Shared by scripts/setup.d: checked downloads of npm package tarballs.

# kiv_has_sum FILE SHA256: whether FILE exists and has that sum.
kiv_has_sum() { [ -f "$1" ] && echo "$2  $1" | sha256sum --check --status; }

# kiv_npm_fetch PACKAGE TARBALL SHA256: leaves the package's tarball at TARBALL, fetched with `npm pack`
# unless a copy with that sum is already there. A tarball with another sum is removed and fails.
kiv_npm_fetch() {
  local package=$1 tarball=$2 sum=$3
  mkdir -p "$(dirname "$tarball")"
  if ! kiv_has_sum "$tarball" "$sum"; then
    rm -f "$tarball"
    npm pack "$package" --pack-destination "$(dirname "$tarball")" --silent >/dev/null
  fi
  if ! kiv_has_sum "$tarball" "$sum"; then
    echo "$package: $tarball does not have the expected sha256; removed" >&2
    rm -f "$tarball"
    return 1
  fi
}
