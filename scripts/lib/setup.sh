# Shared by the scripts: installs the Debian packages they need when they are missing.

# The packages every native build and test run needs.
BUILD_PACKAGES=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev
    libcli11-dev zlib1g-dev libgeographiclib-dev libspng-dev nlohmann-json3-dev libcpp-httplib-dev
    libboost-dev libqrencode-dev libssl-dev
    gmt gmt-gshhg-low gmt-gshhg-high librapidxml-dev)

# The native build's Debian package and its tests (cmake/package-deb.cmake, tests/package): manual
# pages, dependencies from the binaries, lintian, and curl to ask the installed cockpit.
PACKAGE_PACKAGES=(help2man dpkg-dev lintian curl)

# The web cockpit's browser test (tests/e2e): Debian's Chromium, driven by playwright-core from npm.
# Debian's npm only where no npm is installed: a Node.js that bundles its own npm (as NodeSource's
# nodejs package does) conflicts with it.
BROWSER_PACKAGES=(chromium nodejs)
command -v npm >/dev/null 2>&1 || BROWSER_PACKAGES+=(npm)

# Only to regenerate the bench's assets and its own map files (assets/generate.py,
# bench/data/make-map-files.sh): the misc-fixed fonts, GSHHG through gmt, Python.
ASSET_PACKAGES=(xfonts-base gmt gmt-gshhg-low python3)

# A real FlightGear for the live link's test, run with no display: Xvfb and a private session bus
# (about 1.8 GB to download, 2.9 GB installed).
FLIGHTGEAR_PACKAGES=(flightgear xvfb xauth dbus)

# The fuzzing build: clang with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# The packages of the Windows builds, 32-bit and 64-bit: the mingw-w64 cross compilers and their zlib
# (for vemi-data.exe), Wine with its 32-bit and 64-bit loaders (wine32 is a package of the i386
# architecture) and GoogleTest's sources, from which the Windows tests are built.
WIN32_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine32:i386 wine64 googletest)

# ensure_packages PACKAGE...: checks them all at once and installs the missing ones with apt-get
# when running as root (adding the i386 architecture first when a package needs it); otherwise
# prints the one command to run and stops.
ensure_packages() {
    local missing=() package needs_i386=0
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
            [[ $package == *:i386 ]] && needs_i386=1
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local add_architecture=0
    if [ $needs_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        add_architecture=1
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        if [ $add_architecture -eq 1 ]; then
            echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        else
            echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        fi
        exit 1
    fi
    if [ $add_architecture -eq 1 ]; then
        echo "Adding the i386 architecture (for wine32)" >&2
        dpkg --add-architecture i386
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
