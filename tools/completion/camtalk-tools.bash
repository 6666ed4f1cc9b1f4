# bash completion for the camtalk tools: talkline-talk, camsim,
# talkline-codec and ocula-watch. The options come from the tool's own
# --help, so they are always the ones the installed tool takes; the values of
# the options that have a fixed set are completed from it.

_camtalk_tool_options() {  # tool: every long option its --help names
  "$1" --help 2>/dev/null | grep -o -E '(^|[ ,])--[a-z][a-z0-9-]*' | sed -E 's/^[ ,]//' | sort -u
}

_camtalk_tool() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion -s || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi
  local tool=${words[0]}
  local values=""
  case $prev in
    --codec)
      values="mulaw alaw g726-16 g726-24 g726-32 g726-40"
      [ "${tool##*/}" = camsim ] || [ "${tool##*/}" = talkline-talk ] || [ "${tool##*/}" = talkline-codec ] || values=""
      ;;
    --packing) values="msb lsb" ;;
    --status) values="line json" ;;
    --mic)
      values=$("$tool" --list-devices 2>/dev/null | sed -n -E 's/^  --mic ([^ ]+) .*/\1/p')
      ;;
    --input | --wav | --events | --annotate | --timeline | --password-file | --sdp)
      COMPREPLY=($(compgen -f -- "$cur"))
      [ "$prev" = --input ] || [ "$prev" = --events ] || [ "$prev" = --sdp ] && COMPREPLY+=($(compgen -W "-" -- "$cur"))
      return
      ;;
    --record)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --http | --udp | --rtsp | --user | --realm | --tone | --gain | --seconds | --frames | --chunk | --max-delay)
      return  # a value of the user's own
      ;;
  esac
  if [ -n "$values" ]; then
    COMPREPLY=($(compgen -W "$values" -- "$cur"))
    return
  fi
  if [ "${tool##*/}" = talkline-codec ] && [ "$cword" -eq 1 ] && [[ $cur != -* ]]; then
    COMPREPLY=($(compgen -W "encode decode snr" -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_camtalk_tool_options "$tool")" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _camtalk_tool talkline-talk camsim talkline-codec ocula-watch
