#!/usr/bin/env bash
# Runs tarnlow-score on the Titanic data and on small fixtures written here,
# and checks each run's exit status, its exact output and its one-line error.
# Each group of checks is a function, group_NAME, run as one ctest case.
#   run.sh tarnlow-score libtarnlow.so titanic.csv family_errors.txt GROUP
set -uo pipefail
exe=${1:?usage: run.sh tarnlow-score libtarnlow.so titanic.csv family_errors.txt group}
lib=${2:?}
titanic=${3:?}
family_errors=${4:?}
group=${5:?}
# The jkl files that the packages' read_jkl refuse or read, with their words.
jkl_cases="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/data" && pwd)/jkl_cases.txt"
unset TARNLOW_LIBRARY
# A cross build's programs run under its emulator: TARNLOW_EMULATOR, a
# command and its options, empty for a native build.
read -ra emulator <<<"${TARNLOW_EMULATOR:-}"
# A Windows build: the C runtime's own messages, and DLLs for libraries.
case $exe in
  *.exe) windows=1 ;;
  *) windows=0 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$titanic" "$work/titanic.csv"
cp "$family_errors" "$work/family_errors.txt"
cd "$work" || exit 1
failures=0

# expect STATUS STDOUT STDERR-REGEX ARGS...: the run exits with STATUS,
# prints exactly STDOUT, and prints nothing on stderr (STDERR-REGEX empty) or
# one line matching it whole.
expect() {
  local status=$1 want=$2 pattern=$3
  shift 3
  local out err code
  # The marker keeps the output's own line ends from being stripped.
  out=$("$@" 2>stderr.txt; echo "|$?")
  code=${out##*|}
  out=${out%|*}
  [ -z "$want" ] || want+=$'\n'
  err=$(<stderr.txt)
  local problem=""
  [ "$code" = "$status" ] || problem+=" exit status $code, want $status;"
  [ "$out" = "$want" ] || problem+=$' stdout\n'"$out"$'\nwant\n'"$want"$'\n'
  if [ -z "$pattern" ]; then
    [ -z "$err" ] || problem+=" stderr '$err', want none;"
  elif [ "$(wc -l <stderr.txt)" != 1 ] || ! grep -qEx -- "$pattern" stderr.txt; then
    problem+=" stderr '$err', want one line matching '$pattern';"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: $*:$problem"
    failures=$((failures + 1))
  fi
}

# scores ARGS...: the run succeeds with exactly one line, the score.
scores() {
  local want=$1
  shift
  expect 0 "$want" "" "${emulator[@]}" "$exe" "$@"
}

# fails STATUS MESSAGE ARGS...: the run fails with STATUS and the one line
# "tarnlow-score: MESSAGE" (MESSAGE a regular expression).
fails() {
  local status=$1 message=$2
  shift 2
  expect "$status" "" "tarnlow-score: $message" "${emulator[@]}" "$exe" "$@"
}

# warns WARNING ARGS...: the run succeeds with the score of the same run
# alone and the one line "tarnlow-score: warning: WARNING" (a regular
# expression) on stderr.
warns() {
  local message=$1
  shift
  expect 0 "$("${emulator[@]}" "$exe" "$@" 2>/dev/null)" "tarnlow-score: warning: $message" \
    "${emulator[@]}" "$exe" "$@"
}

# The text as a regular expression that matches only it.
literal() {
  printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g'
}

# fail_now MESSAGE: a check written out in the group itself failed.
fail_now() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# near ARGS... -- VALUE: the score agrees with VALUE, an awk expression, to a
# relative 1e-14 (the library rounds its running sums; awk's log does not).
near() {
  local args=() expression
  while [ "$1" != -- ]; do
    args+=("$1")
    shift
  done
  expression=$2
  local out
  out=$("${emulator[@]}" "$exe" "${args[@]}") || {
    echo "FAIL: ${args[*]}: exit status $?"
    failures=$((failures + 1))
    return
  }
  if ! awk -v got="$out" "BEGIN { want = $expression; d = got - want; if (d < 0) d = -d;
         exit !(d <= 1e-14 * (want < 0 ? -want : want)) }"; then
    echo "FAIL: ${args[*]}: score $out, want $expression"
    failures=$((failures + 1))
  fi
}

# The Titanic family Survived | the given columns (numbers in the file) by
# the plain evaluation that TARNLOW_PLAIN_SCORE names, coded as the program
# codes: parents in the order given, child last, codes in byte-wise sorted
# order of the labels.
plain_titanic() {
  local c
  {
    for c in "$@" 4; do
      tail -n +2 titanic.csv | cut -d, -f"$c" | LC_ALL=C sort -u | sed "s/^/$c,/"
    done
    echo
    tail -n +2 titanic.csv
  } | awk -F, -v columns="$* 4" '
    BEGIN { numVars = split(columns, column, " ") }
    labels == 0 && NF == 0 { labels = 1; next }
    labels == 0 { code[$1, $2] = count[$1]++; next }
    { row = ""; for (v = 1; v <= numVars; v++) row = row " " code[column[v], $column[v]]
      rows = rows row "\n"; numObs++ }
    END { printf "1 %d %d\n", numVars, numObs
          for (v = 1; v <= numVars; v++) printf "%d ", count[column[v]]
          printf "\n%s", rows }' | "${emulator[@]}" "$TARNLOW_PLAIN_SCORE"
}

# The 17 digits were made on x86-64 with glibc; elsewhere the last place is
# that target's libm's, and the same-target plain evaluation gives them.
if [ -n "${TARNLOW_PLAIN_SCORE:-}" ]; then
  titanic_all=$(plain_titanic 1 2 3)
  titanic_sex=$(plain_titanic 2)
  titanic_none=$(plain_titanic)
