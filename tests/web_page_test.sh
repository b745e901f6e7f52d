#!/bin/sh
# The invitation in headless chromium and firefox-esr, against the desktop
# program.
# Arguments: the run directory and the build directory.
exec sh "$(dirname "$0")/../web/test/run.sh" "$2"
