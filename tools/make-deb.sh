#!/bin/sh
# Builds a Debian package of the door and the node tool from BUILD_DIR:
# OUT_DIR/vorlith_VERSION_ARCH.deb (OUT_DIR: BUILD_DIR unless given),
# installed under /usr, with the run-time dependencies dpkg-shlibdeps reads
# from the programs themselves.
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR VERSION [OUT_DIR]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
version=$2
out=$(cd "${3:-$1}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
arch=$(dpkg --print-architecture)
work=$out/deb
root=$work/root
rm -rf "$work"
mkdir -p "$root/DEBIAN" "$work/shlibs/debian"

${MAKE:-make} --no-print-directory -C "$source" install BUILD="$build" PREFIX=/usr DESTDIR="$root" >/dev/null
gzip -9n "$root/usr/share/man/man1/vorlith.1" "$root/usr/share/man/man1/vorlith-node.1" \
  "$root/usr/share/man/man5/vorlith.5"
mkdir -p "$root/usr/share/doc/vorlith"
gzip -9n -c "$source/README.md" >"$root/usr/share/doc/vorlith/README.md.gz"

# dpkg-shlibdeps wants a source package around the programs it reads. A
# release build links the door statically: it has no libraries to read.
printf 'Source: vorlith\n\nPackage: vorlith\nArchitecture: any\n' >"$work/shlibs/debian/control"
programs=""
for p in "$root/usr/bin/vorlith" "$root/usr/bin/vorlith-node"; do
  if readelf -d "$p" 2>/dev/null | grep -q NEEDED; then programs="$programs -e$p"; fi
done
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O $programs | sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "$0: dpkg-shlibdeps found no run-time dependencies" >&2
  exit 1
fi

cat >"$root/DEBIAN/control" <<CONTROL
Package: vorlith
Version: $version
Architecture: $arch
Maintainer: Vorlith contributors <vorlith@localhost>
Installed-Size: $(du -sk "$root/usr" | cut -f1)
Depends: $depends
Section: net
Priority: optional
Description: one-liner wall door for BBSes
 Vorlith shows the callers of a bulletin board system the ten lines the last
 callers wrote and lets them add one. It runs from any Linux BBS through the
 drop-file bridge vorlith-node run (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF,
 CHAIN.TXT), with the caller on an inherited socket, standard input and
 output, a serial line or a TCP port.
CONTROL

deb=$out/vorlith_${version}_${arch}.deb
# DEB_COMPRESS: dpkg-deb's compressor (xz unless given; none is fastest).
dpkg-deb --root-owner-group -Z"${DEB_COMPRESS:-xz}" --build "$root" "$deb" >/dev/null
rm -rf "$work"
echo "$deb"
