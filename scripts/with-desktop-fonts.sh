#!/usr/bin/env bash
# Runs a command as on a desktop that has more fonts than install-deps.sh
# brings: the URW base 35 faces and Noto Mono, which most desktops carry and
# which change what the default face names resolve to.
#
#   scripts/with-desktop-fonts.sh ctest --preset release -R 'render|reader' -j3
#
# Nothing is installed on the machine: the Debian packages are fetched with
# "apt-get download" into build/desktop-fonts, unpacked there with
# "dpkg-deb -x", and the command runs with FONTCONFIG_FILE naming a copy of
# the system's fonts.conf that adds their font folder and reads a conf.d
# where the packages' rules sit among the system's in their usual order, as
# an installation would have placed them. The folder is made once and kept.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CACHE="$ROOT/build/desktop-fonts"
PACKAGES=(fonts-urw-base35 fonts-noto-mono)
SYSTEM_CONF=/etc/fonts/fonts.conf
SYSTEM_CONF_D=/etc/fonts/conf.d

prepare() {
  local work="$CACHE.new.$$"
  rm -rf "$work"
  mkdir -p "$work/debs" "$work/root" "$work/conf.d" "$work/fc-cache"
  # apt-get writes the packages into the current folder.
  (cd "$work/debs" && apt-get download -q "${PACKAGES[@]}")
  for deb in "$work"/debs/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
  done

  # The system's rules, then the packages' enabled rules: their conf.d links
  # point at absolute paths of an installed system, so they are re-pointed
  # into the unpacked tree.
  local f target
  for f in "$SYSTEM_CONF_D"/*.conf; do
    [ -e "$f" ] && ln -s "$f" "$work/conf.d/$(basename "$f")"
  done
  for f in "$work"/root/etc/fonts/conf.d/*.conf; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    target="$(readlink "$f")"
    case "$target" in
      /*) target="$CACHE/root$target" ;;
      *) target="$CACHE/root/etc/fonts/conf.d/$target" ;;
    esac
    ln -sfn "$target" "$work/conf.d/$(basename "$f")"
  done

  # The system's fonts.conf with the unpacked fonts as one more folder, a
  # writable cache of our own first, and conf.d replaced by the merged one.
  sed -e "s|<fontconfig>|<fontconfig>\n\t<dir>$CACHE/root/usr/share/fonts</dir>\n\t<cachedir>$CACHE/fc-cache</cachedir>|" \
      -e "s|<include ignore_missing=\"yes\">conf.d</include>|<include ignore_missing=\"yes\">$CACHE/conf.d</include>|" \
      "$SYSTEM_CONF" >"$work/fonts.conf"
  if ! grep -q "$CACHE/conf.d" "$work/fonts.conf"; then
    echo "$0: $SYSTEM_CONF has no conf.d include to replace" >&2
    rm -rf "$work"
    return 1
  fi
  rm -rf "$work/debs"
  touch "$work/ready"
  rm -rf "$CACHE"
  mv "$work" "$CACHE"
}

mkdir -p "$ROOT/build"
# Test runs started together prepare the folder once.
exec 9>"$ROOT/build/desktop-fonts.lock"
flock 9
if [ ! -f "$CACHE/ready" ]; then
  prepare
  FONTCONFIG_FILE="$CACHE/fonts.conf" fc-cache "$CACHE/root/usr/share/fonts" >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-

export FONTCONFIG_FILE="$CACHE/fonts.conf"
exec "$@"
