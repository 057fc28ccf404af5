#!/bin/sh
# Runs a program for help2man and hands on its output unchanged except for
# the usage lines, which are put in the form help2man makes a SYNOPSIS of
# ("usage: p ..." then "       p ..." becomes "Usage: p ..." then "  or:  p ...").
# usage: help_for_man.sh PROGRAM --help|--version
program=$1
shift
"$program" "$@" | sed -e 's/^usage: /Usage: /' -e 's/^       \([a-z][a-z-]* \)/  or:  \1/'
