#!/usr/bin/env bash
# Makes the two Debian packages from the build and checks them with lintian: any error or warning
# fails (the packages carry overrides for what does not apply to them). Then looks inside: the
# programs are stripped, each program has its manual page, the simulated gauge and the sample are
# in their own package.
set -euo pipefail
build_dir="$1"
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The version as the build has it (from CMakeLists.txt's one source).
version=$(sed -n 's/^#define TARVIK_VERSION "\(.*\)"$/\1/p' "$build_dir/generated/version/tarvik_version.h")
cpack --config "$build_dir/CPackConfig.cmake" -B "$out" >/dev/null
updater="$out/tarvik-updater_${version}-1_amd64.deb"
simulator="$out/tarvik-gauge-sim_${version}-1_amd64.deb"
if ! report=$(lintian --fail-on error,warning --pedantic --info "$updater" "$simulator" 2>&1); then
  echo "$report"
  echo "lintian failed"
  exit 1
fi

contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
updater_files=$(contents "$updater")
simulator_files=$(contents "$simulator")
for file in /usr/bin/tarvik-updater /usr/bin/tarvik-updater-cli /usr/bin/tarvik-pkg /usr/bin/tarvik-station \
            /usr/share/man/man1/tarvik-station.1.gz /usr/share/applications/tarvik-station.desktop \
            /usr/share/man/man1/tarvik-updater.1.gz /usr/share/man/man1/tarvik-updater-cli.1.gz \
            /usr/share/man/man1/tarvik-pkg.1.gz /usr/lib/udev/rules.d/60-tarvik-updater.rules \
            /usr/share/doc/tarvik-updater/copyright /usr/share/doc/tarvik-updater/changelog.Debian.gz \
            /usr/share/tarvik-updater/records-migrate-2.sql /usr/share/tarvik-updater/records-migrate-3.sql \
            /usr/share/tarvik-updater/records-migrate-4.sql /usr/share/tarvik/schema/runner-events.schema.json \
            /usr/share/tarvik/schema/causes.schema.json /usr/share/tarvik/schema/pkg.schema.json \
            /usr/share/tarvik/schema/records.schema.json /usr/share/tarvik/schema/ports.schema.json \
            /usr/share/bash-completion/completions/tarvik-updater-cli /usr/share/bash-completion/completions/tarvik-pkg \
            /usr/share/zsh/vendor-completions/_tarvik-updater-cli /usr/share/zsh/vendor-completions/_tarvik-pkg; do
  grep -qx "$file" <<<"$updater_files" || { echo "tarvik-updater lacks $file"; exit 1; }
done
# No policy comes with the package: a trusted-keys folder, even empty, would refuse every package.
if grep -q '^/etc/tarvik/trusted-keys' <<<"$updater_files"; then
  echo "tarvik-updater ships /etc/tarvik/trusted-keys/"
  exit 1
fi
# Every manual page has the sections a reader looks for, OPTIONS made from the program's --help.
for program in tarvik-updater tarvik-updater-cli tarvik-pkg tarvik-gauge-sim tarvik-station; do
  page="$build_dir/packaging/$program.1.built"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES "SEE ALSO"; do
    grep -q "^\.SH \"\?$section\"\?\$" "$page" || { echo "$program's manual page lacks $section"; exit 1; }
  done
done
grep -q -- '--list-ports' "$build_dir/packaging/tarvik-updater-cli.1.built" || { echo "the runner's page lacks --list-ports"; exit 1; }
bash -n "$(dirname "$0")/../packaging/completion/tarvik-updater-cli.bash"
for file in /usr/bin/tarvik-gauge-sim /usr/share/man/man1/tarvik-gauge-sim.1.gz \
            /usr/share/tarvik-gauge-sim/Qn7-Sample-Update.zip /usr/share/bash-completion/completions/tarvik-gauge-sim; do
  grep -qx "$file" <<<"$simulator_files" || { echo "tarvik-gauge-sim lacks $file"; exit 1; }
  ! grep -qx "$file" <<<"$updater_files" || { echo "tarvik-updater holds $file"; exit 1; }
done
dpkg-deb -f "$updater" Maintainer | grep -vq localhost
echo "both packages are lintian-clean"
