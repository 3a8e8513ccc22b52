#!/usr/bin/env bash
# Serves a sample tree over SFTP on 127.0.0.1 for trying the app by hand: text, Markdown and JSON files, a PNG,
# an SQLite database and an SQL script, a WAV tone, nested folders and a folder of 1500 files. Prints the host,
# port, user and password to enter in the app's settings, then runs until SIGTERM/SIGINT (Ctrl-C) or until its
# stdin closes (Ctrl-D); the tree is deleted when it stops.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-demo.XXXXXX")
tree=$work/sftp-demo
server_pid=
server_in=

stop() {
    trap - EXIT INT TERM
    set +e
    if [[ -n $server_in ]]; then
        exec {server_in}>&-  # end of input tells the server to stop
    elif [[ -n $server_pid ]]; then
        kill "$server_pid"  # still waiting for its control pipe to open
    fi
    [[ -z $server_pid ]] || wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 0' INT TERM

make_texts() {
    mkdir -p "$tree/documentos/notas/2024"
    printf 'Hola desde el servidor de prueba.\nSegunda línea con acentos: ñandú, camión.\n' >"$tree/LEEME.txt"
    printf '# Notas\n\n- Uno\n- Dos\n\n`código` y **negrita**.\n' >"$tree/documentos/notas.md"
    printf '{"nombre": "Orvik", "versión": 1, "etiquetas": ["sftp", "demo"]}\n' >"$tree/documentos/datos.json"
    printf 'Nota de enero.\n' >"$tree/documentos/notas/2024/enero.txt"
    mkdir -p "$tree/vacía"
}

make_picture() {
    mkdir -p "$tree/imágenes"
    convert -size 320x200 gradient:'#FECE00-#0B0F0D' -fill '#D7F5E3' -draw 'circle 160,100 160,40' \
        -depth 8 "PNG24:$tree/imágenes/degradado.png"
}

make_databases() {
    mkdir -p "$tree/datos"
    cat >"$tree/datos/tienda.sql" <<'SQL'
CREATE TABLE productos (id INTEGER PRIMARY KEY, nombre TEXT NOT NULL, precio REAL, foto BLOB);
CREATE TABLE ventas (id INTEGER PRIMARY KEY, producto INTEGER REFERENCES productos(id), cantidad INTEGER, fecha TEXT);
INSERT INTO productos (nombre, precio, foto) VALUES ('Café', 3.5, X'89504E47'), ('Té verde', 2.25, NULL), ('Pan', 1.1, NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
INSERT INTO ventas (producto, cantidad, fecha) SELECT 1 + i % 3, i % 7, date('2024-01-01', '+' || i || ' days') FROM n;
SQL
    sqlite3 "$tree/datos/tienda.sqlite" <"$tree/datos/tienda.sql"
}

make_sound() {
    mkdir -p "$tree/audio"
    sox -n -r 22050 -c 1 "$tree/audio/tono.wav" synth 3 sine 440 fade 0.1 3 0.5
}

make_many_files() {
    mkdir -p "$tree/muchos"
    for i in $(seq -w 1 1500); do
        printf 'archivo %s\n' "$i" >"$tree/muchos/archivo-$i.txt"
    done
}

start_server() {
    local word port password
    mkfifo "$work/control" "$work/replies"
    # The server makes a random password in its state folder, off any command line.
    /usr/bin/python3 "$here/sftp_test_server.py" --root "$tree" --user demo --state-dir "$work/state" \
        <"$work/control" >"$work/replies" &
    server_pid=$!
    exec {server_in}>"$work/control" {server_out}<"$work/replies"
    read -r word port <&"$server_out" || true
    [[ $word == PORT ]] || { echo "the SFTP server did not start" >&2; exit 1; }
    password=$(<"$work/state/password")
    printf 'host: 127.0.0.1\nport: %s\nuser: demo\npassword: %s\nfolder: %s\n' "$port" "$password" "$tree"
}

make_texts
make_picture
make_databases
make_sound
make_many_files
start_server
echo "Serving until Ctrl-C, SIGTERM or end of input." >&2
# A foreground read, not a background reader: bash runs the trap as soon as a signal interrupts it.
while IFS= read -r _; do :; done
