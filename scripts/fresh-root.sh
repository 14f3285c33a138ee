#!/usr/bin/env bash
# Runs a command of this project on a fresh Debian root, as on a new machine: a root
# made by debootstrap (the suite and the archive this machine's apt uses), a copy of
# the source tree in /root/velqo-convert (the files git tracks or would track, without
# .git: as from a source tarball), and the command started there by chroot with an
# empty environment (env -i). Prints how long the command took.
#   scripts/fresh-root.sh ROOT COMMAND [ARG...]   # e.g. scripts/fresh-root.sh /tmp/r scripts/run.sh
# ROOT must not exist yet; it is left behind for a look (remove it with
# rm -rf --one-file-system). The bare root is made once per machine and copied from
#   ${XDG_CACHE_HOME:-~/.cache}/velqo/fresh-root-<suite>   (scripts/lib/cache.sh)
# Needs root (debootstrap, chroot, mounts); installs debootstrap when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/cache.sh
. scripts/lib/cache.sh
[ "$#" -ge 2 ] || { echo "usage: scripts/fresh-root.sh ROOT COMMAND [ARG...]" >&2; exit 2; }
root=$1
shift
say() { echo "fresh-root: $*" >&2; }
[ "$(id -u)" -eq 0 ] || { say "needs root (debootstrap, chroot, mount)"; exit 1; }
[ ! -e "$root" ] || { say "$root exists already; give a new folder"; exit 1; }

# The main archive and suite of this machine, as apt itself reads its configuration.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}")
archive() {
  apt-get indextargets --no-release-info --format '$(RELEASE) $(TARGET_OF) $(REPO_URI)' |
    awk -v suite="$suite" '$1 == suite && $2 == "deb" { print $3; exit }'
}
mirror=$(archive)
[ -n "$mirror" ] || { say "no 'deb' entry for the suite $suite in this machine's apt sources"; exit 1; }

if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

# Removes a folder that a stopped debootstrap or chroot may have left file systems
# mounted in (/proc, /sys, /dev): those are unmounted first, never removed through.
remove_root() {
  awk -v below="$1/" 'index($2, below) == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r target; do umount "$target" 2>/dev/null || umount -l "$target"; done
  rm -rf --one-file-system "$1"
}

cache="$velqo_cache_root/fresh-root-$suite"
if ! velqo_cache_complete "$cache"; then
  say "making a bare $suite root from $mirror in $cache (once per machine)"
  remove_root "$cache.work"
  mkdir -p "$velqo_cache_root"
  debootstrap "$suite" "$cache.work" "$mirror" >"$cache.log" 2>&1 ||
    { tail -n 20 "$cache.log" >&2; say "debootstrap failed (log: $cache.log)"; exit 1; }
  remove_root "$cache"  # an unfinished one from before
  velqo_cache_publish "$cache.work" "$cache"
fi
cp -a "$cache" "$root"
rm -f "$root/.complete"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The files as they are in the work tree, uncommitted ones too, without .git and
# without what git ignores (the build folders).
src="$root/root/velqo-convert"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$src"

mounts=()
mount_in() {  # what-to-mount mount-point [options...]
  local target="$root$2"
  mkdir -p "$target"
  mount "${@:3}" "$1" "$target"
  mounts=("$target" "${mounts[@]}")
}
unmount_all() {
  local target
  for target in "${mounts[@]}"; do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
}
trap unmount_all EXIT
mount_in proc /proc -t proc
mount_in sysfs /sys -t sysfs
mount_in /dev /dev --bind
mount_in /dev/pts /dev/pts --bind
mount_in tmpfs /dev/shm -t tmpfs

say "running '$*' in $src with an empty environment"
started=$(date +%s)
status=0
chroot "$root" /usr/bin/env -i -C /root/velqo-convert "$@" || status=$?
say "'$*' ended with status $status after $(($(date +%s) - started)) s"
exit "$status"
