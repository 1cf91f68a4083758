# tools/wine.sh: how this project runs wine, sourced by every script that does (the CTest emulator
# cmake/wine-run, cmake/wine-prepare, tools/run-tests.sh, tools/soak.sh, tools/dialog-screenshot.sh,
# tools/vdfhost/vdfhost). Each prefix belongs to the caller, which names it; nothing here touches
# another one.
#
# wine starts helper processes (its server, services, a desktop) when a prefix is first used; they
# outlive the command and keep the Unix handles they inherit. Started from a command inside a
# pipeline they would hold its pipes open, and the pipeline would never see its end. So they are
# started here, with their handles on /dev/null, before the program itself runs.

# The virtual screen of the tests and the screenshot: room for a 720x576 preview and the dialog beside it.
WINE_SCREEN=${WINE_SCREEN:-1280x1024x24}

# pe_bits FILE...: 32 or 64 for the first file that is a Windows program or library of i386 or
# x86-64 (its PE header's machine: 0x14c or 0x8664); nothing when none is.
pe_bits() {
  local file at machine
  for file in "$@"; do
    [ -f "$file" ] && [ -r "$file" ] && [ "$(head -c 2 -- "$file" 2>/dev/null)" = MZ ] || continue
    at=$(od -An -t u4 -j 60 -N 4 -- "$file" 2>/dev/null | tr -d ' ')
    [ -n "$at" ] || continue
    machine=$(od -An -t x2 -j $((at + 4)) -N 2 -- "$file" 2>/dev/null | tr -d ' ')
    case $machine in 8664) echo 64; return ;; 014c) echo 32; return ;; esac
  done
}

# wine_loader PROGRAM: the wine that runs PROGRAM as this very process. Started by the 32-bit
# loader, an x86-64 program runs as another process, which no signal sent to ours (Ctrl-C) reaches.
wine_loader() {
  if [ "$(pe_bits "$1")" = 64 ]; then
    local loader
    for loader in wine64 /usr/lib/wine/wine64; do
      command -v "$loader" && return
    done
  fi
  echo wine
}

# wine_use PREFIX: this shell's wine commands use PREFIX, quietly.
wine_use() {
  export WINEPREFIX=$1
  export WINEDEBUG=${WINEDEBUG:--all}
  # No debugger for a program that crashes: it would wait for one forever instead of failing.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}
}

# wine_start PREFIX [SECONDS]: makes sure the prefix's server runs (and stays SECONDS after its last
# program; for ever without), with the helpers started. wineboot, most of a warm start's time, runs
# only when the server has just started. Returns 0 when it started the server.
wine_start() {
  wine_use "$1"
  mkdir -p "$1" || return 2
  wineserver "-p${2:-}" </dev/null >/dev/null 2>&1 || return 1
  wine wineboot </dev/null >/dev/null 2>&1
  return 0
}

# wine_lay_out PREFIX: the Windows system wine lays out in a new prefix (wineboot -i), and the fonts
# a Windows system has: Debian's fonts-wine, MS Sans Serif for the dialog's fields and Marlett for its
# caption buttons. Says what went wrong in PREFIX.boot.log.
wine_lay_out() {
  local prefix=$1
  wineboot -i </dev/null >"$prefix.boot.log" 2>&1 || return 1
  if [ -d /usr/share/wine/fonts ]; then
    cp -n /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" 2>>"$prefix.boot.log"
  fi
  return 0
}

# wine_unmanaged PREFIX: for virtual displays without a window manager, it keeps wine from waiting two
# seconds for one each time a dialog closes. Written into the registry file while no server runs.
wine_unmanaged() {
  printf '\n[Software\\\\Wine\\\\X11 Driver]\n"Managed"="N"\n' >>"$1/user.reg"
}

# wine_prefix_state PREFIX: "prepared", "missing", or what is wrong with it: a prefix whose
# preparation was cut short, or one that has lost the system wine lays out, would leave every later
# program hanging or failing without a word.
wine_prefix_state() {
  local prefix=$1
  if [ ! -e "$prefix" ]; then echo missing
  elif [ ! -f "$prefix/.chromelt-prepared" ]; then echo "its preparation was cut short"
  elif [ ! -f "$prefix/system.reg" ] || [ ! -f "$prefix/drive_c/windows/system32/kernel32.dll" ]; then
    echo "it has lost the system wine laid out in it"
  else echo prepared
  fi
}

# wine_prepare PREFIX [unmanaged|managed [SECONDS]]: creates the prefix once (wine_lay_out) and leaves
# its server running, SECONDS after the last program or for ever. "unmanaged": see wine_unmanaged.
# The prefix is laid out under a temporary name (PREFIX.part-PID, the caller's PID) and takes its
# own only when wineboot has succeeded, so an interrupted or failed preparation leaves no prefix
# that later commands would take for prepared; wine_prepare_abandon removes that temporary.
wine_prepare() {
  local prefix=$1 mode=${2:-managed} seconds=${3:-} work
  if [ "$(wine_prefix_state "$prefix")" != prepared ]; then
    work=$prefix.part-$$
    rm -rf "$work" "$work.boot.log"
    mkdir -p "$work" || return 2
    wine_use "$work"
    if ! wine_lay_out "$work"; then
      echo "wine failed to prepare the prefix $prefix (wineboot -i); see $prefix.boot.log" >&2
      wine_stop "$work"
      mv -f "$work.boot.log" "$prefix.boot.log" 2>/dev/null
      rm -rf "$work"
      return 2
    fi
    if [ "$mode" = unmanaged ]; then
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >>"$work.boot.log" 2>&1
    fi
    # The server writes the registry files when it ends, and a prefix is renamed without one.
    wineserver -w </dev/null >/dev/null 2>&1
    touch "$work/.chromelt-prepared"
    wine_stop "$prefix"
    rm -rf "$prefix"
    mv "$work" "$prefix" || return 2
    mv -f "$work.boot.log" "$prefix.boot.log" 2>/dev/null
  fi
  wine_start "$prefix" "$seconds" || true
  return 0
}

