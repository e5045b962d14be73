#!/usr/bin/env bash
# Opens one terminal on its own virtual display, as a new user would meet it, and runs both
# programs in it: a whole run of each, Ctrl-C in the middle of each, a Ctrl-C in reqform's first
# fade, then pages back through the scrollback. Screenshots and notes go to $OUT (/tmp/try/NAME).
# NOANSWERS=1 leaves out terminal-answers (its colour sets stick in st, urxvt and screen's outer
# terminal, which would spoil the look of the user's screen); FOCUS=1 gives the window the focus.
# Usage: try.sh NAME DISPLAY_NUMBER   (NAME: xterm sakura kitty alacritty urxvt st konsole crt
#        tmux screen ssh mosh)   SSH_PORT / SSH_KEY for ssh and mosh (see sshd.sh)
set -u
name=$1; dnum=$2
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${BIN:-$here/../../build}" && pwd)
out=${OUT:-/tmp/try/$name}
rm -rf "$out"; mkdir -p "$out/home"
export DISPLAY=:$dnum
Xvfb ":$dnum" -screen 0 1400x900x24 -nolisten tcp -br >"$out/xvfb.log" 2>&1 & xvfb=$!
sleep 1.5

# The user's shell: a coloured prompt, 40 numbered coloured lines of history, a steady bar cursor.
cat >"$out/rc" <<RC
PS1='\[\e[32m\]user@box\[\e[0m\]:\[\e[34m\]~\[\e[0m\]\\$ '
PROMPT_COMMAND='date +%s.%N >$out/prompt'
HISTFILE=$out/bash_history
cd $out/home
PATH=$bin/infoview:$bin/reqform:\$PATH
${NOANSWERS:+: }/work/shared/tools/terminal-answers >$out/answers.txt 2>&1
for i in \$(seq 1 40); do printf '\e[3%dmhistory line %02d\e[0m plain text\n' \$((i%7+1)) \$i; done
printf '\e[6 q'
RC
shell="bash --noprofile --rcfile $out/rc -i"
ssh_cmd="ssh -t -p ${SSH_PORT:-22917} -i ${SSH_KEY:-/tmp/try/sshd/key} -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR localhost"
xt="xterm -geometry 80x24 -fa DejaVuSansMono -fs 12"
up="shift+Prior"; down="shift+Next"
case $name in
  xterm)     $xt -e $shell & ;;
  sakura)    sakura -e "$shell" & up="shift+Page_Up"; down="shift+Page_Down" ;;
  kitty)     LIBGL_ALWAYS_SOFTWARE=1 kitty -o initial_window_width=80c -o initial_window_height=24c $shell &
             up=wheel ;;
  alacritty) LIBGL_ALWAYS_SOFTWARE=1 alacritty -e $shell & up=wheel ;;
  urxvt)     urxvt -fn 'xft:DejaVu Sans Mono:size=12' -e $shell & ;;
  st)        st -f 'DejaVu Sans Mono:size=12' -e $shell & ;;
  konsole)   konsole --separate -e $shell & ;;
  crt)       LIBGL_ALWAYS_SOFTWARE=1 cool-retro-term -e $shell & ;;
  tmux)      $xt -e tmux -L try$dnum -f /dev/null new-session -s s $shell & ;;
  screen)    $xt -e screen -S try$dnum $shell & ;;
  ssh)       $xt -e $ssh_cmd $shell & ;;
  mosh)      $xt -e mosh --ssh="${ssh_cmd% localhost}" localhost -- $shell & ;;
esac
term=$!
echo "$term" >"$out/term.pid"

shot() { import -window root "$out/$1.png" 2>/dev/null; }
key()  { xdotool key --delay 40 "$@"; }
say()  { xdotool type --delay 40 "$1"; }
line() { say "$1"; key Return; }
mark() { before=$(cat "$out/prompt" 2>/dev/null); }  # the last prompt before a program starts
prompt_wait() {  # until the shell prints its next prompt after the mark (at most $1 s)
  for _ in $(seq 1 $(( $1 * 5 ))); do
    [ "$(cat "$out/prompt" 2>/dev/null)" != "$before" ] && return 0; sleep 0.2
  done; echo "no prompt after $1 s" >>"$out/notes"; return 1
}
keys_ok() { line 'sleep 20'; sleep 1; key ctrl+c; sleep 0.5; line "echo keys-ok-$1"; sleep 0.7; }

