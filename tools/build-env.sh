# Sourced by the build scripts (tools/demo.sh, tools/test.sh,
# tools/build-bank.sh) from the clone's top folder.
#
# ccache, which tools/setup.sh installs and CMakeLists.txt puts in front of
# the compilers, serves every build folder: with the clone as its base
# folder and the build folder left out of the hash, an object compiled in
# one folder (build/demo, build/release, ...) with the same flags is reused
# in the others, and in a clone at another path (CI's clone finds what a
# session compiled). A setting made in the environment stands.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# The objects of all five folders take about a gigabyte compressed: where
# neither the environment nor ccache's configuration sizes the cache, room
# for several versions of them.
if [ -z "${CCACHE_MAXSIZE:-}" ] && command -v ccache >/dev/null &&
    ccache -p 2>/dev/null | grep '^(default) max_size' >/dev/null; then
    export CCACHE_MAXSIZE=10G
fi
