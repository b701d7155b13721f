#!/usr/bin/env bash
# readme_selection_check.sh README BUILD-FOLDER
# The README's two ways of running one group of cases select the same
# cases, and only that group's: `./build.sh test -R REGEX` (ctest) and the
# test program with --gtest_filter=FILTER.
set -u
readme=$1 build=$2
regex=$(sed -n "s/^\.\/build\.sh test -R '\([^']*\)'.*/\1/p" "$readme" | head -1)
line=$(grep -m1 -E "^build/asan/tests/[^ ]+ --gtest_filter='[^']*'" "$readme")
program=${line%% *}
filter=$(sed -n "s/.*--gtest_filter='\([^']*\)'.*/\1/p" <<<"$line")
[ -n "$regex" ] && [ -n "$filter" ] || { echo "the README's selection examples are missing"; exit 1; }
group=${filter%%.*}
by_ctest=$(cd "$build" && ctest -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: //p' | sort)
by_filter=$("$build/${program#build/asan/}" --gtest_list_tests --gtest_filter="$filter" |
            awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' | sort)
failed=0
[ -n "$by_ctest" ] || { echo "-R '$regex' selects nothing"; failed=1; }
if [ "$by_ctest" != "$by_filter" ]; then
  echo "-R '$regex' and --gtest_filter='$filter' select different cases:"
  diff <(printf '%s\n' "$by_ctest") <(printf '%s\n' "$by_filter")
  failed=1
fi
if grep -v "^$group\." <<<"$by_ctest" | grep -q .; then
  echo "-R '$regex' selects cases beyond $group:"
  grep -v "^$group\." <<<"$by_ctest"
  failed=1
fi
exit $failed
