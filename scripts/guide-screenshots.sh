#!/usr/bin/env bash
# Takes the pictures of the guides from the real program: the built veltrana runs
# on its simulated IC-7300 (--demo --connect) under Xvfb with openbox, every window
# is shown and each is captured into docs/guides/images/ (small indexed PNGs).
# Run it again after a change to a window so the guides show what the user sees.
#   bash scripts/guide-screenshots.sh [build dir]
# Needs xvfb-run, openbox, xdotool, ImageMagick (import, convert) and sqlite3.
# SHOTS_THEME=Dark|MediumDark|Colorful|Light takes them in that theme, SHOTS_OUT
# into another folder (then in full colour), SHOTS_INFO_TXT with that info.txt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
program="$build/src/veltrana"
out="${SHOTS_OUT:-$root/docs/guides/images}"

if [ -z "${GUIDE_SHOTS_INNER:-}" ]; then
    for tool in xvfb-run openbox xdotool import convert sqlite3; do
        command -v "$tool" >/dev/null || { echo "guide-screenshots: $tool is needed" >&2; exit 1; }
    done
    [ -x "$program" ] || { echo "guide-screenshots: build $program first" >&2; exit 1; }
    GUIDE_SHOTS_INNER=1 exec env SHOTS_OUT="$out" xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "${BASH_SOURCE[0]}" "$build"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "guide-screenshots: failed at line $LINENO" >&2; tail -n 20 "$work/program.log" >&2' ERR

openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# A fresh data folder with every operating window shown, a bridge and the rigctld
# endpoint set, and a few EiBi stations near the tuned frequency.
sqlite3 "$work/memories.db" <<SQL
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE eibi (id INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER NOT NULL,
  station TEXT NOT NULL, time TEXT NOT NULL, language TEXT NOT NULL, target TEXT NOT NULL);
CREATE INDEX idx_eibi_freq ON eibi(frequency);
INSERT INTO settings VALUES ('show_keyer_window', '1'),
  ('scope_show_window', '1'), ('show_clock_window', '1'),
  ('proxy_port_name', 'pty:/tmp/veltrana-guide-cat'), ('rigctld_enabled', '1'), ('rigctld_port', '45329'),
  ('frequency', '9420000'), ('frequency_a', '9420000'), ('mode', 'AM'), ('mode_a', 'AM'),
  ('selected_theme', '${SHOTS_THEME:-Dark}');
INSERT INTO eibi (frequency, station, time, language, target) VALUES
  (9420000, 'Voice of Greece', '0000-2400', 'GR', 'Eu'),
  (9421000, 'Radio Exemple', '0800-1800', 'F', 'WAf'),
  (9635000, 'Radio Mali', '0800-1800', 'F', 'WAf');
SQL

if [ -n "${SHOTS_INFO_TXT:-}" ]; then cp "$SHOTS_INFO_TXT" "$work/info.txt"; fi
export HOME="$work" VELTRANA_CACHE_DIR="$work/cache" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
(cd "$work" && exec "$program" --demo --connect) >"$work/program.log" 2>&1 &
pids+=($!)

# A window by an ASCII part of its title (xdotool's pattern does not match accents).
window_of() {
    local id
    for _ in $(seq 100); do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# Waits until the radio answered: the readout is drawn from its state.
window_of 'Double VFO' >/dev/null || {
    echo "guide-screenshots: the program did not open its windows" >&2
    cat "$work/program.log" >&2
    exit 1
}
sleep 4

mkdir -p "$out"
# Indexed colours keep a window's picture at a few tens of kilobytes.
shrink() {
    if [ -n "${SHOTS_THEME:-}" ]; then cp "$1" "$3"; else convert "$1" -resize "${2}>" -colors 96 -strip "PNG8:$3"; fi
}
shot() {  # title part, file name, largest width
    local id
    id="$(window_of "$1")" || { echo "guide-screenshots: no window '$1'" >&2; exit 1; }
    # On top first: the picture is what the screen shows there.
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    sleep 0.5
    import -window "$id" "$work/shot.png"
    shrink "$work/shot.png" "$3" "$out/$2"
    echo "guide-screenshots: $2"
}

# The menu from the main bar's toggle, and the scope's stream switched on.
# A click while the window manager still settles the focus can be lost: again then.
menu_shown() {
    for _ in $(seq 25); do
        xdotool search --onlyvisible --name 'Menu Principal' >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}
for _ in 1 2 3; do
    xdotool mousemove 70 38 click 1
    menu_shown && break
done
xdotool mousemove --window "$(window_of 'Analyseur de Spectre')" 520 18 click 1
sleep 4
menu="$(window_of 'Menu Principal')"
# The menu's check boxes, in its own coordinates (one row is 23 px at the default font).
# The menu raised first: a window just opened may lie over it.
tick() {
    xdotool windowactivate --sync "$menu" 2>/dev/null || true
    sleep 0.3
    xdotool mousemove --window "$menu" 20 "$1" click 1
    sleep 2.5
}

import -window root "$work/desktop.png"
shrink "$work/desktop.png" 1100 "$out/bureau.png"
echo "guide-screenshots: bureau.png"
shot 'Double VFO' vfo.png 600
shot 'trologie' reception.png 400
shot 'Bandes, M' bandes.png 400
shot 'Analyseur de Spectre' spectre.png 700
shot "Lanceur d'Appel" lanceur.png 750
shot 'Menu Principal' menu.png 300
shot 'Horloge Station' horloge.png 300

declare -A rows=([Config]=53 [Memories]=76 [Gains]=99 [Csv]=122 [Wiki]=145)
tick "${rows[Config]}"
shot 'de Communication' communication.png 450
tick "${rows[Config]}"
tick "${rows[Memories]}"
shot 'Gestionnaire des M' memoires.png 700
tick "${rows[Memories]}"
tick "${rows[Gains]}"
shot 'Gains & Niveaux' gains.png 400
tick "${rows[Gains]}"
tick "${rows[Csv]}"
shot 'Exportateur CSV' csv.png 450
tick "${rows[Csv]}"
tick "${rows[Wiki]}"
shot 'Mini-Wiki' wiki.png 600
tick "${rows[Wiki]}"

du -ch "$out"/*.png | tail -n 1