else
  titanic_all=-1098.7522090574912
  titanic_sex=-1175.6135808695799
  titanic_none=-1388.8026137518646
fi

group_titanic() {
  scores "$titanic_all" titanic.csv --child Survived --parents Class,Sex,Age
  scores "$titanic_sex" titanic.csv --child Survived --parents Sex
  scores "$titanic_none" titanic.csv --child Survived --parents ''
  # Defaults: the last column is the child, every other one a parent.
  scores "$titanic_all" titanic.csv
  scores "$titanic_all" titanic.csv --child Survived
  scores "$titanic_sex" titanic.csv --parents Sex
  scores "$titanic_sex" - --parents Sex <titanic.csv
  # The same family with its columns in another file order and another
  # row order codes to the same tables: the same bits.
  awk -F, 'NR == 1 { print $4 "," $2; next } { rows[NR] = $4 "," $2 }
           END { for (i = NR; i > 1; --i) print rows[i] }' titanic.csv >reordered.csv
  scores "$titanic_sex" reordered.csv --child Survived
}

group_worked_example() {
  scores -3.3603753871419002
  scores -3.3603753871419002 --child Y --parents X
  expect 0 "-3.3603753871419002

joint table: X, Y; 4 cells, Y varying fastest
X  Y  count
0  0      1
0  1      1
1  0      0
1  1      2

marginal table: X; 2 cells
X  count
0      2
1      2" "" "${emulator[@]}" "$exe" --tables
}

group_tables() {
  # R's datasets::Titanic: 126 + 344 women, 1364 + 367 men (No + Yes).
  expect 0 "$titanic_sex

joint table: Sex, Survived; 4 cells, Survived varying fastest
Sex     Survived  count
Female  No          126
Female  Yes         344
Male    No         1364
Male    Yes         367

marginal table: Sex; 2 cells
Sex     count
Female    470
Male     1731" "" "${emulator[@]}" "$exe" titanic.csv --child Survived --parents Sex --tables
  # Parents in the order given, not in file order; none gives one cell.
  printf 'C,B,A\nz,b,1\ny,b,2\nz,a,1\n' >three.csv
  expect 0 "$("${emulator[@]}" "$exe" three.csv --parents B,C)

joint table: B, C, A; 8 cells, A varying fastest
B  C  A  count
a  y  1      0
a  y  2      0
a  z  1      1
a  z  2      0
b  y  1      0
b  y  2      1
b  z  1      1
b  z  2      0

marginal table: B, C; 4 cells
B  C  count
a  y      0
a  z      1
b  y      1
b  z      1" "" "${emulator[@]}" "$exe" three.csv --parents B,C --tables
  expect 0 "$("${emulator[@]}" "$exe" three.csv --parents '')

joint table: A; 2 cells, A varying fastest
A  count
1      2
2      1

marginal table: no parents; 1 cell
count
    3" "" "${emulator[@]}" "$exe" three.csv --parents '' --tables
}

group_levels() {
  # One column, counts (2, 1), alpha 6: with 2 levels the score is
  # ln(4! 3! / 2!^2 * 5! / 8!) = ln(3/28); a third, unobserved level makes
  # it ln(3! 2! 1! / 1!^3 * 5! / 8!) = ln(1/28).
  printf 'Y\na\na\nb\n' >one.csv
  near one.csv --alpha 6 -- 'log(3/28)'
  near one.csv --alpha 6 --levels Y=3 -- 'log(1/28)'
  # An unobserved parent level adds an empty parent configuration: alpha 6
  # over 6 cells and 3 parent configurations gives -ln(3! 2! 1!) = -ln 12.
  printf 'X,Y,unused\np,a,u\np,b,v\nq,b,w\n' >parent.csv
  near parent.csv --child Y --parents X --alpha 6 --levels X=3 -- '-log(12)'
  expect 0 "$("${emulator[@]}" "$exe" parent.csv --child Y --parents X --alpha 6 --levels X=3)

joint table: X, Y; 6 cells, Y varying fastest
X               Y  count
p               a      1
p               b      1
q               a      0
q               b      1
(unobserved 1)  a      0
(unobserved 1)  b      0

marginal table: X; 3 cells
X               count
p                   2
q                   1
(unobserved 1)      0" "" "${emulator[@]}" "$exe" parent.csv --child Y --parents X --alpha 6 --levels X=3 --tables
  # The observed count given explicitly changes nothing; a column outside
  # the family may be given; --levels may be repeated.
  scores "$("${emulator[@]}" "$exe" titanic.csv)" titanic.csv --levels Class=4,Sex=2 --levels Age=2,Survived=2
  scores "$("${emulator[@]}" "$exe" titanic.csv --parents Sex)" titanic.csv --parents Sex --levels Class=4
}

