#!/bin/sh
# Compiler launcher: ccache for every unit but a precompiled header.
# Usage: ccache-launch.sh CCACHE SOURCE_DIR COMPILER ARGS...
# Paths below SOURCE_DIR are hashed relative to it, so a clone in another
# folder reuses this one's objects. A precompiled header is built here
# every time: it names the headers by absolute path, and one cached from
# another folder makes each header count twice in the units that use it.
ccache=$1
base=$2
shift 2
case " $* " in
  *".gch "*) exec "$@" ;;
esac
CCACHE_BASEDIR=$base CCACHE_SLOPPINESS=pch_defines,time_macros exec "$ccache" "$@"
