#!/bin/sh
# The invitation in headless chromium, against the desktop program.
# Arguments: the run directory and the build directory.
exec sh "$(dirname "$0")/../web/test/run.sh" "$2"
