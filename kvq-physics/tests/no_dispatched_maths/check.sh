#!/bin/sh
# Fails when a simulation library or object imports a maths routine that the
# C library picks by processor at run time (glibc's FMA and SSE2 variants of
# sin, atan2, ... differ in the last bit), or a vector form of one.
# sqrt, fmod, nextafter, floor and the like are exact and may stay.
#
#   check.sh NM FILE...
set -u
if [ "$#" -lt 2 ]; then
  echo "usage: $0 NM FILE..." >&2
  exit 2
fi
nm=$1
shift
families='sin|cos|tan|sincos|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|exp|exp2|exp10|expm1|log|log2|log10|log1p|logb|pow|pow10|cbrt|hypot|erf|erfc|tgamma|lgamma|lgamma_r|gamma|j0|j1|jn|y0|y1|yn'
pattern="^(__)?($families)(f|l|f32|f64|f32x|f64x|f128)?(_finite)?$|^_ZGV[a-zA-Z0-9]*_($families)f?$"
status=0
for file in "$@"; do
  if ! symbols=$("$nm" -u "$file"); then
    echo "$file: cannot be read" >&2
    exit 2
  fi
  found=$(printf '%s\n' "$symbols" | awk 'NF > 0 { print $NF }' | sed 's/@.*//' | grep -E "$pattern" | sort -u)
  if [ -n "$found" ]; then
    echo "$file imports maths routines chosen by processor at run time:"
    printf '  %s\n' $found
    status=1
  else
    echo "$file: no run-time-dispatched maths routine"
  fi
done
exit $status
