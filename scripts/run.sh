#!/usr/bin/env bash
# Installs what is missing, builds Mirabo and starts it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target mirabo
exec "${MIRABO_BUILD_DIR:-$root/build}/bin/mirabo" "$@"
