#!/bin/bash
# The tools' bash completion, sourced as bash-completion loads it (and once
# without bash-completion): a table of command lines being typed and a word
# the completion must offer for the last one.
# usage: bash_completion_test.sh COMPLETION_SCRIPT BIN_DIR
set -u
script=$1 bin=$2
export PATH="$bin:$PATH"
cases=(
  "talkline-talk --co|--codec"
  "talkline-talk --ver|--version"
  "talkline-talk --ver|--verbose"
  "talkline-talk --codec g726-3|g726-32"
  "talkline-talk --status |json"
  "talkline-talk --input |-"
  "camsim --pa|--packing"
  "camsim --pa|--password-file"
  "camsim --udp 0 --packing |lsb"
  "talkline-codec en|encode"
  "talkline-codec encode --ch|--chunk"
  "ocula-watch --ev|--events"
  "ocula-watch --qu|--quiet"
)
failed=0
for mode in bash-completion plain; do
  for c in "${cases[@]}"; do
    line=${c%|*} want=${c#*|}
    got=$(
      if [ "$mode" = bash-completion ]; then
        [ -f /usr/share/bash-completion/bash_completion ] || exit 0
        # shellcheck disable=SC1091
        . /usr/share/bash-completion/bash_completion
      fi
      # shellcheck disable=SC1090
      . "$script"
      read -r -a COMP_WORDS <<<"$line"
      [ "${line: -1}" = " " ] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE=$line COMP_POINT=${#line}
      _camtalk_tool "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf '%s\n' "${COMPREPLY[@]}"
    )
    if grep -qxF -- "$want" <<<"$got"; then
      echo "ok   ($mode) '$line' offers $want"
    else
      echo "FAIL ($mode) '$line' does not offer $want; it offers: $(tr '\n' ' ' <<<"$got")"
      failed=1
    fi
  done
done
exit $failed
