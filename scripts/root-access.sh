# shellcheck shell=sh disable=SC2034,SC2154
# The caller sets log (step writes into it) and refuse (root_access calls it).
# Sourced by the scripts whose steps need root. root_access sets as_root to the prefix that
# runs a command as root: as root, env; as a user whom sudo lets, sudo (which asks for the
# password once, on a terminal). Otherwise it calls the caller's refuse with the reason, which
# names what root has to do and stops.
# sudo resets the environment, DEBIAN_FRONTEND included: env passes it to apt-get and dpkg,
# so that debconf neither asks nor complains that it has no terminal.
root_access() {
  if [ "$(id -u)" -eq 0 ]; then
    as_root="env DEBIAN_FRONTEND=noninteractive"
  elif ! command -v sudo >/dev/null 2>&1; then
    refuse "sudo is not installed"
  elif sudo -n true 2>/dev/null; then
    as_root="sudo env DEBIAN_FRONTEND=noninteractive"
  elif [ -t 0 ]; then
    # sudo wants a password (or will refuse): let it ask once, here.
    echo "Going through sudo, which asks for $(id -un)'s password:"
    sudo -v || refuse "sudo refused $(id -un)"
    as_root="sudo env DEBIAN_FRONTEND=noninteractive"
  else
    refuse "sudo does not let $(id -un) do it without a password (and there is no terminal to ask for one)"
  fi
}

# Runs one step, a line on the screen, its output into $log; on failure shows the log's end
# and stops.
step() {
  title=$1
  shift
  printf '  %s ... ' "$title"
  if "$@" >>"$log" 2>&1; then
    echo "done"
  else
    echo "failed"
    echo "The last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}