group_quoting() {
  # Quoted cells with commas, doubled quotes and a CRLF inside; CRLF line
  # ends; an empty line; empty cells quoted and unquoted.
  printf '%s\r\n' 'name,"odd, ""col"""' '"a' 'b",x' 'plain,"y"' '' '"",x' 'plain,' >quoted.csv
  # The same data with plain labels in the same byte-wise order.
  printf '%s\n' 'name,odd' 'b,x' 'c,y' '' 'a,x' 'c,' >plain.csv
  plain=$("${emulator[@]}" "$exe" plain.csv)
  scores "$plain" quoted.csv
  scores "$plain" quoted.csv --child 'odd, "col"' --parents name
  scores "$("${emulator[@]}" "$exe" plain.csv --child name --parents odd)" \
    quoted.csv --child name --parents '"odd, ""col"""'
  expect 0 "$plain

joint table: name, odd, \"col\"; 9 cells, odd, \"col\" varying fastest
name        odd, \"col\"  count
\"\"          \"\"              0
\"\"          x               1
\"\"          y               0
a\\x0D\\x0Ab  \"\"              0
a\\x0D\\x0Ab  x               1
a\\x0D\\x0Ab  y               0
plain       \"\"              1
plain       x               0
plain       y               1

marginal table: name; 3 cells
name        count
\"\"              1
a\\x0D\\x0Ab      1
plain           2" "" "${emulator[@]}" "$exe" quoted.csv --tables
  # Byte-wise order: upper case before lower case, no trimming of spaces.
  printf 'A,B\nb,1\nB,1\n b,2\nb,2\n' >bytes.csv
  expect 0 "$("${emulator[@]}" "$exe" bytes.csv)

joint table: A, B; 6 cells, B varying fastest
A   B  count
 b  1      0
 b  2      1
B   1      1
B   2      0
b   1      1
b   2      1

marginal table: A; 3 cells
A   count
 b      1
B       1
b       2" "" "${emulator[@]}" "$exe" bytes.csv --tables
}

group_errors() {
  printf 'a,b\n1,2\n3\n' >ragged.csv
  printf 'a,b\n1,2\n3,4,5\n' >wide.csv
  : >empty.csv
  printf '\n\r\n' >blank.csv
  printf 'a,b\n' >header.csv
  printf 'a,b\n1,2\n"x,1\n' >unclosed.csv
  printf 'a,b\n"x"y,1\n' >after.csv
  printf 'a,b\nx"y,1\n' >inner.csv
  printf 'a,a,b\n1,2,3\n' >twice.csv
  fails 2 'nosuch.csv: cannot open: No such file or directory' nosuch.csv
  if [ "$windows" = 1 ]; then
    fails 2 '\.: cannot open: Permission denied' .
  else
    fails 2 '\.: read error: Is a directory' .
  fi
  fails 2 'empty\.csv: empty file, no header line' empty.csv
  fails 2 'blank\.csv: empty file, no header line' blank.csv
  fails 2 "header\\.csv: column 'a' has no values; give its level count with --levels" header.csv
  fails 2 'ragged\.csv:3: row has 1 cell, header has 2' ragged.csv
  fails 2 'wide\.csv:3: row has 3 cells, header has 2' wide.csv
  fails 2 'unclosed\.csv:3:1: quoted cell is not closed' unclosed.csv
  fails 2 'after\.csv:2:4: a closing quote must end its cell' after.csv
  fails 2 'inner\.csv:2:2: quote inside an unquoted cell' inner.csv
  fails 2 "titanic\\.csv:1: --child: no column named 'Nope'" titanic.csv --child Nope
  fails 2 "titanic\\.csv:1: --parents: no column named 'Nope'" titanic.csv --parents Sex,Nope
  fails 2 "titanic\\.csv:1: --levels: no column named 'Nope'" titanic.csv --levels Nope=3
  fails 2 "worked example:1: --child: no column named 'Z'" --child Z
  fails 2 "titanic\\.csv:1: --child: no column named 'a\\\\x09b\\\\x01\\\\''" titanic.csv --child $'a\tb\x01\''
  fails 2 "twice\\.csv:1: column name 'a' is not unique \\(columns 1 and 2\\)" twice.csv --child a
  fails 2 '--parents: the list must be one line' titanic.csv --parents $'Sex\nAge'
  for alpha in abc 0 -1 -0 nan inf 1e999 '' ' 1' 1x 0x; do
    fails 2 "--alpha: '$alpha' is not a finite positive number" titanic.csv --alpha "$alpha"
  done
  fails 2 "--levels: 'Sex' is not NAME=L" titanic.csv --levels Sex
  for count in x 0 -1 2147483648 99999999999 '' 2.0; do
    fails 2 "--levels: 'Sex=$count': level count must be a whole number from 1 to 2147483647" \
      titanic.csv --levels "Sex=$count"
  done
  fails 2 "--levels: column 'Sex' given twice" titanic.csv --levels Sex=3 --levels Sex=4
  fails 2 "titanic\\.csv: column 'Class' has 4 distinct values, more than its --levels count 3" \
    titanic.csv --levels Class=3
  local sep shown
  for sep in '' ';;' '"' $'\n' $'\r' tabs; do
    case $sep in
      $'\n') shown='\\x0A' ;;
      $'\r') shown='\\x0D' ;;
      *) shown=$sep ;;
    esac
    fails 2 "--sep: '$shown' is not one character other than a quote or a line end, nor 'tab'" \
      titanic.csv --sep "$sep"
  done
  fails 2 '--sep given twice \(see --help\)' titanic.csv --sep ';' --sep ';'
  # 65536 x 32768 x 1 = 2^31 cells, one more than a 32-bit count can index.
  printf 'a,b,c\n1,1,1\n' >small.csv
  fails 2 "small\.csv: the family's joint table would have more than 2147483647 cells" \
    small.csv --levels a=65536,b=32768
  fails 2 "unknown option '--foo' \\(see --help\\)" titanic.csv --foo
  fails 2 '--child needs a value \(see --help\)' titanic.csv --child
  fails 2 '--child given twice \(see --help\)' titanic.csv --child Sex --child Age
  fails 2 '--tables takes no value \(see --help\)' titanic.csv --tables=1
  fails 2 "more than one FILE: 'other\\.csv' \\(see --help\\)" titanic.csv other.csv
  # alpha / K underflows to 0: every term is infinite and the sum NaN.
  fails 3 'titanic\.csv: the library returned NaN \(alpha 4\.9406564584124654e-324, 32 cells\)' \
    titanic.csv --alpha 5e-324
  fails 3 'cannot load library: /nonexistent/libtarnlow\.so: .*' titanic.csv --lib /nonexistent/libtarnlow.so
  if [ "$windows" = 1 ]; then
    fails 3 'kernel32\.dll has no function tabulate' titanic.csv --lib kernel32.dll
  else
    fails 3 'libm\.so\.6 has no function tabulate' titanic.csv --lib libm.so.6
  fi
  # shellcheck disable=SC2016 # expanded by the inner shell
  expect 4 "" 'tarnlow-score: cannot write the output: No space left on device' \
    sh -c '$TARNLOW_EMULATOR "$0" titanic.csv >/dev/full' "$exe"
  # shellcheck disable=SC2016 # expanded by the inner shell
  expect 4 "" 'tarnlow-score: cannot write the output: No space left on device' \
    sh -c '$TARNLOW_EMULATOR "$0" --help >/dev/full' "$exe"
  # shellcheck disable=SC2016 # expanded by the inner shell
  expect 4 "" 'tarnlow-score: cannot write the output: No space left on device' \
    sh -c '$TARNLOW_EMULATOR "$0" --version >/dev/full' "$exe"
  # Help and the version are no error; help ends with the library it finds.
  expect 0 "$("${emulator[@]}" "$exe" --help)" "" "${emulator[@]}" "$exe" titanic.csv --alpha bad --help
  "${emulator[@]}" "$exe" --help | grep -q '^Usage: tarnlow-score \[FILE\]' ||
    fail_now "--help prints no usage line"
  "${emulator[@]}" "$exe" --version | grep -qx 'tarnlow-score [0-9]*\.[0-9]*\.[0-9]*' ||
    fail_now "--version prints no version line"
}

