#!/usr/bin/env bash
# Checks the Debian package as a user's machine meets it: lintian, the metainfo and the menu entry,
# then (as root) an install with apt, the installed programs at work, and a removal that leaves
# none of the package's files behind.
#
#   scripts/check-package.sh [PACKAGE.deb]     default: the newest one scripts/package.sh made
#
# Environment: VP_BUILD_DIR (default build), whose vp-sample makes the event the export is tried on.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VP_BUILD_DIR:-build}
deb=${1:-$(ls -t "$build"/package/vantorel-pro_*_amd64.deb 2>/dev/null | head -n 1)}
[ -f "$deb" ] || { echo "check-package: no package; run scripts/package.sh first" >&2; exit 2; }
deb=$(realpath "$deb")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
say() { echo "check-package: $*"; }

# Any error or warning fails; the informational tags it gives (hardening-no-bindnow and
# hardening-no-fortify-functions, as for any CMake build without Debian's build flags) do not.
say "lintian"
status=0
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || { echo "check-package: lintian failed" >&2; exit 1; }

# The desktop's files, as the package holds them.
dpkg-deb -x "$deb" "$work/root"
say "the copyright file states LICENSE"
python3 - "$work/root/usr/share/doc/vantorel-pro/copyright" LICENSE <<'PY'
import sys
paragraphs = open(sys.argv[1]).read().split("\n\n")
body = [p for p in paragraphs if p.startswith("License: proprietary\n")]
text = body and "\n".join("" if l == " ." else l[1:] for l in body[0].split("\n")[1:])
if text != open(sys.argv[2]).read().strip():
    sys.exit("check-package: the package's copyright file does not state the licence of LICENSE")
PY
say "appstreamcli validate"
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml
say "desktop-file-validate"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop

if [ "$(id -u)" -ne 0 ]; then
  say "skipped: installing the package needs root (CI runs as root)"
  exit 0
fi

# apt-get waits for another apt run holding the lock instead of failing at once.
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
export DEBIAN_FRONTEND=noninteractive
if dpkg-query -W -f='${Status}' vantorel-pro 2>/dev/null | grep -q 'install ok installed'; then
  "${apt[@]}" purge vantorel-pro >/dev/null
fi
say "apt-get install $(basename "$deb")"
"${apt[@]}" install --no-install-recommends "$deb" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
dpkg-query -L vantorel-pro >"$work/files"
# The menu entry starts what it names.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/vantorel-pro.desktop)
command -v "${exec_line%% *}" >/dev/null ||
  { echo "check-package: the menu entry runs '${exec_line%% *}', which is not installed" >&2; exit 1; }

# The installed programs run as a user would run them, with a home of their own; whatever they
# write must land in that user's folders.
home="$work/home"
mkdir -p "$home" "$work/tmp"
run_as_user() {
  env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR="$work/tmp" LANG=C.UTF-8 "$@"
}
touch "$work/marker"
sleep 1 # a file written in the marker's second still counts as newer

version=$(sed -n 's/^project(VantorelPro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if grep -q -e '"--version"' -e 'addVersionOption' src/app/*.cpp; then
  say "vantorel-pro --version"
  answer=$(run_as_user timeout 60 vantorel-pro --version)
  case "$answer" in
    *"$version"*) echo "$answer" ;;
    *) echo "check-package: vantorel-pro --version answered '$answer', not $version" >&2; exit 1 ;;
  esac
else
  say "skipped vantorel-pro --version: this program has no command line yet"
fi

say "vantorel-export of a generated event"
[ -x "$build/vp-sample" ] || cmake --build "$build" --target vp-sample >/dev/null
"$build/vp-sample" "$work/footage" --events 1 --seconds 3 --size 320x240 >/dev/null
event=$(find "$work/footage/TeslaCam" -name event.json -printf '%h\n' | head -n 1)
run_as_user vantorel-export "$event" "$work/out.mp4" --set burnMap=false >"$work/export.log" 2>&1 ||
  { cat "$work/export.log"; exit 1; }
[ -s "$work/out.mp4" ] || { echo "check-package: the export wrote nothing" >&2; exit 1; }
tail -n 1 "$work/export.log"

# Writes outside the user's folders: in the home, anything but the XDG folders; on the system,
# anything in the folders a package owns (apt's and the logs' own bookkeeping aside).
stray=$( (cd "$home" && find . -mindepth 1 -newer "$work/marker" -not -type d \
  -not -path './.config/*' -not -path './.local/share/*' -not -path './.cache/*' -not -path './.local/state/*'
  find /etc /usr /opt /var -xdev -newer "$work/marker" -not -type d \
    -not -path '/var/log/*' -not -path '/var/cache/*' -not -path '/var/lib/apt/*' \
    -not -path '/var/lib/dpkg/*' -not -path '/var/tmp/*' 2>/dev/null) || true)
if [ -n "$stray" ]; then
  echo "check-package: the installed programs wrote outside the user's folders:" >&2
  echo "$stray" >&2
  exit 1
fi

say "apt-get remove vantorel-pro"
"${apt[@]}" remove vantorel-pro >/dev/null
left=()
while read -r path; do
  # Folders the package shares with others (/usr/bin, the icon theme's) stay.
  if [ -e "$path" ] && ! [ -d "$path" ]; then left+=("$path"); fi
  if [ -d "$path" ] && [[ "$path" == */vantorel-pro ]]; then left+=("$path"); fi
done <"$work/files"
if [ ${#left[@]} -gt 0 ]; then
  echo "check-package: removing the package left:" >&2
  printf '  %s\n' "${left[@]}" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' vantorel-pro 2>/dev/null | grep -q ' installed$'; then
  echo "check-package: dpkg still lists vantorel-pro after its removal" >&2
  exit 1
fi
say "passed"
