#!/usr/bin/env bash
# Builds the Debian package from a build folder into a scratch folder and
# checks it as a user's machine would see it: its file list and control
# fields, stripped programs, an install into a scratch root with dpkg, the
# installed programs' help and version, the manual pages, the completion,
# the desktop files, the metainfo and the settings file's type.
# usage: check_package.sh BUILD_DIR        exit 0 when every check passes
set -euo pipefail

build=$(cd "${1:?usage: check_package.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# gzip is quicker than the release package's xz and shows the same files.
(cd "$build" && cpack -G DEB -B "$scratch/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
version=$("$build/bin/setkeep-cli" --version | sed -n 's/^setkeep-cli V//p')
deb="$scratch/out/setkeep-tracepull_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; echo "FAIL: no $deb (the package's version is not the programs')" >&2; exit 1; }

# The files a user expects, all below /usr.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/files"
programs="setkeep tracepull setkeep-cli tracepull-cli orbsim"
expected=(/usr/share/applications/setkeep.desktop /usr/share/applications/tracepull.desktop
          /usr/share/metainfo/de.kmx.setkeep.metainfo.xml /usr/share/metainfo/de.kmx.tracepull.metainfo.xml
          /usr/share/mime/packages/orbilink-config.xml
          /usr/share/icons/hicolor/scalable/apps/setkeep.svg /usr/share/icons/hicolor/scalable/apps/tracepull.svg
          /usr/share/doc/setkeep-tracepull/copyright /usr/share/doc/setkeep-tracepull/changelog.gz)
for p in $programs; do
  expected+=("/usr/bin/$p" "/usr/share/man/man1/$p.1.gz")
done
for p in setkeep-cli tracepull-cli orbsim; do
  expected+=("/usr/share/bash-completion/completions/$p")
done
for f in "${expected[@]}"; do
  grep -qx -- "$f" "$scratch/files" || fail "the package lacks $f"
done
if grep -v -e '^/usr/' -e '^/$' "$scratch/files" | grep -q .; then
  fail "files outside /usr: $(grep -v -e '^/usr/' -e '^/$' "$scratch/files" | tr '\n' ' ')"
fi
grep -q '^/usr/local/' "$scratch/files" && fail "files below /usr/local"

# The control fields: dependencies computed, described, sectioned.
for field in Maintainer Section Priority Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || fail "Depends lacks the Qt libraries: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q 'qt6-qpa-plugins' || fail "Depends lacks the platform plugins"

# An install into a scratch root, as dpkg installs it on a machine.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
if ! dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null \
     -i "$deb" >"$scratch/dpkg.log" 2>&1; then
  cat "$scratch/dpkg.log" >&2
  fail "dpkg -i into a scratch root"
  dpkg-deb -x "$deb" "$root"
fi
bin="$root/usr/bin"
for p in $programs; do
  [ -x "$bin/$p" ] || { fail "$p is not installed"; continue; }
  if readelf -S "$bin/$p" | grep -q '\.debug_info'; then fail "$p is not stripped"; fi
  [ "$("$bin/$p" --version)" = "$p V$version" ] || fail "$p --version: $("$bin/$p" --version)"
  "$bin/$p" --help | grep -q "usage: $p" || fail "$p --help"
  # The page is made from --help and --version: it carries the version and
  # names every option the help names.
  page=$(zcat "$root/usr/share/man/man1/$p.1.gz" | sed -e 's/\\f[A-Z]//g' -e 's/\\[,/]//g' -e 's/\\-/-/g')
  grep -q "^\.TH .*\"$p V$version\"" <<<"$page" || fail "$p.1 does not carry the version"
  grep -q '^\.SH DESCRIPTION' <<<"$page" || fail "$p.1 has no description"
  for option in $("$bin/$p" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$page" || fail "$p.1 does not name $option"
  done
done

# Desktop files, metainfo and the MIME type are valid where they are installed.
desktop-file-validate "$root/usr/share/applications/setkeep.desktop" \
  "$root/usr/share/applications/tracepull.desktop" >"$scratch/desktop.log" 2>&1 || fail "desktop-file-validate"
grep -q . "$scratch/desktop.log" && fail "desktop-file-validate: $(cat "$scratch/desktop.log")"
grep -qx 'Exec=setkeep %f' "$root/usr/share/applications/setkeep.desktop" || fail "setkeep.desktop Exec"
grep -qx 'MimeType=application/x-orbilink-config;' "$root/usr/share/applications/setkeep.desktop" ||
  fail "setkeep.desktop MimeType"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml >"$scratch/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$scratch/appstream.log")"
update-mime-database "$root/usr/share/mime" >/dev/null 2>&1 || fail "update-mime-database"

# A saved file is known by its opening bytes; another program's .cfg is not
# taken for one, so Setkeep never becomes the program for every .cfg file.
# gio asks the MIME database as a file manager does.
if ! command -v gio >/dev/null; then
  fail "gio (libglib2.0-bin) is missing: the settings file's type is not checked"
else
  printf '\xff\xfeS\0y\0s\0t\0e\0m\0 \0C\0o\0n\0t\0r\0o\0l\0l\0e\0r\0 \0T\0y\0p\0e\0:\0 \0' >"$scratch/saved.cfg"
  printf '[server]\nport=80\n' >"$scratch/other.cfg"
  printf '\x01\x02\x03\x04' >"$scratch/binary.cfg"
  cp "$scratch/saved.cfg" "$scratch/renamed.dat"
  type_of() {
    XDG_DATA_HOME="$scratch/nohome" XDG_DATA_DIRS="$root/usr/share:/usr/share" \
      gio info -a standard::content-type "$1" | sed -n 's/.*standard::content-type: //p'
  }
  [ "$(type_of "$scratch/saved.cfg")" = application/x-orbilink-config ] || fail "saved.cfg is $(type_of "$scratch/saved.cfg")"
  [ "$(type_of "$scratch/renamed.dat")" = application/x-orbilink-config ] || fail "renamed.dat is $(type_of "$scratch/renamed.dat")"
  [ "$(type_of "$scratch/other.cfg")" != application/x-orbilink-config ] || fail "another program's .cfg is taken for ours"
  [ "$(type_of "$scratch/binary.cfg")" != application/x-orbilink-config ] || fail "a binary .cfg is taken for ours"
fi

# Completion: subcommands, options from --help, .cfg files for a file argument.
mkdir -p "$scratch/typed"
touch "$scratch/typed/a.cfg" "$scratch/typed/notes.txt"
complete_line() {
  (cd "$scratch/typed" && PATH="$bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/$2"
    COMP_LINE=$3; COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    $(complete -p "$2" | sed "s/.*-F \([^ ]*\) .*/\1/") "$2" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$root/usr/share/bash-completion/completions" "$1" "$2")
}
[ "$(complete_line setkeep-cli 'setkeep-cli wr')" = "write " ] || fail "completion: setkeep-cli wr → $(complete_line setkeep-cli 'setkeep-cli wr')"
[ "$(complete_line setkeep-cli 'setkeep-cli show ')" = "a.cfg " ] ||
  fail "completion: setkeep-cli show → $(complete_line setkeep-cli 'setkeep-cli show ')"
complete_line setkeep-cli 'setkeep-cli read --o' | grep -q -- '--out' || fail "completion: setkeep-cli read --o"
[ "$(complete_line tracepull-cli 'tracepull-cli d')" = "download " ] || fail "completion: tracepull-cli d"
complete_line orbsim 'orbsim --sc' | grep -q -- '--scenario' || fail "completion: orbsim --sc"

if [ "$failures" -gt 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package checks passed: $(basename "$deb")"
