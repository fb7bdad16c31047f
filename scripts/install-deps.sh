#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Only packages that are missing are installed; run as root or through sudo.
# Every package is named with its reason in docs/architecture.md.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache
  # book container compression, ZIP members, pictures
  libbz2-dev zlib1g-dev libpng-dev libgif-dev libjpeg62-turbo-dev
  # windows, canvas, fonts, clipboard, D-Bus
  qt6-base-dev libx11-dev libxcb1-dev libxtst-dev
  # RAR members
  libarchive-dev
  # oracles of the RAR, CHM and LZX tests (bsdtar, enum_chmLib, extract_chmLib, libmspack)
  libarchive-tools libchm-bin libmspack-dev
  # speech and MP3
  libespeak-ng-dev espeak-ng-data libmp3lame-dev
  # speaking aloud on the sound server, resampling speech for WAV files
  libpulse-dev libsamplerate0-dev
  # oracles of the speech tests (espeak-ng command, soxi, ffprobe, a private
  # PulseAudio on a null sink with parec)
  espeak-ng sox ffmpeg pulseaudio pulseaudio-utils
  # oracles of the audio export tests: MP3 decoded back, the lame command as
  # the encoder baseline of the export benchmark
  mpg123 lame
  # fonts metric-compatible with the default faces
  fonts-liberation2 fonts-dejavu-core
  # window tests
  xvfb xauth x11-utils
  # a notification-area host under Xvfb for the tray test
  trayer
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz targets
  clang-14 libclang-rt-14-dev
  # generators of data/ and fixtures of tests
  unicode-data zip unzip netpbm
  # cjpeg: the skin picture of the end-to-end skin test, made at test time
  libjpeg-turbo-progs
  # oracles of the ARJ and LZH reader tests
  arj lhasa
  # oracle of the print engine's drawing test (pdftotext reads a drawn PDF page)
  poppler-utils
  # office documents (.doc, .docx, .odt) convert to RTF through LibreOffice;
  # the conversion tests skip without it
  libreoffice-writer-nogui
  # the "E-Book" export makes an ePub through pandoc (or calibre's
  # ebook-convert) when one is installed; pandoc is also the export test's oracle
  pandoc
  # oracles of the export tests: HTML parsed as browsers do, Word documents read
  python3-html5lib antiword
  # oracle of the library's HTML index page (xmllint --html reads its cells)
  libxml2-utils
  # oracle of the library's delete test: gio list trash:// (its trash
  # backend runs in a private D-Bus session) shows the trashed book
  libglib2.0-bin gvfs dbus-daemon
  # word lists and translated manual pages that tools/gen_languages builds
  # the further language modules from (its rebuild test skips without them)
  hunspell-tools hunspell hunspell-cs hunspell-pl hunspell-el
  manpages-cs manpages-pl manpages-el manpages-ja manpages-zh
  hunspell-hu hunspell-uk manpages-hu manpages-uk
  hunspell-it hunspell-nl manpages-it manpages-nl
  hunspell-sk hunspell-sl hunspell-hr hunspell-ro manpages-ro
  hunspell-bg hunspell-sr manpages-sr manpages-mk hunspell-tr manpages-tr
  hunspell-lt hunspell-lv myspell-et hunspell-he hunspell-ar hunspell-ko
  hunspell-pt-br manpages-pt-br hunspell-da manpages-da hunspell-no manpages-nb
  hunspell-sv manpages-sv manpages-fi
  # their translated program messages where no manual pages are translated
  # (the catalogs of iso-codes, GLib and Linux-PAM)
  iso-codes libglib2.0-data libpam-runtime
  # the HTML entity sets the markup tables' generator reads (its test
  # compares them with the committed tables)
  sgml-data
  # sources of the detection samples of tests/fixtures/languages
  fortunes-cs fortunes-pl fortunes-zh debian-reference-ja debian-reference-zh-tw
  # the baseline reader of bench_time_to_text: the same books opened there
  # in turns with ours (time to the text, resident memory)
  fbreader
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
