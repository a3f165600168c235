# Shared by scripts/setup and scripts/test.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
	if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages of scripts/packages that are not installed yet.
install_packages() {
	local missing=()
	local pkg
	while read -r pkg; do
		case "$pkg" in ''|'#'*) continue ;; esac
		dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
	done < "$top/scripts/packages"
	if [ ${#missing[@]} -gt 0 ]; then
		echo "Installing: ${missing[*]}"
		as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
		as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
	fi
}

# configure_and_build BUILD_DIR [cmake options...]
configure_and_build() {
	local dir=$1; shift
	if [ ! -f "$dir/build.ninja" ]; then
		cmake -S "$top" -B "$dir" -G Ninja "$@"
	else
		cmake "$dir" "$@" >/dev/null
	fi
	cmake --build "$dir" -j "$(nproc)"
}
