#!/usr/bin/env bash
# Start-up to the first page: the program launched with a 14-page paper and
# with a 352-page book, and the book handed to a running window. Runs the
# window tests that measure it (they need a tree built with the tests and the
# front end: the sanitizer tree by default, or TOLVANESK_JANELA_TESTES) under
# a display of their own, and prints their figures, three runs each, with the
# steps of each launch (page load, viewer asked and ready, file given and
# read, page drawn, in ms from the launch).
#   bench/primeira_pagina.sh [TEST_PROGRAM...]
# Several programs (a build before a change and one after it, copied aside)
# are run in turn within each run, so that the machine's load falls on both
# alike; each line then names its program.
set -uo pipefail
raiz=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
programas=("$@")
[ ${#programas[@]} -gt 0 ] || programas=("${TOLVANESK_JANELA_TESTES:-$raiz/build/asan/tests/tolvanesk-shell_gui_tests}")
# Each is run from its own folder: a path given from here is made whole.
for i in "${!programas[@]}"; do
  [ -e "${programas[$i]}" ] && programas[$i]=$(readlink -f "${programas[$i]}")
done
for programa in "${programas[@]}"; do
  if [ ! -x "$programa" ]; then
    echo "primeira pagina: skipped (no window test program at $programa; build tolvanesk-shell_gui_tests with the front end)"
    exit 0
  fi
done
for programa_preciso in dbus-run-session xvfb-run qpdf; do
  command -v "$programa_preciso" >/dev/null || { echo "primeira pagina: skipped ($programa_preciso missing)"; exit 0; }
done
status=0
for vez in 1 2 3; do
  for programa in "${programas[@]}"; do
    rotulo="run $vez"
    [ ${#programas[@]} -gt 1 ] && rotulo="run $vez, $(basename "$programa")"
    # Each suite in a process of its own, as ctest runs them.
    for suite in PartidaComUmArtigo PartidaComUmLivro; do
      saida=$(cd "$(dirname "$programa")" && dbus-run-session -- xvfb-run -a "$programa" --gtest_filter="$suite.*" 2>/dev/null) || status=1
      # The figures, each launch's followed by where its time went.
      printf '%s\n' "$saida" | grep -E '^(launch|running window) to first page|^  page load: ' | sed "s/^/$rotulo: /"
    done
  done
done
exit $status
