#!/usr/bin/env bash
# A throwaway sshd on a high port for trying the programs over ssh and mosh to localhost:
# its own host key, one authorized key, nothing of the machine's own ssh set-up used or changed.
# Usage: sshd.sh start|stop   (state in /tmp/try/sshd; port 22917 unless SSH_PORT)
set -eu
d=/tmp/try/sshd; port=${SSH_PORT:-22917}
case ${1:-start} in
  start)
    mkdir -p "$d"; chmod 700 "$d"
    [ -f "$d/host" ] || ssh-keygen -q -t ed25519 -N '' -f "$d/host"
    [ -f "$d/key" ] || ssh-keygen -q -t ed25519 -N '' -f "$d/key"
    cp "$d/key.pub" "$d/authorized_keys"; chmod 600 "$d/authorized_keys"
    cat >"$d/sshd_config" <<CFG
Port $port
ListenAddress 127.0.0.1
HostKey $d/host
AuthorizedKeysFile $d/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
UsePAM no
StrictModes no
PidFile $d/sshd.pid
AcceptEnv LANG LC_*
CFG
    /usr/sbin/sshd -f "$d/sshd_config" -E "$d/sshd.log" ;;
  stop) kill "$(cat "$d/sshd.pid")" ;;
esac
