#!/bin/sh
# A user's session on a virtual screen: novodesk against its built-in
# simulator, driven by xdotool through Save Novo Data and Convert to SMF with
# the keyboard, as a person would (the menu, Enter on the default buttons, a
# typed file name). Writes a screenshot after every step and the two files
# into OUTDIR, and fails when a file is missing.
#
#   xvfb-run -a -s "-screen 0 1024x768x24" tests/dialogs/xdotool_session.sh BUILD_DIR OUTDIR
#
# Needs xdotool, openbox (for the focus of new windows) and ImageMagick's
# import for the screenshots (skipped when missing).
set -eu
BUILD=$(cd "$1" && pwd)
mkdir -p "$2"
OUT=$(cd "$2" && pwd)

export XDG_CONFIG_HOME="$OUT/config"
export NOVOX_SIM_STATE="$OUT/simulator.blk"
export NOVOX_TIME_SCALE=4
export QT_QPA_PLATFORM=xcb
conf="$XDG_CONFIG_HOME/Local AppWizard-Generated Applications"
mkdir -p "$conf"
printf '[MidiDevice]\nMidiInDevice=NovoX Simulator\nMidiOutDevice=NovoX Simulator\n' > "$conf/novodesk.conf"
rm -f "$OUT/backup.BLK" "$OUT/welcome.mid"

openbox >/dev/null 2>&1 &
WM=$!
"$BUILD/novodesk" >"$OUT/novodesk.log" 2>&1 &
APP=$!
trap 'kill $APP $WM 2>/dev/null || true' EXIT

shot() {
    if command -v import >/dev/null; then import -window root "$OUT/$1.png"; fi
}
LAST=""
focus() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    LAST=$1
    sleep 0.3
}
# Waits for a window with this title to be shown and gives it the keyboard.
window() {
    focus "$(xdotool search --sync --onlyvisible --name "$1" | head -n 1)"
}
# A plain dialog has no title: waits (up to 20 s) for a visible window of
# the program other than the one used last, and gives it the keyboard.
newest() {
    i=0
    while [ $i -lt 80 ]; do
        w=$(xdotool search --onlyvisible --pid "$APP" 2>/dev/null | tail -n 1 || true)
        if [ -n "$w" ] && [ "$w" != "$LAST" ]; then
            sleep 0.3
            focus "$w"
            return 0
        fi
        sleep 0.25
        i=$((i + 1))
    done
    echo "novodesk session: no new window after $LAST" >&2
    exit 1
}

window NOVODESK
sleep 1.5 # the splash
window NOVODESK
shot 01-main

# Save Novo Data: Convert menu, first item.
xdotool key alt+c
sleep 0.5
xdotool key Return
window "Save"                    # the file dialog
shot 02-save-file-dialog
xdotool type --delay 20 "$OUT/backup"
xdotool key Return
newest                           # "Ready for data transfer ..."
shot 03-ready-receive
xdotool key Return               # Start
sleep 8                          # the dump, three silent seconds, the progress window gone
newest                           # "The Novo bulk file has been created."
shot 04-bulk-saved
xdotool key Return
test -s "$OUT/backup.BLK"

# Convert to SMF: Convert menu, third item.
window NOVODESK
xdotool key alt+c
sleep 0.5
xdotool key Down Down Return
window "SONG SELECT"
shot 05-song-select
xdotool key Return               # "Convert..." on the first song
newest                           # the voice data header question
shot 06-voice-header
xdotool key Return               # OK: add the header
window "Save"
xdotool type --delay 20 "$OUT/welcome.mid"
xdotool key Return
newest
shot 07-ready-receive
xdotool key Return               # Start
sleep 5                          # the song's blocks, the progress window gone
newest                           # "The Standard MIDI File has been created."
shot 08-smf-created
xdotool key Return
test -s "$OUT/welcome.mid"
echo "novodesk session: $OUT/backup.BLK and $OUT/welcome.mid written"
