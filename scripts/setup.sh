#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the peer tests need.
# Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # clang 19 for the sanitizers' test build and the libFuzzer targets (older clangs lack std::expected)
  clang-19 libclang-rt-19-dev
  # libraries
  libbotan-2-dev libargon2-dev libexpat1-dev libfmt-dev zlib1g-dev
  libicu-dev libcurl4-openssl-dev libasio-dev nlohmann-json3-dev
  # libglvnd's vendor interface, for the web process's EGL vendor without rendering
  libglvnd-core-dev libegl-dev
  # build-time data: the EFF long word list for passphrases
  diceware
  # password strength: the estimator's word lists and keyboard graphs, read at build time
  python3-zxcvbn
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # other KDBX programs used as test peers
  keepassxc python3-pykeepass libfile-keepass-perl
  # other oracles and servers the tests run: Node.js's URL parser, Python's tomllib, Apache
  # mod_dav over HTTPS with a test CA made by openssl, GLib's desktop-entry launcher (gio)
  nodejs python3 apache2 apache2-utils openssl curl libglib2.0-bin
  # sync: a second WebDAV server for the race tests, nginx's WebDAV module (it ignores If-Match
  # on MOVE)
  nginx-light
  # clipboard: the Wayland data-control client (wayland-client, wayland-server for the tests'
  # stand-in compositor, wayland-scanner) and the display servers and peer tools of its suites
  libwayland-dev
  libwayland-bin
  sway
  weston
  wl-clipboard
  xclip
  xvfb
  # front-end: emscripten for the page's WebAssembly build, the brotli tool and library for its
  # embedded files, the Hack fonts it serves (npm, which comes with nodejs, fetches its pinned
  # build-time packages), and Chromium for its browser tests
  emscripten
  brotli libbrotli-dev
  fonts-hack
  chromium
  # desktop shell: GTK 3, WebKitGTK 4.1 and layer shell; its display tests run Xvfb (and check it
  # takes clients through libxcb), a session bus and xdotool
  libgtk-3-dev
  libxcb1-dev
  libwebkit2gtk-4.1-dev
  libgtk-layer-shell-dev
  xvfb
  dbus
  dbus-x11
  xdotool
  # the shell benchmark watches the display's repaints (the X DAMAGE extension)
  python3-xlib
  # locking: polkit's pkcheck and pkaction for the system password prompt, and python3-dbusmock's
  # logind and polkit daemons for the screen-lock and prompt suites
  polkitd
  # sync supervision: the Secret Service client (libsecret) and, for its suites, gnome-keyring on a
  # private bus; the tray through libayatana-appindicator3; python3-dbusmock for the desktop's
  # notification and StatusNotifier services in tests
  libsecret-1-dev
  gnome-keyring
  # gcr's mock prompter, which answers gnome-keyring's prompts in the keyring suites
  libgcr-3-dev
  libayatana-appindicator3-dev
  python3-dbusmock
  # browser integration: the envelope on libsodium, registrable domains through libpsl, and the
  # KeePassXC-Browser extension's own scripts, read by the tests for its message shapes
  libsodium-dev
  libpsl-dev
  webext-keepassxc-browser
  # SSH agent: OpenSSH's client tools and sshd as the agent's peers in its suites
  openssh-client
  openssh-server
  # imports: 1Password export archives through libzip
  libzip-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