# The family faults that every host words alike, from the shared table, and
# the likely mistakes in naming a column or reading a file.
group_columns() {
  printf 'a,b,c\n1,2,3\n4,5,6\n' >abc.csv
  local case child parents message
  while IFS=$'\t' read -r case child parents message; do
    if [ -z "$case" ] || [ "${case:0:1}" = '#' ]; then continue; fi
    [ "$parents" != - ] || parents=''
    fails 2 "(abc\\.csv:1: )?--(child|parents): $(literal "$message")" \
      abc.csv --child "$child" --parents "$parents"
  done <family_errors.txt
  # An unknown name: the nearest column, if one is near, by case, spaces
  # around it or a few edits; none for a name unlike any.
  printf 'Survived, Age ,Class \n1,2,3\n' >near.csv
  local asked suggested
  while IFS='|' read -r asked suggested; do
    fails 2 "near\\.csv:1: --child: no column named '$asked'$(literal "$suggested")" near.csv --child "$asked"
  done <<'TABLE'
survived|; did you mean 'Survived'?
Survivd|; did you mean 'Survived'?
SURVIVED |; did you mean 'Survived'?
Age|; did you mean ' Age ' (column 2, with leading and trailing spaces)?
age|; did you mean ' Age ' (column 2, with leading and trailing spaces)?
Class|; did you mean 'Class ' (column 3, with a trailing space)?
Sex|
S|
TABLE
  # A file of another separator read as one column.
  printf 'a;b;c\n1;2;3\n' >semi.csv
  printf 'a\tb\n1\t2\n' >tabs.csv
  fails 2 "semi\\.csv:1: the header is one column named 'a;b;c', which holds ';': for a file separated by ';' give --sep ';', for one column --sep ','" semi.csv
  fails 2 "tabs\\.csv:1: the header is one column named 'a\\\\x09b', which holds a tab: for a file separated by tabs give --sep tab, for one column --sep ','" tabs.csv
  printf 'a,b,c\n1,2,3\n' >comma.csv
  scores "$("${emulator[@]}" "$exe" comma.csv)" semi.csv --sep ';'
  scores "$("${emulator[@]}" "$exe" comma.csv --child b --parents a)" tabs.csv --sep tab
  scores 0 semi.csv --sep ,
  # A column that tells every row apart is most likely an identifier.
  printf 'id,Y\n1,a\n2,a\n3,b\n' >ids.csv
  warns "column 'id' has a different value in each of 3 rows: an identifier or a number rather than a category\\?" ids.csv
  scores "$("${emulator[@]}" "$exe" ids.csv --parents '')" ids.csv --parents ''
}

# A family of 30000 one-level columns in little address space: each column
# costs a few KiB until its rows need more.
group_address_space() {
  local columns=30000
  awk -v n=$columns 'BEGIN { for (r = 0; r < 4; ++r) {
    for (i = 1; i <= n; ++i) printf "%s%s", (i > 1 ? "," : ""), (r ? "x" : "c" i); print "" } }' >many.csv
  # shellcheck disable=SC2016 # expanded by the inner shell
  expect 0 0 "" bash -c 'ulimit -v 2000000 && exec "$0" many.csv' "$exe"
}

