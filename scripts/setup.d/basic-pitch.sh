#!/usr/bin/env bash
# The note model: the Basic Pitch graph model from its npm package, checked against a known sum and
# unpacked into third_party/downloads/basic-pitch/ where the build picks it up. Does nothing when the
# unpacked files are already there and intact.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/npm-fetch.sh

package="@spotify/basic-pitch@1.0.1"
tarball_sum=8efee25e266e4a06bb2a8f3a86ad934179a2db2845c1544a9b2e43b37a74a874
model_sum=1ed1aaee3409ec1dc098c8b01f430c0911f6fe9412e7af8086750f9e8f302f68
shard_sum=b142a95737a52e1e412d5f92e73d8bb80dfe8d04941acc0702f11f4524fb377c

downloads=third_party/downloads
tarball=$downloads/spotify-basic-pitch-1.0.1.tgz
target=$downloads/basic-pitch

if kiv_has_sum "$target/model.json" "$model_sum" && kiv_has_sum "$target/group1-shard1of1.bin" "$shard_sum" \
  && [ -s "$target/LICENSE" ]; then
  exit 0
fi

kiv_npm_fetch "$package" "$tarball" "$tarball_sum"

staging=$(mktemp -d "$downloads/basic-pitch.XXXXXX")
trap 'rm -rf "$staging"' EXIT
tar -xzf "$tarball" -C "$staging" package/model/model.json package/model/group1-shard1of1.bin package/LICENSE
if ! kiv_has_sum "$staging/package/model/model.json" "$model_sum" \
  || ! kiv_has_sum "$staging/package/model/group1-shard1of1.bin" "$shard_sum"; then
  echo "basic-pitch: the model files in $tarball do not have the expected sha256" >&2
  exit 1
fi
rm -rf "$target"
mkdir -p "$target"
mv "$staging/package/model/model.json" "$staging/package/model/group1-shard1of1.bin" "$staging/package/LICENSE" "$target/"
