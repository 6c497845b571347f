#!/bin/bash
# The KAZ player in a web page: installs what is missing (Debian 12), builds the
# page into build-web/ and serves it on this machine, printing its address.
# Open the address and drop a KAZ file on the page, or add ?src=NAME.kaz for a
# stream copied into build-web/.
#
#   bash scripts/web.sh [PORT]      (default 8016)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/web_build.sh"
web_build
exec python3 "$ROOT/scripts/web_serve.py" "$WEB_BUILD_DIR" "${1:-8016}"