group_library_lookup() {
  want=$("${emulator[@]}" "$exe" titanic.csv --lib "$lib")
  [ "$want" = "$titanic_all" ] || {
    echo "FAIL: --lib: $want"
    failures=$((failures + 1))
  }
  # An explicit choice is used as it is and never falls back: the option
  # before the environment, the environment before the build tree.
  expect 0 "$want" "" env TARNLOW_LIBRARY="$lib" "${emulator[@]}" "$exe" titanic.csv
  expect 0 "$want" "" env TARNLOW_LIBRARY=libm.so.6 "${emulator[@]}" "$exe" titanic.csv --lib "$lib"
  expect 3 "" 'tarnlow-score: libm\.so\.6 has no function tabulate' \
    env TARNLOW_LIBRARY=libm.so.6 "${emulator[@]}" "$exe" titanic.csv
  # A bare name that names a file here is that file, not a name for the
  # system's library path to resolve.
  local own="mylib.${lib##*.}"
  cp "$lib" "$own"
  expect 0 "$want" "" "${emulator[@]}" "$exe" titanic.csv --lib "$own"
  expect 0 "$want" "" env TARNLOW_LIBRARY="$own" "${emulator[@]}" "$exe" titanic.csv
  "${emulator[@]}" "$exe" --lib "$own" --help | grep -q "^Library: .*$own\$" ||
    fail_now "--help does not name the library of that name here"
  # Beside the program, and in ../lib as installed (plain or by SONAME).
  mkdir -p beside prefix/bin prefix/lib soname/bin soname/lib broken alone
  cp "$exe" beside/ && cp -L "$lib" beside/libtarnlow.so
  cp "$exe" prefix/bin/ && cp -L "$lib" prefix/lib/libtarnlow.so
  cp "$exe" soname/bin/ && cp -L "$lib" soname/lib/libtarnlow.so.0
  expect 0 "$want" "" "${emulator[@]}" beside/tarnlow-score titanic.csv
  expect 0 "$want" "" "${emulator[@]}" prefix/bin/tarnlow-score titanic.csv
  expect 0 "$want" "" "${emulator[@]}" soname/bin/tarnlow-score titanic.csv
  # --help names the file that a run would load, wherever it was found.
  help_library() { "${emulator[@]}" "$@" --help | tail -n 1; }
  local run want_line
  while IFS='|' read -r run want_line; do
    [ "$(help_library "$run")" = "$want_line" ] || fail_now "$run --help: $(help_library "$run")"
  done <<TABLE
beside/tarnlow-score|Library: $work/beside/libtarnlow.so
prefix/bin/tarnlow-score|Library: $work/prefix/bin/../lib/libtarnlow.so
soname/bin/tarnlow-score|Library: $work/soname/bin/../lib/libtarnlow.so.0
TABLE
  # A file there that does not load is an error, not a reason to look on.
  cp "$exe" broken/ && : >broken/libtarnlow.so
  expect 3 "" "tarnlow-score: cannot load library: $work/broken/libtarnlow\\.so: .*" \
    env LD_LIBRARY_PATH="$work/beside" "${emulator[@]}" broken/tarnlow-score titanic.csv
  # Nothing beside it: the library search path.
  cp "$exe" alone/
  expect 0 "$want" "" env LD_LIBRARY_PATH="$work/beside" "${emulator[@]}" alone/tarnlow-score titanic.csv
  [ "$(LD_LIBRARY_PATH="$work/beside" help_library alone/tarnlow-score)" = "Library: $work/beside/libtarnlow.so" ] ||
    fail_now "alone/tarnlow-score --help: $(LD_LIBRARY_PATH="$work/beside" help_library alone/tarnlow-score)"
  if ! ldconfig -p 2>/dev/null | grep -q 'libtarnlow\.so'; then
    expect 3 "" "tarnlow-score: cannot find libtarnlow\\.so beside $work/alone or on the library search path \\(give --lib PATH\\)" \
      env LD_LIBRARY_PATH= "${emulator[@]}" alone/tarnlow-score titanic.csv
    # Help is printed all the same, and says why no library was loaded.
    expect 0 "$("${emulator[@]}" "$exe" --help | sed '$d')

Library: none loaded: cannot find libtarnlow.so beside $work/alone or on the library search path (give --lib PATH)" "" \
      env LD_LIBRARY_PATH= "${emulator[@]}" alone/tarnlow-score --help
  fi
}

group_awkward() {
  # Line ends of every kind read the same: CR alone, LF, CRLF, mixed.
  for ends in '\r' '\n' '\r\n' 'mixed'; do
    if [ "$ends" = mixed ]; then
      printf 'X,Y\r0,0\n0,1\r\n1,1\r1,1' >ends.csv
    else
      printf '%b' "X,Y${ends}0,0${ends}0,1${ends}1,1${ends}1,1${ends}" >ends.csv
    fi
    scores -3.3603753871419002 ends.csv
  done
  # A UTF-8 byte-order mark at the start of the file is passed over, before
  # a quoted name too; elsewhere it is part of a name.
  printf '\xEF\xBB\xBFX,Y\r\n0,0\r\n0,1\r\n1,1\r\n1,1\r\n' >bom.csv
  scores -3.3603753871419002 bom.csv --child Y --parents X
  printf '\xEF\xBB\xBF"X",Y\n0,0\n0,1\n1,1\n1,1\n' >bomquoted.csv
  scores -3.3603753871419002 bomquoted.csv --child Y --parents X
  scores -3.3603753871419002 - --child Y --parents X <bom.csv
  printf 'Y,\xEF\xBB\xBFX\n0,0\n' >inside.csv
  fails 2 "inside\\.csv:1: --child: no column named 'X'" inside.csv --child X
  # A 10 MB name is quoted in its first 80 bytes.
  { head -c 10000000 /dev/zero | tr '\0' n; echo; } >long.csv
  fails 2 "long\\.csv: column 'n{80}\\.\\.\\.' \\(10000000 bytes\\) has no values; give its level count with --levels" long.csv
  # Past 65536 cells a table lists only its occupied cells.
  printf 'a,b\nx,1\ny,1\ny,2\n' >sparse.csv
  expect 0 "$("${emulator[@]}" "$exe" sparse.csv --levels b=1048576)

joint table: a, b; 2097152 cells, b varying fastest; 2097149 empty cells not listed
a  $(printf '%-20s' b)  count
x  $(printf '%-20s' 1)      1
y  $(printf '%-20s' 1)      1
y  $(printf '%-20s' 2)      1

marginal table: a; 2 cells
a  count
x      1
y      2" "" "${emulator[@]}" "$exe" sparse.csv --levels b=1048576 --tables
}

