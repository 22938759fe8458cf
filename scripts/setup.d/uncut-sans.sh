#!/usr/bin/env bash
# The application font: Uncut Sans Regular from its npm package (SIL Open Font License), checked against
# a known sum, turned from WOFF2 into the two OpenType faces the application ships (stylistic sets
# applied, and a second face with tabular digits; see tools/fonts/make_uncut_faces.py) in
# third_party/downloads/uncut-sans/ beside the licence, where the build picks them up. Does nothing when
# the faces are already there.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/npm-fetch.sh

package="@fontsource/uncut-sans@5.3.0"
tarball_sum=9ca99ed02846fb0533c5ae893319b787cf3ba402ca7ba679492a9c3a4df5014d
maker=tools/fonts/make_uncut_faces.py

downloads=third_party/downloads
tarball=$downloads/fontsource-uncut-sans-5.3.0.tgz
target=$downloads/uncut-sans
stamp=$target/.made-by

maker_sum=$(sha256sum "$maker" | cut -d' ' -f1)

if [ -s "$target/UncutSans-Regular.otf" ] && [ -s "$target/UncutSans-Tabular.otf" ] && [ -s "$target/LICENSE" ] \
  && [ "$(cat "$stamp" 2>/dev/null)" = "$tarball_sum $maker_sum" ]; then
  exit 0
fi

kiv_npm_fetch "$package" "$tarball" "$tarball_sum"

staging=$(mktemp -d "$downloads/uncut-sans.XXXXXX")
trap 'rm -rf "$staging"' EXIT
tar -xzf "$tarball" -C "$staging" package/files/uncut-sans-latin-400-normal.woff2 package/LICENSE
# Debian's fontTools, not whatever python3 comes first on the path.
/usr/bin/python3 "$maker" "$staging/package/files/uncut-sans-latin-400-normal.woff2" "$staging/faces" >/dev/null
mv "$staging/package/LICENSE" "$staging/faces/LICENSE"
echo "$tarball_sum $maker_sum" > "$staging/faces/.made-by"
rm -rf "$target"
mv "$staging/faces" "$target"
