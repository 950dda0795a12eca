#!/bin/sh
# Runs a link command with some shared libraries swapped for their static
# archives, at the places the shared ones held on the line (which come
# after every library that calls them). A shared library may stand for
# several archives, comma-separated, in the order they link in.
# usage: link_archives_for_shared.sh SHARED=ARCHIVE[,ARCHIVE...]... -- COMMAND [ARG...]
pairs=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  pairs="$pairs $1"
  shift
done
[ "$#" -gt 0 ] && shift
count=$#
i=0
while [ "$i" -lt "$count" ]; do
  arg=$1
  shift
  swapped=""
  for pair in $pairs; do
    if [ "$arg" = "${pair%%=*}" ]; then
      swapped=${pair#*=}
      break
    fi
  done
  if [ -n "$swapped" ]; then
    saved_ifs=$IFS
    IFS=,
    set -- "$@" $swapped
    IFS=$saved_ifs
  else
    set -- "$@" "$arg"
  fi
  i=$((i + 1))
done
exec "$@"