# --score on the worked example, against the hand values: y = u, v under
# x = a and v, v under x = b, so loglik = -2 ln 2, (r - 1) q = 2 parameters,
# k2 = -ln 18; with both configurations observed, bds is BDeu, bit for bit.
group_scores() {
  scores -1.3862943611198906 --score loglik
  scores -3.3862943611198908 --score aic
  scores -2.3862943611198908 --score aic --k 0.5
  scores -2.7725887222397811 --score bic
  scores -2.7725887222397811 --score bic --k=0.69314718055994529
  scores -2.8903717578961645 --score k2
  scores -3.3603753871419002 --score bds
  scores -3.3603753871419002 --score bdeu
  local run=("${emulator[@]}" "$exe")
  expect 2 "" "tarnlow-score: --score: 'BIC' is not a score; the scores are bde \(or bdeu\), bds, bdj, k2, loglik, aic, bic, bde-accurate \(see --help\)" "${run[@]}" --score BIC
  expect 2 "" "tarnlow-score: --k: '-1' is not a finite non-negative number" "${run[@]}" --score bic --k -1
  expect 2 "" "tarnlow-score: --k is the penalty of --score aic or bic, not k2 \(see --help\)" "${run[@]}" --score k2 --k 1
  expect 2 "" "tarnlow-score: --k needs --score aic or bic \(see --help\)" "${run[@]}" --k 1
}

# --parent-sets: every kept set's score is what --score bde-accurate (or the
# --score given) prints for that family scored alone; the file is the same on
# any number of threads and through --output; its faults said before any
# work.
# cache_scores FILE ARGS...: every set of the jkl FILE of titanic.csv scores
# what the family scores with ARGS (its score and prior); more than 5 sets.
cache_scores() {
  local file=$1 child="" line score parents sets=0
  shift
  [ "$(head -n 1 "$file")" = 4 ] || fail_now "the first line is not the number of columns"
  while read -r line; do
    read -ra fields <<<"$line"
    if [ "${#fields[@]}" -eq 2 ] && [[ ${fields[0]} != -* ]]; then
      child=${fields[0]}
      continue
    fi
    [ -n "$child" ] || continue
    score=${fields[0]}
    parents=$(IFS=,; echo "${fields[*]:2}")
    scores "$score" titanic.csv --child "$child" --parents "$parents" "$@" --lib "$lib"
    sets=$((sets + 1))
  done < "$file"
  [ "$sets" -gt 5 ] || fail_now "only $sets sets in $file"
}

