# bash completion for stampora-cli                                    -*- shell-script -*-
# Installed as share/bash-completion/completions/stampora-cli.

_stampora_cli() {
    local cur prev words cword
    _init_completion -n = || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'info stamp --help --version' -- "$cur"))
        return
    fi

    case ${words[1]} in
    info)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--json --help --' -- "$cur"))
        else
            _filedir '@(jpg|jpeg|JPG|JPEG)'
        fi
        ;;
    stamp)
        case $prev in
        --settings)
            _filedir ini
            return
            ;;
        --files-from)
            _filedir
            return
            ;;
        --out)
            _filedir -d
            return
            ;;
        --corner)
            COMPREPLY=($(compgen -W 'lefttop righttop leftbottom rightbottom' -- "$cur"))
            return
            ;;
        --date-fallback)
            COMPREPLY=($(compgen -W 'none name mtime' -- "$cur"))
            return
            ;;
        --quality | --color | --font | --date-format | --time-format | --fixed-date | --dpi | \
            --suffix | -j | --jobs)
            return
            ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--settings --out --quality --corner --color --font
                --date-format --time-format --no-date --no-time --fixed-date --date-fallback
                --dpi -r --recursive -j --jobs --in-place --overwrite --suffix --files-from
                -0 --null -q --quiet --dry-run -h --help --' -- "$cur"))
        else
            _filedir '@(jpg|jpeg|JPG|JPEG)'
        fi
        ;;
    esac
} &&
    complete -F _stampora_cli stampora-cli
