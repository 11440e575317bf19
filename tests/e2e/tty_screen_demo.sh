#!/usr/bin/env bash
# The terminal display as a person sees it, under tmux: the screen demo's
# code page glyphs in their cells, the colours of a few attributes, the
# cursor, and the BIOS key word of each kind of key typed into the terminal.
# A line written to standard error (the same terminal) while the page is
# shown appears after the end instead of over the page; not in a sanitizer
# build, which leaves standard error alone for the sanitizer's reports.
# Three times: with the multiplexer's own terminal type, with the xterm type
# that many people set inside it, whose Home and End sequences differ (both
# with 256 colours), and with an xterm of 16 colours.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-tty-demo
export LC_ALL=C.UTF-8  # cells are counted in characters, not bytes

# A pane larger than the page: the page sits in its middle.
cols=90 rows=29
pane_size=(-x "$cols" -y "$rows")
left=$(((cols - 80) / 2)) top=$(((rows - 25) / 2))

# The page's cell (x, y) as the terminal shows it.
cell() {
    local line
    line="$(tm capture-pane -p -t "$pane" -S $(($2 + top)) -E $(($2 + top)))"
    printf '%s' "${line:$(($1 + left)):1}"
}

# The colours of cell (x, y): "fg bg" as SGR numbers, " blink" added when it
# blinks, from tmux's own record of what the program drew.
colours() {
    local line fg=39 bg=49 blink="" col=0 i=0 c params p
    local -a list
    line="$(tm capture-pane -p -e -t "$pane" -S $(($2 + top)) -E $(($2 + top)))"
    local want=$(($1 + left))
    while ((i < ${#line})); do
        c="${line:i:1}"
        if [ "$c" = $'\e' ] && [ "${line:i+1:1}" = "[" ]; then
            params="${line:i+2}"
            params="${params%%m*}"
            i=$((i + 3 + ${#params}))
            IFS=';' read -ra list <<<"${params:-0}"
            local j=0
            while ((j < ${#list[@]})); do
                p="${list[j]}"
                case "$p" in
                    0 | "") fg=39 bg=49 blink="" ;;
                    5) blink=" blink" ;;
                    25) blink="" ;;
                    3[0-79] | 9[0-7]) fg=$p ;;
                    4[0-79] | 10[0-7]) bg=$p ;;
                    38 | 48)
                        # A colour of the 256-colour palette: 38;5;N.
                        [ "$p" = 38 ] && fg="$p;${list[j + 1]};${list[j + 2]}"
                        [ "$p" = 48 ] && bg="$p;${list[j + 1]};${list[j + 2]}"
                        j=$((j + 2))
                        ;;
                esac
                j=$((j + 1))
            done
            continue
        fi
        if ((col == want)); then
            echo "$fg $bg$blink"
            return
        fi
        col=$((col + 1))
        i=$((i + 1))
    done
    echo "none"
}

check_page() {
    # Character code c sits at column 5 + 2 (c mod 16), row 2 + c / 16.
    local code glyph attr want have
    while read -r code glyph; do
        have="$(cell $((5 + 2 * (code % 16))) $((2 + code / 16)))"
        [ "$have" = "${glyph:- }" ] ||
            fail "character $(printf %02Xh "$code") shows '$have', not '${glyph:- }'"
    done <<'EOF'
0
1 ☺
3 ♥
16 ►
24 ↑
32
65 A
126 ~
127 ⌂
129 ü
132 ä
148 ö
155 ¢
176 ░
179 │
201 ╔
205 ═
219 █
220 ▄
223 ▀
225 ß
227 π
251 √
254 ■
255
EOF
    # Attribute a sits at column 40 + 2 (a mod 16), row 2 + a / 16 and shows
    # its own value in its own colours: with 16 colours, VGA order turned
    # into the terminal's; with 256, the nearest colours of the palette's
    # cube and grey ramp (black is 16).
    while read -r attr want16 want256; do
        have="$(colours $((40 + 2 * (attr % 16))) $((2 + attr / 16)))"
        want="$want16"
        [ "$colours" = 256 ] && want="$want256"
        want="${want//_/ }"
        [ "$have" = "$want" ] || fail "attribute $(printf %02Xh "$attr") shows '$have', not '$want'"
    done <<'EOF'
7 37_40 38;5;248_48;5;16
9 94_40 38;5;63_48;5;16
14 93_40 38;5;227_48;5;16
30 93_44 38;5;227_48;5;19
76 91_41 38;5;203_48;5;124
113 34_47 38;5;19_48;5;248
156 91_44_blink 38;5;203_48;5;19_blink
250 92_47_blink 38;5;83_48;5;248_blink
EOF
    # The hardware cursor: an underline after the key word on row 19.
    have="$(tm display -p -t "$pane" '#{cursor_flag} #{cursor_x} #{cursor_y}')"
    [ "$have" = "1 $((21 + left)) $((19 + top))" ] || fail "cursor (shown, x, y): $have"
}

# Keys and the key words they give. Each key is told by the running count
# of keys received, so that two equal words in a row still count.
n=0
press() {  # key word, then the send-keys arguments
    local want="$1"
    shift
    tm send-keys -t "$pane" "$@"
    n=$((n + 1))
    wait_for "keys received: $n" 5
    screen | grep -qF "Last key word: $want" ||
        fail "key '$*' gave $(screen | grep -o 'Last key word: [0-9A-F-]*'), want $want"
}
check_keys() {
    n=0
    press 1E61 a
    press 1E41 A
    press 2C5A -l Z
    press 0231 1
    press 0B29 -l ')'
    press 3920 Space
    press 1C0D Enter
    press 0E08 BSpace
    press 0F09 Tab
    press 011B Escape
    press 4800 Up
    press 5000 Down
    press 4B00 Left
    press 4D00 Right
    press 4700 Home
    press 4F00 End
    press 5300 DC
    press 4900 PPage
    press 3B00 F1
    press 3C00 F2
    press 4400 F10
    press 2600 M-l
    press 1900 M-p
    press 7800 M-1
    press 0081 -l ü
    press 0084 -l ä
    press 00E1 -l ß
    press 1F13 C-s
    # The words before the last one, newest first.
    screen | grep -qF "Before: 00E1 0084 0081 7800 1900 2600 4400 3C00" ||
        fail "earlier key words: $(screen | grep -F 'Before:')"
    if [ -z "$sanitizer" ]; then
        press 1265 e
        e_key=$n
        if screen | grep -qF "wrote this line"; then fail "standard error over the page"; fi
    fi
}

for term in tmux-256color xterm-256color xterm-16color; do
    colours=256
    [ "$term" = xterm-16color ] && colours=16
    pane="demo-$term" fail_where="demo-$term"
    start_pane "$pane" "$work" "env TERM=$term '$build/serpent-probe' screen-demo"
    wait_for "Last key word: ----"
    check_page
    check_keys

    # Two Esc in a row end the demo, and the terminal is the shell's again.
    # (Sent at once, the second would be read as Alt with the first.)
    press 011B Escape
    tm send-keys -t "$pane" Escape
    st="$(pane_status "$pane" 5)"
    [ "$st" = "status 0" ] || fail "exit: $st"
    [ "$(flags)" = "0 1 0" ] || fail "after the end (alternate screen, cursor, keypad mode): $(flags)"
    # The shell's screen, empty before, now holds that line and nothing else.
    have="$(screen | grep -v '^ *$' || true)"
    if [ -z "$sanitizer" ]; then
        [ "$have" = "screen-demo: key $e_key wrote this line" ] || fail "after the end: '$have'"
    else
        [ -z "$have" ] || fail "after the end: '$have'"
    fi
done
echo "tty screen demo: all checks passed"
