#!/bin/sh
# Installs the Debian packages the project needs to build, test and run.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES="cmake g++ clang make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libncurses-dev libasound2-dev alsa-utils tmux strace sox util-linux file dpkg-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get -o DPkg::Lock::Timeout=300 update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends $missing
fi
