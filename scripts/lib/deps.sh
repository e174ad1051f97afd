# Installs the Debian packages the build needs, once: packages already present are
# skipped, apt-get runs only when something is missing, and its lists are read once a run.
# Usage: kavarin_ensure_packages <package>...

KAVARIN_BUILD_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-websockets-dev
  qt6-multimedia-dev qt6-speech-dev qt6-webengine-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libqrencode-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
)

# What the program needs when it runs: Chinese glyphs, Qt's own Chinese texts, the media
# plugin (FFmpeg, inside libqt6multimedia6), the local voice (espeak-ng's Mandarin voice,
# run as its own process), and the X11 platform plugin's libraries for a desktop session.
KAVARIN_RUNTIME_PACKAGES=(
  fonts-noto-cjk
  fonts-noto-color-emoji
  qt6-translations-l10n
  libqt6multimedia6
  espeak-ng
  qt6-qpa-plugins
)

# What the tests and benchmarks need beyond the build: an X server for what only a real
# window shows (the first frame under X, the desktop session), a small window manager (the
# frame and the work area), the tool that drives it with real input, and the QR decoder that
# reads the program's QR codes back; the library the shared real KataGo needs.
KAVARIN_TEST_PACKAGES=(
  xvfb xauth openbox xdotool
  libzbar-dev
  libzip4
)

# What scripts/test needs for the Windows host tests (tests/windows): the mingw-w64 cross
# compiler with the posix thread model (std::thread) and its resource compiler, and 64-bit
# wine to run the result. scripts/run does not need them.
KAVARIN_WINDOWS_TEST_PACKAGES=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
)

kavarin_ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  # One package list per run: scripts/test asks twice (the build, then the Windows tools).
  if [ -z "${kavarin_apt_updated:-}" ]; then
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update -q </dev/null
    kavarin_apt_updated=1
  fi
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}" </dev/null
}
