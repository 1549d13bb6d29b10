# Sourced by the scripts that build. Run as root in a clone that another user owns (sudo
# scripts/demo), the packages are root's part; the build, the renders and the installs
# are the owner's, so that out/ and the home folders stay theirs and the next run without
# sudo works.
# usage: as_clone_owner COMMAND...   (from the clone's top; returns unless it execs)
as_clone_owner() {
  [ "$(id -u)" -eq 0 ] || return 0
  local owner home
  owner=$(stat -c %U .)
  [ "$owner" != root ] || return 0
  home=$(getent passwd "$owner" | cut -d: -f6) || home=
  if [ -z "$home" ]; then
    echo "$1: this clone's owner ($owner) has no home folder; run it as that user" >&2
    exit 1
  fi
  echo "== root in $owner's clone: the packages are in; the rest runs as $owner (home $home)"
  exec runuser -u "$owner" -- env -u SUDO_USER -u SUDO_UID -u SUDO_GID -u SUDO_COMMAND \
    HOME="$home" USER="$owner" LOGNAME="$owner" "$@"
}
