# bash completion for tarvik-gauge-sim
_tarvik_gauge_sim()
{
    local cur="${COMP_WORDS[COMP_CWORD]}"
    COMPREPLY=($(compgen -W "--port --on-after --demo --no-status --baud --latency-ms --write-ms --fault --help --version" -- "$cur"))
}
complete -F _tarvik_gauge_sim tarvik-gauge-sim
