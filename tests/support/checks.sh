# checks.sh: the checks of the tests written in shell, sourced by them.
#   expect DESCRIPTION COMMAND...  a problem, DESCRIPTION, unless COMMAND
#                                  succeeds
#   report NAME OK_TEXT SHOWN      "ok: NAME[: OK_TEXT]" where the case has no
#                                  problem; else a "FAIL: NAME: ..." line for
#                                  each, then SHOWN (what the case's tool
#                                  said or was called as), and one more in
#                                  $failures. The problems are then cleared.
# A script that sources it sets failures=0 and ends with ((failures == 0)).
problems=()

expect() {
  local description=$1
  shift
  "$@" || problems+=("$description")
}

report() {
  local name=$1 ok=$2 shown=$3 problem
  if ((${#problems[@]} == 0)); then
    echo "ok: $name${ok:+: $ok}"
    return 0
  fi
  for problem in "${problems[@]}"; do echo "FAIL: $name: $problem"; done
  echo "$shown"
  problems=()
  failures=$((failures + 1))
  return 1
}
