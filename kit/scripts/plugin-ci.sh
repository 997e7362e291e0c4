#!/bin/bash
# A plugin project's CI, from the kit it is built on: sets up the machine,
# then runs each workflow preset of the project (configure, build, every
# test) as a lane, side by side where the cores allow (lanes.sh), and says
# how each went; exits non-zero when any failed. The lanes' logs go into
# build/lanes/.
#
#   plugin-ci.sh        (from the project's folder)
set -uo pipefail
kit=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$kit/scripts/setup.sh" || exit 1
exec bash "$kit/scripts/lanes.sh" build/lanes
