# bash completion for tarvik-pkg
_tarvik_pkg()
{
    local cur prev
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    case "$prev" in
        --key) COMPREPLY=($(compgen -f -X '!*.key' -- "$cur") $(compgen -d -- "$cur")); return ;;
        --password-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --counter) return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "--json --key --password-file --no-password --counter --help --version" -- "$cur"))
    elif [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "list verify show extract create sample keygen sign keys" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -X '!*.zip' -- "$cur") $(compgen -d -- "$cur"))
    fi
}
complete -F _tarvik_pkg tarvik-pkg
