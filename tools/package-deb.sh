#!/usr/bin/env bash
# Builds the Debian package of the game from this checkout, with Debian's own tools
# (dpkg-buildpackage and debhelper, from the debian/ folder), and prints the path of the .deb
# as its last line.
#
#   tools/package-deb.sh [--out FOLDER] [--jobs N]
#
# FOLDER (build/deb unless given) receives a copy of the checkout, which is built there, and
# the source package, the .deb and the build's records beside it; a build of the same version
# there before is replaced. N is how
# many compilers run at once (every core unless given). The missing build tools are installed
# first, as the set-up does.
set -euo pipefail

caller=$PWD
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$(pwd -P)

usage() {
    echo "usage: $0 [--out FOLDER] [--jobs N]" >&2
    exit 2
}

out=$repo/build/deb
jobs=$(nproc 2>/dev/null || echo 2)
while [[ $# -gt 0 ]]; do
    case $1 in
    --out)
        [[ $# -ge 2 && -n $2 ]] || usage
        out=$2
        shift 2
        ;;
    --jobs)
        [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || usage
        jobs=$2
        shift 2
        ;;
    *) usage ;;
    esac
done

bash tools/setup.sh deb

# The version has one source, the project's in CMakeLists.txt; debian/changelog names the
# release the package is, so it must name that one.
version=$(sed -nE 's/^project\(kurovane VERSION ([0-9][0-9.]*)[ )].*/\1/p' CMakeLists.txt)
if [[ -z $version ]]; then
    echo "package-deb: no 'project(kurovane VERSION ...)' line in CMakeLists.txt" >&2
    exit 1
fi
changelog_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
if [[ $changelog_version != "$version" ]]; then
    echo "package-deb: debian/changelog is for version $changelog_version, but CMakeLists.txt" \
        "says $version: add an entry for $version at the top of debian/changelog" >&2
    exit 1
fi

# dpkg-buildpackage writes its results into the folder above the source, so the source is
# copied into a folder of its own under the output folder: the checkout stays as it is, and
# nothing lands beside it. The build folders and the version control data are left out.
out=$(cd "$caller" && realpath -m "$out")
case $out/ in
"$repo"/build/*) ;;
"$repo"/*)
    echo "package-deb: the output folder must be under build/ or outside the checkout" >&2
    exit 2
    ;;
esac
mkdir -p "$out"
# Only what an earlier build of this version left there is removed: the folder may hold other
# files of the caller's.
source_dir=$out/kurovane-$version
rm -rf "$source_dir" "$out"/kurovane_"$version"[._]* "$out"/kurovane-dbgsym_"$version"_*
mkdir "$source_dir"
tar -C "$repo" --exclude-vcs --exclude=./build --exclude=./.cache -cf - . |
    tar -C "$source_dir" -xf -

# The source package and the binary one, unsigned (-us -uc): a local build, not an upload.
(cd "$source_dir" && dpkg-buildpackage --build=full -us -uc --jobs="$jobs")

arch=$(dpkg --print-architecture)
deb=$out/kurovane_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
    echo "package-deb: the build made no $deb" >&2
    exit 1
fi
built=$(dpkg-deb -f "$deb" Version)
if [[ $built != "$version" ]]; then
    echo "package-deb: $deb is version $built, not $version" >&2
    exit 1
fi
echo "$deb"
