# Builds what the program needs into build/ (Release): the program, its resources and the tools it
# ships, not the tests or benchmarks. Sourced by scripts/run and .ci/run, so CI builds it as a user does.
kiv_build_program() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF -DKIV_BENCHMARKS=OFF >/dev/null
  cmake --build build
}
