#!/usr/bin/env bash
# Checks the Windows archive that `cpack -G ZIP` makes in a Windows build
# tree: exactly the program, the sample, README.txt, LICENSE.txt and
# prixfer.txt in a folder of the archive's name, the texts plain with CR LF
# line ends, README.txt's lines at most 79 columns; README.txt first saying
# what the program does and how to run it at the command prompt and in
# PowerShell, then the formats, the statuses and the licence, in the words
# of README.md where they share them, and nothing of make, apt-get or root;
# every file dated at the top entry of CHANGELOG.md (or SOURCE_DATE_EPOCH),
# not at its time in this clone or build, so that every clone makes the
# same bytes; the archived program converting the sample under wine, and
# the examples of prixfer.txt and README.txt doing what they say when
# copied as they are.
#
#   zip_test.sh BUILD_DIR SOURCE_DIR ARCHIVE_NAME RUNNER...
#
# ARCHIVE_NAME is the archive's name without .zip; RUNNER is the command
# that runs a Windows program here (wine, with its environment).
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
name=$3
shift 3
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" ||
    fail "cpack: $(cat "$work/cpack.log")"
zip=$work/pkg/$name.zip
[ -f "$zip" ] || fail "cpack made no $name.zip: $(ls "$work/pkg")"

listed=$(cmake -E tar tf "$zip" | sort)
expected=$(printf "$name/%s\n" LICENSE.txt QUOTES.RAW README.txt prixfer.exe prixfer.txt)
[ "$listed" = "$expected" ] || fail "the archive holds:"$'\n'"$listed"
(cd "$work" && cmake -E tar xf "$zip")
dir=$work/$name

