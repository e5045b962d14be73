#!/usr/bin/env bash
# The fuzz targets for longer than CI gives them: FUZZ_SECONDS each (default
# 10 minutes), all at once. Prints each target's executions, speed,
# coverage, corpus size and findings; non-zero exit on a finding.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export FUZZ_SECONDS=${FUZZ_SECONDS:-600}
echo "fuzzing each target for $FUZZ_SECONDS s on $(nproc) cores"
start=$(date +%s)
status=0
bash "$top/tests/fuzz/run.sh" || status=$?
echo "wall time: $(( $(date +%s) - start )) s"
exit $status
