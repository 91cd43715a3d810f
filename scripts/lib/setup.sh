# Shared by the scripts: installs the Debian packages a step needs when they are missing.

# ensure_packages PACKAGE...: installs the missing ones with apt-get when running as root; otherwise
# prints the exact command to run and stops.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The packages every native build and test run needs.
BUILD_PACKAGES=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libgeographiclib-dev libspng-dev libcli11-dev nlohmann-json3-dev)

# Only to regenerate the bench's assets and its own map files (assets/generate.py,
# bench/data/make-map-files.sh): the misc-fixed fonts, GSHHG through gmt, Python.
ASSET_PACKAGES=(xfonts-base gmt gmt-gshhg-low python3)

# The fuzzing build: clang with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# The packages of the 32-bit Windows build: the mingw-w64 cross compiler, Wine with its 32-bit part
# (wine32 is an i386 package) and GoogleTest's sources, from which the Windows tests are built.
WIN32_PACKAGES=(g++-mingw-w64-i686 wine wine32 googletest)

# ensure_win32_packages: adds the i386 architecture when it is missing, then installs WIN32_PACKAGES.
ensure_win32_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "The 32-bit Windows build needs the i386 architecture for wine32. Add it with:" >&2
            echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
            exit 1
        fi
        echo "Adding the i386 architecture" >&2
        dpkg --add-architecture i386
        # ensure_packages updates the package lists before it installs wine32.
    fi
    ensure_packages "${WIN32_PACKAGES[@]}"
}
