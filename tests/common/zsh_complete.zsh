# zsh -f zsh_complete.zsh FOLDER WORDS
# Prints, one a line, what zsh's own completion offers after "kavus-cli
# WORDS" and a Tab, with the completion functions found in FOLDER: an
# interactive zsh runs on a pseudo-terminal, every match its completion adds
# is printed behind a marker, and the shell ends when the completion is over
# (or, when no completion ran, at the line typed after it).
zmodload zsh/zpty || exit 3
folder=$1
typed=$2
zpty shell zsh -f -i
zpty -w shell "PS1='' PS2='' RPS1=''; unsetopt beep"
zpty -w shell "fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D"
# Calls that only collect matches for the completion system pass through.
zpty -w shell 'compadd() { if [[ " $* " == *" -"[OAD]* ]]; then builtin compadd "$@"; return; fi; local -a kvsFound; builtin compadd -O kvsFound "$@"; local m; for m in $kvsFound; do print -r -- "KVS:$m"; done; builtin compadd "$@"; }'
zpty -w shell 'kvsOver() { print -r -- KVSOVER; exit }; comppostfuncs=(kvsOver)'
# The line is typed only once the line editor reads keys one by one: typed
# earlier, the terminal would still take ^U for its own line kill.
zpty -w shell "bindkey '^I' complete-word; zle-line-init() { print -r -- KVS''EDITING }; zle -N zle-line-init"
while zpty -r shell line; do
  [[ $line == *KVSEDITING* ]] && break
done
zpty -w -n shell "kavus-cli $typed"$'\t'$'\x15'"exit"$'\n'
while zpty -r shell line; do
  line=${line%$'\r\n'}
  line=${line%$'\n'}
  [[ $line == *KVS:* ]] && print -r -- ${line#*KVS:}
done
zpty -d shell 2>/dev/null
exit 0
