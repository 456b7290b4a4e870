# bash completion for tarvik-updater-cli
_tarvik_updater_cli()
{
    local cur prev
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    case "$prev" in
        --port|--ports|--timeout|--gauge-id|--expect-sha256|--since|--until|--package|--station|--limit|--older-than) return ;;
        --outcome) COMPREPLY=($(compgen -W "passed failed aborted interrupted running" -- "$cur")); return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "--port --ports --all-ports --list --list-ports --plain --json --timeout --allow-partial --expect-sha256
            --gauge-id --since --until --outcome --package --station --limit --csv --server --sync --prune --older-than
            --help --version" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -W "records" -- "$cur") $(compgen -f -X '!*.zip' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _tarvik_updater_cli tarvik-updater-cli
