#!/usr/bin/env bash
# Builds the sample installation into sample/ from the build folder and starts the tool in it.
# The first build also makes the KPI workbook in the first workstation's folder; the workbook
# folders under sample/КПЭ keep what the tool saved there; the rest is made afresh.
set -euo pipefail
cd "$(dirname "$0")"
build=${KPI_BUILD_DIR:-build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j8 --target kpi-make-sample
if ! cmake --build "$build" -j8 --target kpi; then
  echo "run-sample.sh: the tool kpi does not build in $build" >&2
  exit 1
fi
"$build/bin/kpi-make-sample" sample

# The planning program's dates and the user's short date format are Russian.
exec env LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 LANGUAGE=ru sample/KPI_15/kpi
