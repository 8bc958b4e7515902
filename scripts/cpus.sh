# Sourced by the build and test scripts. usable_cpus prints the processors
# this process may use: its CPU affinity (nproc), or fewer when a CPU quota of
# its cgroup (or of one above it) allows less, as in a container or a CI
# runner, where nproc still counts the whole machine.
usable_cpus() {
  local cap dir q p
  cap="$(nproc)"
  # quota_cap QUOTA PERIOD: lowers cap to the processors that quota allows.
  quota_cap() {
    case "$1$2" in *[!0-9]*) return 0 ;; esac
    if [ "$1" -gt 0 ] && [ "$2" -gt 0 ] && [ $((($1 + $2 - 1) / $2)) -lt "$cap" ]; then
      cap=$((($1 + $2 - 1) / $2))
    fi
  }
  # cgroup v2: cpu.max ("QUOTA PERIOD", or "max PERIOD") along the process's path.
  dir="$(sed -n 's/^0:://p' /proc/self/cgroup 2>/dev/null | head -1)"
  while [ -f /sys/fs/cgroup/cgroup.controllers ]; do
    if read -r q p 2>/dev/null < "/sys/fs/cgroup${dir%/}/cpu.max"; then quota_cap "$q" "$p"; fi
    if [ -z "$dir" ] || [ "$dir" = / ]; then break; fi
    dir="${dir%/*}"
  done
  # cgroup v1: cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us, along the cpu controller's path.
  dir="$(awk -F: '$2 ~ /(^|,)cpu(,|$)/ { print $3; exit }' /proc/self/cgroup 2>/dev/null)"
  while [ -d /sys/fs/cgroup/cpu ]; do
    if read -r q 2>/dev/null < "/sys/fs/cgroup/cpu${dir%/}/cpu.cfs_quota_us" &&
      read -r p 2>/dev/null < "/sys/fs/cgroup/cpu${dir%/}/cpu.cfs_period_us"; then
      quota_cap "$q" "$p"
    fi
    if [ -z "$dir" ] || [ "$dir" = / ]; then break; fi
    dir="${dir%/*}"
  done
  echo "$cap"
}
