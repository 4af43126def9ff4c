# bash completion for norvax-bench: options, commands, and the card numbers of the running rack
# (norvax-bench itself says what may come next).
_norvax_bench() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $prev == --socket ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" \
        2>/dev/null)
}
complete -F _norvax_bench norvax-bench
