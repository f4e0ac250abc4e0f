#!/usr/bin/env bash
# Start-up with 10,000 hosts: process start to the first painted window and to the hosts shown,
# with the Secret Service running (a private D-Bus session with an unlocked gnome-keyring) and with
# no session bus at all. One line per job: median and minimum, and the runs. With
# VELKOR_STARTUP_BEFORE set to another build's bin/velkor, that build runs too, alternating run by
# run, and the line holds both sides and the ratio of the medians. VELKOR_STARTUP_RUNS sets the runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=$(pwd)/build/bin/startup_bench
[ -x "$bin" ] || { echo "startup: $bin is not built" >&2; exit 1; }
run=("$bin" --benchmark_format=json --benchmark_out=/dev/null)
VELKOR_STARTUP_JOB=startup-keychain bash tests/platform/with-secret-service.sh "${run[@]}" | grep '^startup-'
env -u DBUS_SESSION_BUS_ADDRESS VELKOR_STARTUP_JOB=startup-no-bus "${run[@]}" | grep '^startup-'
