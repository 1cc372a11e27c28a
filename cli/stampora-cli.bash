# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for stampora-cli                                    -*- shell-script -*-
# Installed as share/bash-completion/completions/stampora-cli.

# Files (or, with -d, folders) through bash-completion's _filedir when it is loaded.
_stampora_cli_files() {
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    elif [[ $1 == -d ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_stampora_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n = || return
    else
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    fi

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'info stamp --help --version' -- "$cur"))
        return
    fi

    case ${words[1]} in
    info)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--json --help --' -- "$cur"))
        else
            _stampora_cli_files '@(jpg|jpeg|heic|heif|avif|JPG|JPEG|HEIC|HEIF|AVIF)'
        fi
        ;;
    stamp)
        case $prev in
        --settings)
            _stampora_cli_files ini
            return
            ;;
        --files-from)
            _stampora_cli_files
            return
            ;;
        --out | --relative-to)
            _stampora_cli_files -d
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
        --edge)
            COMPREPLY=($(compgen -W 'none outline shadow' -- "$cur"))
            return
            ;;
        --quality | --color | --font | --date-format | --time-format | --fixed-date | --dpi | \
            --suffix | -j | --jobs | --max-memory | --time-shift)
            return
            ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--settings --out --quality --corner --color --font
                --date-format --time-format --no-date --no-time --fixed-date --date-fallback --time-shift
                --edge --keep-exif --no-keep-exif --lossless --no-lossless --dpi -r --recursive -j --jobs --max-memory --relative-to --skip-existing --in-place --overwrite --suffix --files-from
                -0 --null -q --quiet --dry-run -h --help --' -- "$cur"))
        else
            _stampora_cli_files '@(jpg|jpeg|heic|heif|avif|JPG|JPEG|HEIC|HEIF|AVIF)'
        fi
        ;;
    esac
} &&
    complete -F _stampora_cli stampora-cli
