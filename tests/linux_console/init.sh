#!/bin/busybox sh
# /init of the test machine. The kernel command line says what to run:
# zk.run=PROGRAM, started on tty1 once the history is shown, and with
# zk.out=file its standard output goes to a file instead. It talks with
# the test over the first serial port, a line each, all starting "zk ":
#   ready            the history is on tty1
#   started          the program runs
#   exit STATUS      it ended, as the shell saw it
#   file HEX         the request file's bytes (or "nofile")
#   stdout HEX       what the program wrote to the file, with zk.out=file
#   final HEX        tty1's text as the program left it
#   shown            the colour line is on tty1
# From the test it takes "term": SIGTERM to the program.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs -o mode=1777 run /run

# Whatever arrives on the port while nothing holds it open is lost.
exec 3<>/dev/ttyS0
stty raw -echo <&3
say() { echo "zk $*" >&3; }
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }

run=
out=/dev/tty1
for word in $(cat /proc/cmdline); do
    case "$word" in
    zk.run=*) run=${word#zk.run=} ;;
    zk.out=file) out=/run/stdout ;;
    esac
done

# Lines already on the user's screen before the program starts: a fade of
# the whole screen reaches them too.
esc=$(printf '\033')
{
    printf '%s[0m%s[H%s[J' "$esc" "$esc" "$esc"
    printf '%s[31mhistory: a red line of earlier output%s[0m\n' "$esc" "$esc"
    printf '%s[32mhistory: a green line%s[0m\n' "$esc" "$esc"
    printf '%s[1;33mhistory: a yellow line%s[0m\n' "$esc" "$esc"
    printf '%s[1;34mhistory: a light blue line%s[0m\n' "$esc" "$esc"
    printf '%s[36;45mhistory: cyan on magenta%s[0m\n' "$esc" "$esc"
    printf 'history: the default grey\n'
} >/dev/tty1
say ready
[ -n "$run" ] || exec sleep 100000

mkdir -p /run/work
cd /run/work
(
    while read -r command <&3; do
        [ "$command" = term ] && kill -TERM $(pidof "$run")
    done
) &
listener=$!
say started
# A session of its own with tty1 as its controlling terminal, as a login
# shell gives it. In the foreground: this shell has no job control, and
# what it starts in the background begins with SIGINT ignored, so Ctrl-C
# could never reach it.
env -i TERM=linux HOME=/run/work PATH=/bin setsid -c "/bin/$run" </dev/tty1 >"$out" 2>/dev/tty1
status=$?
kill "$listener"
say "exit $status"
say "final $(hex /dev/vcs1)"
if [ -f 'zk-req.REQ!' ]; then
    say "file $(hex 'zk-req.REQ!')"
else
    say nofile
fi
[ "$out" = /dev/tty1 ] || say "stdout $(hex "$out")"

# Every colour of the console's table as four full blocks, on the row
# before the last: what the screen shows there is the table as it is now.
{
    printf '%s[24;1H' "$esc"
    for c in 0 1 2 3 4 5 6 7; do printf '%s[0;3%sm\342\226\210\342\226\210\342\226\210\342\226\210' "$esc" "$c"; done
    for c in 0 1 2 3 4 5 6 7; do printf '%s[1;3%sm\342\226\210\342\226\210\342\226\210\342\226\210' "$esc" "$c"; done
    printf '%s[0m' "$esc"
} >/dev/tty1
say shown
exec sleep 100000