for _ in $(seq 1 100); do [ -s "$out/prompt" ] && break; sleep 0.3; done
sleep 1
xdotool mousemove 5 5
[ -n "${FOCUS:-}" ] && xdotool search --onlyvisible --name . windowfocus
# cool-retro-term opens at 70x23 away from the corner; 1160x830 pixels is 80x25 at its default font
[ "$name" = crt ] && { w=$(xdotool search --onlyvisible --class cool-retro-term | head -1)
  xdotool windowmove "$w" 0 0 windowsize "$w" 1160 830; sleep 2; xdotool mousemove 300 300; }
xdotool search --onlyvisible --name . getwindowgeometry %@ >"$out/geometry" 2>&1
shot 00_before

# A whole reqform run; a burst of screenshots over the first fade.
mark; key r e q f o r m Return
for i in 0 1 2 3 4 5 6 7; do shot "01_fade_$i"; done
sleep 3; shot 02_form
for a in 'Zed Nova' 'Ilsa Marrow' 'ilsa@quux.example' 'The Fennel Pit' '555-0142' \
         'open nightly' 'two nodes, ansi welcome' 'run by the marrow crew'; do line "$a"; sleep 0.3; done
line x; key Return; line x; key Return; sleep 0.3; shot 03_filled; key Return
sleep 1; shot 04_fade_white; sleep 4; shot 05_thanks
prompt_wait 30; sleep 0.5; shot 06_after_reqform

# A whole infoview run.
mark; line infoview; sleep 3; shot 07_info_start; sleep 27; shot 08_info_mid
prompt_wait 90; sleep 0.5; shot 09_after_infoview

# Ctrl-C in a field of reqform, then whether the shell still takes keys.
line reqform; sleep 4; say ab; sleep 0.5; key ctrl+c; sleep 1; shot 10_req_ctrlc
keys_ok 1; shot 11_req_ctrlc_keys

# Ctrl-C in infoview.
line infoview; sleep 15; key ctrl+c; sleep 1; shot 12_info_ctrlc
keys_ok 2; shot 13_info_ctrlc_keys

# Ctrl-C in reqform's first fade (the user's own colours must come back).
key r e q f o r m Return; sleep 0.15; shot 14_fade_ctrlc_during; key ctrl+c; sleep 1; shot 15_fade_ctrlc_after
keys_ok 3; shot 16_final

# The scrollback, page by page from its top.
case $name in
  tmux)   tmux -L "try$dnum" capture-pane -p -J -S -2000 -E - -t s >"$out/scrollback.txt"
          tmux -L "try$dnum" display -p -t s '#{history_size} #{pane_width}x#{pane_height}' >>"$out/notes" ;;
  screen) screen -S "try$dnum" -X hardcopy -h "$out/scrollback.txt"; sleep 1 ;;
  *)      if [ "$up" = wheel ]; then  # a wheel step is 3 lines: 7 steps a page with some overlap
            xdotool click --repeat 60 --delay 20 4; sleep 0.5
            for i in 0 1 2 3 4 5 6 7; do shot "20_scroll_$i"; xdotool click --repeat 7 --delay 30 5; sleep 0.3; done
          else
            for _ in $(seq 1 12); do key $up; done; sleep 0.5
            for i in 0 1 2 3 4 5 6 7; do shot "20_scroll_$i"; key $down; sleep 0.3; done
          fi ;;
esac
echo done >>"$out/notes"
[ -n "${KEEP:-}" ] && exit 0
case $name in
  tmux)   tmux -L "try$dnum" kill-server ;;
  screen) screen -S "try$dnum" -X quit ;;
esac
kill "$term" 2>/dev/null; sleep 1; kill "$xvfb"