dated=${SOURCE_DATE_EPOCH:-$(date -u -d "$(sed -n 's/^## [^ ]* (\([0-9-]*\))$/\1/p' "$source/CHANGELOG.md" | head -n 1) 12:00" +%s)}
for file in "$dir"/*; do
    [ "$(stat -c %Y "$file")" = "$dated" ] ||
        fail "$(basename "$file") is dated $(date -u -d "@$(stat -c %Y "$file")"), not at the changelog's top entry"
done

# Every line of a text ends in CR LF, the last one included, and no other
# control character is in it.
check_text() {
    local text=$1
    [ -s "$text" ] || fail "$text is empty"
    ! grep -q $'[^\r]$' "$text" || fail "$text has a line without CR LF: $(grep -nm1 $'[^\r]$' "$text")"
    ! grep -qx '' "$text" || fail "$text has a line end without CR"
    [ "$(tail -c 2 "$text" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text does not end in CR LF"
    ! LC_ALL=C grep -q $'[^\r\t -~]' "$text" || fail "$text holds other than printable ASCII"
}

check_text "$dir/README.txt"
readme=$(tr -d '\r' <"$dir/README.txt")
# Every line fits a console of 80 columns, which wraps a line of 80.
long=$(awk 'length > 79 { print NR ": " length " columns: " $0 }' <<<"$readme")
[ -z "$long" ] || fail "README.txt has lines wider than 79 columns:"$'\n'"$long"
version=${name#prixfer-}
version=${version%-win64}
[ "$(head -n 1 <<<"$readme")" = "PRIXFER $version for Windows" ] ||
    fail "README.txt does not begin with PRIXFER $version for Windows: $(head -n 1 <<<"$readme")"
# The lines of README.md's shared parts that carry no Markdown, each in
# README.txt as it stands; the first, what the program does, at its top.
shared=$(awk '/^<!-- README.txt: end -->$/ { on = 0; next } on { print } /^<!-- README.txt: [a-z-]+ -->$/ { on = 1 }' \
    "$source/README.md" | grep -v '[][`*|#<>]' | grep -v '^ *$') || fail "README.md has no shared part"
while IFS= read -r line; do
    grep -qxF -- "$line" <<<"$readme" || fail "README.txt lacks this line of README.md: $line"
done <<<"$shared"
[ "$(sed -n 4p <<<"$readme")" = "$(head -n 1 <<<"$shared")" ] ||
    fail "README.txt does not start with what the program does"
# Then how to run it, at the command prompt and in PowerShell, before the
# formats, the statuses and the licence.
order=""
for line in "    prixfer QUOTES" "    echo y| prixfer QUOTES" "    .\\prixfer QUOTES" \
    "    'y' | .\\prixfer QUOTES" "The input file" "Exit status" "Licence"; do
    at=$(grep -nxF -- "$line" <<<"$readme" | head -n 1 | cut -d: -f1)
    [ -n "$at" ] || fail "README.txt has no line \"$line\""
    [ -z "$order" ] || [ "$at" -gt "$order" ] || fail "README.txt has \"$line\" out of order"
    order=$at
done
! grep -Eiw 'make (run|test|check|deb|zip|install)|apt-get|sudo|root|dpkg' <<<"$readme" ||
    fail "README.txt speaks of the Linux build"
! grep -E '```|\*\*|`|<!--|\]\(|^#' <<<"$readme" || fail "README.txt holds Markdown"

check_text "$dir/LICENSE.txt"
sed 's/$/\r/' "$source/LICENSE" | cmp -n "$(wc -c <"$source/LICENSE")" - "$dir/LICENSE.txt" ||
    fail "LICENSE.txt does not begin with LICENSE"
for notice in "the mingw-w64 project" "winpthreads" "Lockless Inc." "Lucent Technologies"; do
    grep -q "$notice" "$dir/LICENSE.txt" || fail "LICENSE.txt has no notice of $notice"
done
cmp "$source/examples/QUOTES.RAW" "$dir/QUOTES.RAW" || fail "QUOTES.RAW is not the sample"

check_text "$dir/prixfer.txt"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES NOTES EXAMPLES; do
    grep -qx "$section"$'\r' "$dir/prixfer.txt" || fail "prixfer.txt has no section $section"
done
grep -Eq "^ +prixfer +- +convert " "$dir/prixfer.txt" || fail "prixfer.txt has no NAME line"

# The archived program on the sample, beside the build tree's program:
# the same output, and the file holds the sample's quotes. A date gets
# this year (as years since 1900), or last year's for a month to come.
for side in archived built; do
    mkdir "$work/$side"
    cp "$source/examples/QUOTES.RAW" "$work/$side/"
done
program=$dir/prixfer.exe
(cd "$work/archived" && "${runner[@]}" "$program" QUOTES.RAW >stdout </dev/null) ||
    fail "the archived program ended with $?"
(cd "$work/built" && "${runner[@]}" "$build/prixfer.exe" QUOTES.RAW >stdout </dev/null) || true
cmp "$work/built/stdout" "$work/archived/stdout" || fail "the archived program showed other bytes"
grep -q "^6 quotes written to file: QUOTES.PX."$'\r'"$" "$work/archived/stdout" ||
    fail "the archived program did not convert the sample"

year() {
    local month=$1 now_year now_month
    now_year=$(date +%Y)
    now_month=$(date +%-m)
    if [ "$now_month" -lt "$month" ]; then
        now_year=$((now_year - 1))
    fi
    echo $((now_year - 1900))
}
march=$(year 3)
december=$(year 12)
printf '"IBM",101.250,"3/15/%s"\r\n"MSFT",87.500,"3/15/%s"\r\n"GE",70.625,"12/31/%s"\r\n"BRKA",8710.000,"3/14/%s"\r\n"XOM",53.875\r\n"T",35.875,"3/15/%s"\r\n' \
    "$march" "$march" "$december" "$march" "$march" >"$work/expected.px"
cmp "$work/expected.px" "$work/archived/QUOTES.PX" || fail "QUOTES.PX holds other bytes"

for text in prixfer.txt README.txt; do
    # The quote lines that the text shows, copied into a file as they
    # stand, are quotes: each is converted, and a date is kept.
    copied=$work/copied-$text
    mkdir "$copied"
    grep -E '^ *[A-Z]+ +[0-9]+ +[0-9]+\.[0-9]+ +[0-9]+\.[0-9]+ +[0-9]+\.[0-9]+' "$dir/$text" \
        >"$copied/COPIED.RAW" || fail "$text shows no quote line"
    lines=$(wc -l <"$copied/COPIED.RAW")
    (cd "$copied" && "${runner[@]}" "$program" COPIED.RAW >stdout </dev/null) ||
        fail "the program ended with $? on the lines copied from $text"
    grep -q "^$lines quotes written to file: COPIED.PX."$'\r'"$" "$copied/stdout" ||
        fail "the $lines quote lines copied from $text gave: $(tr -d '\r' <"$copied/stdout" | tail -n 1)"
    grep -q '^"IBM",101.250,"3/15/[0-9]*"'$'\r''$' "$copied/COPIED.PX" ||
        fail "the IBM line copied from $text lost its date"

    # Its Windows example for the keys, typed at the command prompt in the
    # unpacked folder, answers the question with Y.
    example=$(grep -E '^ *echo y\| *prixfer ' "$dir/$text" | tr -d '\r' | sed 's/^ *//') ||
        fail "$text has no Windows example for the keys"
    prompt=$work/prompt-$text
    cp -r "$dir" "$prompt"
    echo "old" >"$prompt/QUOTES.PX"
    (cd "$prompt" && "${runner[@]}" cmd /c "$example" >stdout 2>stderr </dev/null) ||
        fail "cmd /c $example ended with $?"
    grep -q "^6 quotes written to file: QUOTES.PX."$'\r'"$" "$prompt/stdout" ||
        fail "$example did not replace QUOTES.PX: $(tr -d '\r' <"$prompt/stdout")"
    cmp "$work/expected.px" "$prompt/QUOTES.PX" || fail "$example wrote other bytes"
done
echo "zip: ok"
