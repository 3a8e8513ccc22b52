#!/bin/sh
# Makes the system user that the OpenSSH test server (sshd_listener.py) lets in, and the folder sshd needs. Run as
# root; idempotent, and it also tightens a user made by an older version of this script.
#
# The user must not become a way into the machine that runs the tests:
# - no login shell: the test sshd serves it SFTP only, inside sshd (internal-sftp), which needs no shell;
# - the machine's own sshd refuses it, through a drop-in that the test sshd's self-contained config never reads;
# - its password is random, made anew on every run and kept in a file only root can read. The test sshd needs
#   the password (the app logs in with one), so the account is not locked: a locked account refuses passwords.
# Test servers hold a shared lock on the password while they run; when one is running, from a run started
# elsewhere, its password is kept rather than pulled from under it.
set -eu

user=orviktest
# Read by sshd_listener.py.
state=/var/lib/orvik-test
drop_in=/etc/ssh/sshd_config.d/orvik-test-user.conf
nologin=/usr/sbin/nologin

# Done before the user is made or given a password, so the system sshd never takes it.
keep_out_of_system_sshd() {
    rule="# The test user of Orvik Files' tests is for their own sshd on 127.0.0.1, never for this one.
DenyUsers $user"
    if [ -f "$drop_in" ] && [ "$(cat "$drop_in")" = "$rule" ]; then
        return 0
    fi
    mkdir -p "$(dirname "$drop_in")"
    printf '%s\n' "$rule" >"$drop_in"
    chmod 644 "$drop_in"
    reload_system_sshd
}

# A system sshd_config without the Include line of Debian's ignores the drop-in.
check_system_sshd() {
    [ -x /usr/sbin/sshd ] && [ -f /etc/ssh/sshd_config ] || return 0
    if ! /usr/sbin/sshd -T 2>/dev/null | grep -qx "denyusers $user"; then
        echo "warning: /etc/ssh/sshd_config does not read $drop_in; add 'DenyUsers $user' to it" >&2
    fi
}

# A running sshd reads its config at start only; one started per connection (socket activation) needs nothing.
reload_system_sshd() {
    [ -x /usr/sbin/sshd ] && [ -f /etc/ssh/sshd_config ] || return 0
    if ! /usr/sbin/sshd -t 2>/dev/null; then
        echo "warning: /usr/sbin/sshd -t fails; not reloading the system sshd" >&2
        return 0
    fi
    if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet ssh.service 2>/dev/null; then
        systemctl reload ssh.service
        return 0
    fi
    pid=$(cat /run/sshd.pid 2>/dev/null || true)
    if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = sshd ]; then
        kill -HUP "$pid"  # sshd's own way to reload
    fi
}

make_user() {
    if ! id "$user" >/dev/null 2>&1; then
        useradd -m -s "$nologin" "$user"
    elif [ "$(getent passwd "$user" | cut -d: -f7)" != "$nologin" ]; then
        usermod -s "$nologin" "$user"
    fi
}

change_password() {
    password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
    printf '%s\n' "$password" >"$state/password.new"
    echo "$user:$password" | chpasswd
    mv -f "$state/password.new" "$state/password"
}

# Under the exclusive lock, so that no test server reads the file while it and the account disagree.
renew_password() {
    umask 077
    mkdir -p "$state"
    chmod 700 "$state"
    exec 9>>"$state/lock"
    if flock -x -n 9; then
        change_password
    elif [ ! -s "$state/password" ]; then
        flock -x 9
        change_password
    else
        echo "test servers are running: the test user keeps their password" >&2
    fi
    exec 9>&-
}

mkdir -p /run/sshd
chmod 755 /run/sshd
keep_out_of_system_sshd
check_system_sshd
make_user
renew_password
