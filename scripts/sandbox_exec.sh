#!/bin/sh
# Runs a command in a private mount namespace with the sandbox's directories over /tmp and
# /etc/orvanta-display, and /dev/null over the consoles, so the machine's /tmp, /etc and console
# are never touched. The player's command socket goes to the sandbox's /tmp unless
# ORVANTA_DISPLAY_CMD_SOCKET names another. When /etc/orvanta-display does not exist, /etc is
# overlaid inside the namespace to create the mount point.
#
# Usage: scripts/sandbox_exec.sh SANDBOX COMMAND [ARGS...]
#   SANDBOX must hold the directories tmp and etc; overlay/ is made there.
#   With EXEC_STAMP set, the time of the exec (date +%s%N) is written to that file last.
#   With SANDBOX_PATH set, the command gets it as PATH (the script itself uses the system's).
# Needs root.
set -e
if [ -z "${IN_SANDBOX_NS:-}" ]; then
  IN_SANDBOX_NS=1 exec /usr/bin/unshare -m -- /bin/sh "$0" "$@"
fi
unset IN_SANDBOX_NS
sandbox=$1
shift
mkdir -p "$sandbox/overlay/upper" "$sandbox/overlay/work"
if [ -d /etc/orvanta-display ]; then
  mount --bind "$sandbox/etc" /etc/orvanta-display
else
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$sandbox/overlay/upper,workdir=$sandbox/overlay/work" /etc
  mkdir -p /etc/orvanta-display  # already in the upper layer when the sandbox is reused
  mount --bind "$sandbox/etc" /etc/orvanta-display
fi
# The player switches the console to graphics mode; keep the machine's consoles out of reach.
active=$(cat /sys/class/tty/tty0/active 2>/dev/null || true)
for dev in /dev/tty0 /dev/tty /dev/console ${active:+/dev/$active}; do
  if [ -e "$dev" ]; then mount --bind /dev/null "$dev"; fi
done
if [ -e /sys/class/tty/tty0/active ]; then
  : > "$sandbox/overlay/no-active-vt"
  mount --bind "$sandbox/overlay/no-active-vt" /sys/class/tty/tty0/active
fi
mount --bind "$sandbox/tmp" /tmp
# The player's default command socket lies under /home, outside the sandbox; unless the caller
# names one, it goes into the sandbox's /tmp.
export ORVANTA_DISPLAY_CMD_SOCKET="${ORVANTA_DISPLAY_CMD_SOCKET:-/tmp/cmd.sock}"
if [ -n "${EXEC_STAMP:-}" ]; then
  stamp=$EXEC_STAMP
  unset EXEC_STAMP
  date +%s%N > "$stamp"
fi
if [ -n "${SANDBOX_PATH:-}" ]; then
  export PATH="$SANDBOX_PATH"
  unset SANDBOX_PATH
fi
exec "$@"
