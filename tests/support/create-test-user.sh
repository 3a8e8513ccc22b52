#!/bin/sh
# Makes the system user that the OpenSSH test server lets in, and the folder sshd needs. Run as root; idempotent.
set -eu

user=orviktest
password=orvik-test-pw

if ! id "$user" >/dev/null 2>&1; then
    useradd -m -s /bin/sh "$user"
fi
echo "$user:$password" | chpasswd
mkdir -p /run/sshd
chmod 755 /run/sshd
