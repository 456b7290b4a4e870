#!/bin/sh
# Each layer's include path lets it include its own headers and those of the layers below, and
# fails on a header of a layer above. Arguments: the compiler, the folder of the layers' include
# paths (one folder per target).
set -u
compiler=$1
layers=$2
failed=0
probe() {  # target, header, expected (ok or refused)
  if printf '#include "%s"\n' "$2" | "$compiler" -std=c++17 -fsyntax-only -x c++ -I "$layers/$1" - 2>/dev/null; then
    got=ok
  else
    got=refused
  fi
  if [ "$got" != "$3" ]; then
    echo "$1 including $2: $got, expected $3"
    failed=1
  fi
}
probe tarvik_process process/mainpanel.h ok
probe tarvik_process package/updatelist.h refused
probe tarvik_package package/updatelist.h ok
probe tarvik_package link/serialcmds.h refused
probe tarvik_link link/serialcmds.h ok
probe tarvik_link procedures/exchange.h refused
probe tarvik_procedures procedures/gaugeupdatecontroller.h ok
probe tarvik_procedures app/applogic.h refused
probe tarvik_procedures app/recording.h refused
probe tarvik_app app/recording.h ok
probe tarvik_app panel/panelwindow.h refused
probe tarvik_records records/recordstore.h ok
probe tarvik_records process/applog.h refused
exit $failed
