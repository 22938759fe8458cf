# kiv_phase NAME: prints where a long script has got to, with the seconds since the script began
# (scripts/ci-timing reads these lines).
kiv_phase() {
  echo "== phase: $1 at ${SECONDS}s" >&2
}
