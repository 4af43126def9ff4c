# bash completion for norvax-bench: options, commands, and the card numbers of the running rack
# (norvax-bench itself says what may come next; status 10 asks for a file name).
_norvax_bench() {
    local cur=${COMP_WORDS[COMP_CWORD]} candidates status=0
    candidates=$("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null) ||
        status=$?
    if ((status == 10)); then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    elif [[ -n $candidates ]]; then
        mapfile -t COMPREPLY <<<"$candidates"
    else
        COMPREPLY=()
    fi
}
complete -F _norvax_bench norvax-bench
