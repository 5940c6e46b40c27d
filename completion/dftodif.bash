# SPDX-License-Identifier: MIT
# bash completion for dftodif: its options, .DF data files, folders after -o,
# the encodings after --encoding, the header forms after --header.
_dftodif() {
  # shellcheck disable=SC2034 # words and cword are set by _init_completion
  local cur prev words cword
  _init_completion || return

  case "$prev" in
    -o)
      _filedir -d
      return
      ;;
    --encoding)
      mapfile -t COMPREPLY < <(compgen -W 'cp437 utf-8' -- "$cur")
      return
      ;;
    --header)
      mapfile -t COMPREPLY < <(compgen -W 'single three' -- "$cur")
      return
      ;;
    -j | --jobs)
      # A number of jobs: offer the number of processors.
      mapfile -t COMPREPLY < <(compgen -W "$(nproc 2>/dev/null || echo 1)" -- "$cur")
      return
      ;;
    -h | --help | --version)
      return
      ;;
  esac

  if [[ "$cur" == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-o --csv --xlsx --info --json --check --salvage --encoding --header -j --jobs
      -q --quiet -f --force -h --help --version' -- "$cur")
    return
  fi
  # Data files in any case of the extension, and folders on the way to them.
  _filedir '[Dd][Ff]'
}
complete -F _dftodif dftodif
