#!/usr/bin/env bash
# What the Linux console tests boot, made from Debian's own packages:
#   vm_image.sh kernel CACHE_DIR
#       prints the path of a kernel unpacked (never installed) from the
#       package Debian's linux-image-amd64 stands for; the .deb is kept in
#       CACHE_DIR, so it is fetched once per build tree.
#   vm_image.sh initramfs OUT INIT PROGRAM...
#       writes a cpio archive with busybox, INIT as /init and each PROGRAM
#       in /bin, with the shared libraries ldd names for each.
# On failure the last line on standard error says why, for the test's skip.
set -euo pipefail

fail() {
    echo "$*" >&2
    exit 1
}

kernel() {
    local cache=$1
    mkdir -p "$cache"
    # Tests start side by side, and each wants the same kernel.
    exec 9>"$cache/lock"
    flock 9
    local found
    found=$(find "$cache/root/boot" -name 'vmlinuz-*' 2>/dev/null | sort | tail -n 1 || true)
    if [ -z "$found" ]; then
        local deb
        deb=$(find "$cache" -maxdepth 1 -name 'linux-image-*.deb' | sort | tail -n 1)
        if [ -z "$deb" ]; then
            command -v apt-get >/dev/null || fail "no apt-get to fetch a kernel with"
            local package
            package=$(apt-cache depends linux-image-amd64 2>/dev/null |
                awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')
            [ -n "$package" ] || fail "apt-cache names no kernel for linux-image-amd64 (apt-get update first?)"
            # apt-get download writes where it is started.
            if ! (cd "$cache" && apt-get download -qq "$package" >"$cache/download.log" 2>&1); then
                # Lists older than the archive name a version no longer there.
                [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1 || true
                (cd "$cache" && apt-get download -qq "$package" >"$cache/download.log" 2>&1) ||
                    fail "apt-get download $package failed: $(tail -n 1 "$cache/download.log")"
            fi
            deb=$(find "$cache" -maxdepth 1 -name 'linux-image-*.deb' | sort | tail -n 1)
            [ -n "$deb" ] || fail "apt-get download $package left no .deb"
        fi
        rm -rf "$cache/root.new"
        # Only the kernel itself is wanted, not the modules beside it.
        dpkg-deb --fsys-tarfile "$deb" | (mkdir -p "$cache/root.new" && cd "$cache/root.new" &&
            tar -x --wildcards './boot/vmlinuz-*') || fail "could not unpack $deb"
        mv "$cache/root.new" "$cache/root"
        found=$(find "$cache/root/boot" -name 'vmlinuz-*' | sort | tail -n 1)
        [ -n "$found" ] || fail "$deb holds no boot/vmlinuz"
    fi
    echo "$found"
}

# Copies a file to the same path under the tree, following links.
place() {
    local tree=$1 file=$2
    mkdir -p "$tree$(dirname "$file")"
    cp -L "$file" "$tree$file"
}

initramfs() {
    local out=$1 init=$2
    shift 2
    command -v cpio >/dev/null || fail "cpio is not installed"
    local busybox
    busybox=$(command -v busybox || true)
    [ -n "$busybox" ] || fail "no busybox (Debian's busybox-static or busybox) is installed"
    tree=$(mktemp -d "${out}.tree-XXXXXX")
    trap 'rm -rf "$tree"' EXIT
    mkdir -p "$tree"/{bin,dev,proc,sys,run,tmp}
    cp "$busybox" "$tree/bin/busybox"
    cp "$init" "$tree/init"
    chmod 755 "$tree/init"
    local program
    for program in "$busybox" "$@"; do
        [ "$program" = "$busybox" ] || cp "$program" "$tree/bin/"
        libraries "$program" | while read -r lib; do place "$tree" "$lib"; done
    done
    (cd "$tree" && find . | cpio -o -H newc --quiet) >"$out.new"
    mv "$out.new" "$out"
}

# The shared libraries a program loads, the dynamic loader among them;
# none for a static one (busybox-static's).
libraries() {
    ldd "$1" 2>/dev/null | awk '/=> \// { print $3 } /^\t\// { print $1 }' || true
}

case "${1:-}" in
kernel) kernel "$2" ;;
initramfs)
    shift
    initramfs "$@"
    ;;
*) fail "usage: vm_image.sh kernel CACHE_DIR | initramfs OUT INIT PROGRAM..." ;;
esac
