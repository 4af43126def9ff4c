#compdef norvax-bench
# zsh completion for norvax-bench: what bash's offers (norvax-bench.bash), from the same
# answer of norvax-bench itself, with each command's summary beside it; status 10 asks for a
# file name.
_norvax-bench() {
    local -a lines candidates
    local line rc=0
    lines=("${(@f)$("${words[1]}" __complete-described "${(@)words[2,CURRENT]}" 2>/dev/null)}") ||
        rc=$?
    if ((rc == 10)); then
        _files
        return
    fi
    for line in "${lines[@]}"; do
        [[ -n $line ]] && candidates+=("$line")
    done
    ((${#candidates})) && _describe -t values norvax-bench candidates
}
_norvax-bench "$@"
