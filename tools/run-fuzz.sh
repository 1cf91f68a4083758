#!/usr/bin/env bash
# run-fuzz.sh FUZZ_BUILD SECONDS: runs the filter's libFuzzer target for SECONDS seconds, starting
# from the committed seeds (tests/fuzz/corpus, never written) and from what earlier runs in this
# build tree found (FUZZ_BUILD/corpus). A failing input lands in FUZZ_BUILD/crashes/; replay it with
#   FUZZ_BUILD/chromelt_fuzz FILE   (or build/linux/chromelt_fuzz_replay FILE)
# and, once fixed, copy it into tests/fuzz/corpus so that make test replays it from then on.
set -u
dir=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir/corpus" "$dir/crashes"
echo "fuzzing for $seconds s; seeds: $(ls "$here/tests/fuzz/corpus" | wc -l), earlier finds: $(ls "$dir/corpus" | wc -l)"
"$dir/chromelt_fuzz" -max_total_time="$seconds" -max_len=4200 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$dir/crashes/" "$dir/corpus" "$here/tests/fuzz/corpus" \
  >"$dir/fuzz.log" 2>&1
status=$?
grep -E '^#[0-9]+\s+(INITED|DONE)|^stat::|^Done|ERROR|check failed|SUMMARY' "$dir/fuzz.log"
if [ $status -ne 0 ]; then
  echo "fuzzing stopped on a failing input (exit $status): see $dir/fuzz.log and $dir/crashes/"
fi
exit $status