# wine_prepare_abandon PREFIX: the temporary of this process's wine_prepare of PREFIX, ended and removed.
# A wine program that had not reached the server when it was told to end stays behind, asleep, so
# every process that still runs in the temporary is ended too: pass after pass, a tenth of a second
# apart, since one may start after a pass has looked, or still be ending when the next looks (a
# process that has ended shows no environment), until three passes in a row end none, for at most
# about five seconds.
wine_prepare_abandon() {
  local work=$1.part-$$ environ pid ended pass quiet=0
  [ -d "$work" ] || return 0
  WINEPREFIX=$work wineserver -k </dev/null >/dev/null 2>&1
  for pass in $(seq 50); do
    ended=
    for environ in $(grep -lzxF "WINEPREFIX=$work" /proc/[0-9]*/environ 2>/dev/null); do
      pid=${environ#/proc/}
      pid=${pid%/environ}
      [ "$pid" != $$ ] && kill -KILL "$pid" 2>/dev/null && ended=1
    done
    if [ -n "$ended" ]; then quiet=0; else quiet=$((quiet + 1)); fi
    [ "$quiet" -lt 3 ] || break
    sleep 0.1
  done
  rm -rf "$work" "$work.boot.log"
}

# The tests' prefixes are copies of one prefix laid out once per machine and wine (wine_template):
# a copy made of hard links takes a twentieth of a second and no disk, where wineboot takes 10 to 20
# seconds and 1.3 GB. wine replaces its registry files (it writes a new file and renames it) and
# only reads the system it laid out, so the copies share every file but those it may write in place.

# wine_template: prints the prefix prepared for this machine's wine (its version, and the time of the
# wine.inf that a prefix is laid out from), laying it out first when there is none. Kept in
# CHROMELT_WINE_CACHE (default ~/.cache/chromelt); prepared under a temporary name and renamed when
# whole, one caller at a time.
wine_template() {
  local cache key template work
  cache=${CHROMELT_WINE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/chromelt}
  key=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' '_')-$(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null || echo 0)
  template=$cache/wineprefix-$key
  if [ ! -f "$template/.chromelt-prepared" ]; then
    mkdir -p "$cache" || return 2
    (
      flock 9
      [ -f "$template/.chromelt-prepared" ] && exit 0
      work=$template.part-$$
      rm -rf "$work" "$work.boot.log"
      mkdir -p "$work" || exit 2
      WINEPREFIX=$work WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d' wine_lay_out "$work" || {
        echo "wine failed to lay out a prefix; see $work.boot.log" >&2
        WINEPREFIX=$work wineserver -k </dev/null >/dev/null 2>&1
        exit 2
      }
      # The server writes the registry files when it ends.
      WINEPREFIX=$work wineserver -w </dev/null >/dev/null 2>&1
      touch "$work/.chromelt-prepared"
      rm -rf "$template"
      mv "$work" "$template" && mv "$work.boot.log" "$template.boot.log"
    ) 9>"$template.lock" || return 2
  fi
  echo "$template"
}

# wine_clone TEMPLATE PREFIX: PREFIX as a copy of TEMPLATE (hard links where the file system allows,
# else a plain copy), with real copies of the files wine may write in place.
wine_clone() {
  local template=$1 prefix=$2 file
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")" || return 2
  if ! cp -al "$template" "$prefix" 2>/dev/null; then
    rm -rf "$prefix"
    cp -a "$template" "$prefix" || return 2
    return 0
  fi
  for file in "$prefix"/*.reg "$prefix/.update-timestamp" "$prefix"/drive_c/windows/*.ini; do
    [ -f "$file" ] || continue
    cp --remove-destination "$template/${file#"$prefix/"}" "$file" || return 2
  done
}

# wine_stop PREFIX: ends the server of this prefix, and with it every program running in it.
wine_stop() {
  WINEPREFIX=$1 wineserver -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$1 wineserver -w </dev/null >/dev/null 2>&1 || true
}

# wine_run_captured PREFIX PROGRAM [ARGS...]: runs a Windows program, its output going to a file
# first and then to ours: a helper that inherits a pipe of ours would keep the caller (CTest, a
# shell pipeline) waiting.
wine_run_captured() {
  wine_use "$1"
  shift
  local out rc
  out=$(mktemp)
  wine "$@" </dev/null >"$out" 2>&1
  rc=$?
  cat "$out"
  rm -f "$out"
  return $rc
}

# wine_virtual_display COMMAND [ARGS...]: runs the command on a new virtual X display of WINE_SCREEN.
# Xvfb picks a free display number itself (-displayfd), so several can start at once.
wine_virtual_display() {
  local file pid number="" status
  file=$(mktemp) || return 2
  Xvfb -displayfd 3 -screen 0 "$WINE_SCREEN" -nolisten tcp 3>"$file" </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    number=$(sed -n '1{/^[0-9][0-9]*$/p}' "$file")
    [ -n "$number" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$file"
  if [ -z "$number" ]; then
    kill "$pid" 2>/dev/null
    echo "cannot start a virtual display (Xvfb)" >&2
    return 2
  fi
  DISPLAY=:$number "$@"
  status=$?
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return $status
}
