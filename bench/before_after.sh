# shellcheck shell=bash
# Sourced by the benches that put this tree beside an earlier revision:
# builds infoview from this tree in $build and from REVISION's own files (as
# git archive gives them) in $build-before, so that neither build sees the
# other's sources or cache.
#
#   build_before_after TOP BUILD REVISION JOBS
build_before_after() {
    local top=$1 build=$2 revision=$3 jobs=$4
    cmake -S "$top" -B "$build" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target infoview -j"$jobs" >/dev/null

    rm -rf "$build-before-src"
    mkdir -p "$build-before-src"
    git -C "$top" archive "$revision" | tar -x -C "$build-before-src"
    cmake -S "$build-before-src" -B "$build-before" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build-before" --target infoview -j"$jobs" >/dev/null

    echo "before: $revision ($(git -C "$top" rev-parse --short "$revision")), after: this tree"
}
