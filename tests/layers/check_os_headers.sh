#!/usr/bin/env bash
# Only the platform layer includes the operating system's headers: the
# threads, the format, decoding, encoding, the restore and the program
# faces build on any system that has a C++ compiler, once a platform layer
# for it exists.
set -euo pipefail
root=${1:?source directory}
os_headers='unistd\.h|fcntl\.h|dirent\.h|langinfo\.h|locale\.h|termios\.h|pthread\.h|sched\.h|sys/[a-z_]+\.h|csignal|signal\.h|poll\.h|pty\.h|spawn\.h|dlfcn\.h|windows\.h|win[a-z0-9]*\.h|[a-z]*api\.h|io\.h|direct\.h|share\.h|conio\.h|process\.h'
found=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($os_headers)>" \
          "$root"/threads/* "$root"/format/* "$root"/decode/* "$root"/encode/* "$root"/restore/* "$root"/dezarple/* "$root"/zarple/* || true)
if [ -n "$found" ]; then
    echo "OS headers outside platform/:"
    echo "$found"
    exit 1
fi
echo "no OS header outside platform/"