group_parent_sets() {
  "${emulator[@]}" "$exe" titanic.csv --parent-sets 3 --alpha 2.5 --threads 1 > cache.jkl ||
    fail_now "--parent-sets 3 failed"
  [ "$(grep -c '^-' cache.jkl)" -gt 20 ] || fail_now "few sets in the cache"
  cache_scores cache.jkl --alpha 2.5 --score bde-accurate
  # Any other score: its own bits, whatever the threads.
  "${emulator[@]}" "$exe" titanic.csv --parent-sets 3 --score bic --k 0.3 > bic.jkl ||
    fail_now "--parent-sets 3 --score bic failed"
  cache_scores bic.jkl --score bic --k 0.3
  "${emulator[@]}" "$exe" titanic.csv --parent-sets 2 --score bds --alpha 4 > bds.jkl ||
    fail_now "--parent-sets 2 --score bds failed"
  cache_scores bds.jkl --score bds --alpha 4
  expect 0 "$(cat bic.jkl)" "" "${emulator[@]}" "$exe" titanic.csv --parent-sets 3 \
    --score bic --k 0.3 --threads 1
  expect 0 "$(cat cache.jkl)" "" "${emulator[@]}" "$exe" titanic.csv --parent-sets 3 \
    --alpha 2.5 --threads 7
  expect 0 "" "" "${emulator[@]}" "$exe" titanic.csv --parent-sets=3 --alpha=2.5 \
    --output=out.jkl
  cmp -s cache.jkl out.jkl || fail_now "--output wrote another file"

  # The whole file's table may pass 32 bits: only the families' count.
  { seq -s, -f 'c%g' 1 32; printf '0,1,%.0s' {1..16} | sed 's/,$//'; echo
    printf '1,1,%.0s' {1..16} | sed 's/,$//'; echo; } > wide.csv
  "${emulator[@]}" "$exe" wide.csv --parent-sets 1 > wide.jkl 2>/dev/null ||
    fail_now "--parent-sets 1 on 32 columns failed"
  [ "$(head -n 1 wide.jkl)" = 32 ] || fail_now "the cache of 32 columns does not say 32"

  # On a terminal, the progress line names the threads: by default the
  # cores the process may run on (taskset), not the machine's.
  if [ "$windows" = 0 ] && [ "${#emulator[@]}" -eq 0 ] && command -v script >/dev/null &&
    command -v taskset >/dev/null; then
    local cpu
    cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
    taskset -c "$cpu" script -qc "$exe titanic.csv --parent-sets 1 --output tty.jkl" /dev/null \
      > tty.txt 2>&1 < /dev/null
    grep -q "100% of [0-9]* sets of columns on 1 thread" tty.txt ||
      fail_now "under taskset -c $cpu the progress line does not say 1 thread: $(tr '\r' '\n' < tty.txt)"
  fi

  printf 'a b,c\n0,1\n0,1\n1,1\n' > spaced.csv
  fails 2 "--parent-sets: 4 is more than the 3 other columns of titanic\.csv" \
    titanic.csv --parent-sets 4
  fails 2 "--parent-sets: 'x' is not a whole number from 0 to 64" titanic.csv --parent-sets x
  fails 2 "--threads: '0' is not a whole number from 1 to 4096" titanic.csv --parent-sets 1 \
    --threads 0
  fails 2 "--threads needs --parent-sets, --search or --optimal \(see --help\)" titanic.csv --threads 2
  fails 2 "--parent-sets takes every column: no --child, --parents or --tables \(see --help\)" \
    titanic.csv --parent-sets 1 --child Age
  fails 2 "--parent-sets: column 'a b' cannot be named in a jkl file: it has white space or a control character" \
    spaced.csv --parent-sets 1
  # What the packages' jkl readers would refuse: a name that reads as a
  # score, a control character (U+0085), bytes that are not UTF-8.
  printf -- '-2,c\n0,1\n0,1\n1,1\n' > number.csv
  fails 2 "--parent-sets: column '-2' cannot be named in a jkl file: it reads as a score" \
    number.csv --parent-sets 1
  printf 'a\302\205,c\n0,1\n0,1\n1,1\n' > control.csv
  fails 2 "--parent-sets: column .* cannot be named in a jkl file: it has white space or a control character" \
    control.csv --parent-sets 1
  printf 'caf\351,c\n0,1\n0,1\n1,1\n' > latin1.csv
  LC_ALL=C fails 2 "--parent-sets: column .* cannot be named in a jkl file: it is not UTF-8" \
    latin1.csv --parent-sets 1
  printf '12,1e3x,c\n0,1,0\n0,1,0\n1,1,1\n' > digits.csv
  "${emulator[@]}" "$exe" digits.csv --parent-sets 1 > digits.jkl ||
    fail_now "a count and a name that is no number were refused"
}

group_search() {
  # With no parents allowed, the network's score is the sum of the columns'
  # scores alone, in column order, each as the family mode prints it.
  local total=0 column alone
  for column in Class Sex Age Survived; do
    alone=$("${emulator[@]}" "$exe" titanic.csv --child "$column" --parents '' --lib "$lib") ||
      fail_now "scoring $column alone failed"
    total=$(awk -v a="$total" -v b="$alone" 'BEGIN { printf "%.17g", a + b }')
  done
  expect 0 "$total" "" "${emulator[@]}" "$exe" titanic.csv --search tabu --max-parents 0
  # The network of Titanic, as bnlearn's hc(score = "bde", iss = 1) finds it
  # on the same data; the same on every thread count and in the file.
  "${emulator[@]}" "$exe" titanic.csv --search hc --threads 1 > network.txt ||
    fail_now "--search hc failed"
  [ "$(tail -n +2 network.txt)" = "$(printf 'Class,Age\nClass,Sex\nClass,Survived\nSex,Survived\nSurvived,Age')" ] ||
    fail_now "--search hc found another network: $(tr '\n' ' ' < network.txt)"
  expect 0 "$(cat network.txt)" "" "${emulator[@]}" "$exe" titanic.csv --search hc --threads 7
  expect 0 "" "" "${emulator[@]}" "$exe" titanic.csv --search=hc --output=network2.txt
  cmp -s network.txt network2.txt || fail_now "--output wrote another file"
  # Other scores: the arcs of bnlearn 5.2.1's hc(score = "k2") and "aic" on
  # the same data (K2 is not score equivalent), the score as the family mode
  # sums it.
  local score arcs
  for score in "k2:Age,Class Age,Sex Age,Survived Class,Sex Class,Survived Survived,Sex" \
    "aic:Age,Survived Class,Age Class,Sex Class,Survived Sex,Age Sex,Survived"; do
    "${emulator[@]}" "$exe" titanic.csv --search hc --score "${score%%:*}" > network.txt ||
      fail_now "--search hc --score ${score%%:*} failed"
    arcs=$(tail -n +2 network.txt | tr '\n' ' ')
    [ "$arcs" = "${score#*:} " ] ||
      fail_now "--search hc --score ${score%%:*} found another network: $arcs"
  done
  # BIC with no penalty is the log-likelihood: --k reaches the search.
  expect 0 "$("${emulator[@]}" "$exe" titanic.csv --search hc --score loglik)" "" \
    "${emulator[@]}" "$exe" titanic.csv --search hc --score bic --k 0
  fails 2 "--k is the penalty of --score aic or bic, not k2 \(see --help\)" titanic.csv \
    --search hc --score k2 --k 1

  fails 2 "--search: 'pc' is neither 'hc' nor 'tabu' \(see --help\)" titanic.csv --search pc
  fails 2 "--max-parents needs --search \(see --help\)" titanic.csv --max-parents 2
  fails 2 "--max-parents: '-1' is not a whole number from 0 to 1073741824" titanic.csv \
    --search hc --max-parents -1
  fails 2 "one of --parent-sets, --search and --optimal, not two \(see --help\)" titanic.csv \
    --search hc --parent-sets 1
  fails 2 "--search takes every column: no --child, --parents or --tables \(see --help\)" \
    titanic.csv --search hc --child Age
}

