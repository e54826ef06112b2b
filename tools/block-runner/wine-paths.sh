# Sourced by the check scripts: the Windows form of a path under wine, whose
# drive Z: is the Linux root in every new prefix.
windows_path() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}