# optimal_by FAMILY_ARGS -- SCORE_ARGS...: the network of titanic.csv by
# SCORE_ARGS is that of its jkl cache by them, on any number of threads, and
# its score is the sum of its families' scores printed alone by FAMILY_ARGS;
# network.txt and titanic.jkl are left for the caller.
optimal_by() {
  local family=()
  while [ "$1" != -- ]; do family+=("$1"); shift; done
  shift
  "${emulator[@]}" "$exe" titanic.csv --optimal 3 --threads 1 "$@" > network.txt ||
    fail_now "--optimal 3 $* failed"
  expect 0 "$(cat network.txt)" "" "${emulator[@]}" "$exe" titanic.csv --optimal 3 --threads 7 "$@"
  "${emulator[@]}" "$exe" titanic.csv --parent-sets 3 "$@" > titanic.jkl
  expect 0 "$(cat network.txt)" "" "${emulator[@]}" "$exe" titanic.jkl --optimal 3
  local child parents total=0 score
  for child in Class Sex Age Survived; do
    parents=$(awk -F, -v c="$child" 'NR > 1 && $2 == c { printf "%s%s", s, $1; s = "," }' \
      network.txt)
    score=$("${emulator[@]}" "$exe" titanic.csv --child "$child" --parents "$parents" \
      "${family[@]}" --lib "$lib")
    total=$(awk -v a="$total" -v b="$score" 'BEGIN { printf "%.17g", a + b }')
  done
  [ "$(head -n 1 network.txt)" = "$total" ] ||
    fail_now "the network's score $(head -n 1 network.txt) by $* is not its families' $total"
}

# --optimal: as optimal_by says, by BDeu and by other scores; K limits the
# sets read from a jkl file, whose scores take no --score; a bad cache is
# named.
group_optimal() {
  optimal_by --score bic --k 0.5 -- --score bic --k 0.5
  optimal_by --score bds --alpha 3 -- --score bds --alpha 3
  optimal_by --score bde-accurate --
  [ "$(wc -l < network.txt)" -gt 2 ] || fail_now "the network of titanic.csv has under 2 arcs"
  [ "$(tail -n +2 network.txt)" = "$(tail -n +2 network.txt | LC_ALL=C sort)" ] ||
    fail_now "the arcs of --optimal are not sorted: $(tr '\n' ' ' < network.txt)"
  local empty
  empty=$(awk 'NF == 2 && $2 == "0" { s += $1 } END { printf "%.17g", s }' titanic.jkl)
  expect 0 "$empty" "" "${emulator[@]}" "$exe" titanic.jkl --optimal 0

  # A set of more than K parents is left out, but read as strictly.
  printf '2\na 1\n-1 0\nb 2\n-2 0\n-1 1 c\n' > unknown.jkl
  fails 2 "unknown\.jkl, line 6: parent 'c' is not a variable of the file" unknown.jkl --optimal 0
  printf '2\na 1\n-1 0\nb 1\n-1 1 a\n' > noempty.jkl
  fails 2 "noempty\.jkl: variable 'b' has no empty parent set, which an optimal network may need" \
    noempty.jkl --optimal 2
  printf '0\n' > none.jkl
  fails 2 "none\.jkl: the cache has no variables" none.jkl --optimal 2
  fails 2 "one of --parent-sets, --search and --optimal, not two \(see --help\)" titanic.csv --optimal 1 \
    --parent-sets 1
  fails 2 "--optimal: 4 is more than the 3 other columns of titanic\.csv" titanic.csv --optimal 4
  fails 2 "titanic\.jkl: a jkl file holds its own scores: no --score with --optimal on it" \
    titanic.jkl --optimal 3 --score bic
}

# --optimal on every jkl file of the packages' shared table: each refused
# with the one line the packages give it, after the file's name; each that
# they read is read (the solver may still refuse its cache, naming no line).
group_jkl_cases() {
  local line name rest bytes message code err want
  while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    name=${line%%$'\t'*}
    rest=${line#*$'\t'}
    bytes=${rest%%$'\t'*}
    message=${rest#*$'\t'}
    printf '%b' "$bytes" > case.jkl
    "${emulator[@]}" "$exe" case.jkl --optimal 3 > out.txt 2> err.txt
    code=$?
    err=$(<err.txt)
    if [ "$message" != ok ]; then
      want=$(printf 'tarnlow-score: case.jkl, %b' "$message")
      [ "$code:$err" = "2:$want" ] ||
        fail_now "$name: exit status $code, stderr '$err', want 2 and '$want'"
    elif [ "$code" != 0 ] && ! grep -qEx "tarnlow-score: case\.jkl: (variable|the cache) .*" err.txt; then
      fail_now "$name: read by the packages, refused: $err"
    fi
    case $name in plain | byte_order_mark_and_crlf)
      [ "$(cat out.txt)" = "$(printf -- '-4.5\nb,a')" ] ||
        fail_now "$name: the network $(tr '\n' ' ' < out.txt), want -4.5 b,a" ;;
    esac
  done < "$jkl_cases"
}

if [ "$(type -t "group_$group")" != function ]; then
  echo "unknown group $group"
  exit 2
fi
"group_$group"

[ "$failures" -eq 0 ] || {
  echo "$failures failed"
  exit 1
}
echo "all passed"
