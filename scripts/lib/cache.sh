# The machine's cache of this project, outside every clone: what is built or fetched
# once per machine and reused by every clone (the Windows dependency builds, their
# sources and apt lists, the bare root of scripts/fresh-root.sh). Sourced, not run.
#
# Each thing in it is a folder named by its key (what it was made from, and a recipe
# number), made in KEY.work beside it and moved to KEY when finished, with a .complete
# mark inside: a folder without the mark is an unfinished one and is made again.

# The user's cache folder, which holds this project's as velqo/.
velqo_cache_home="${XDG_CACHE_HOME:-${HOME:-/root}/.cache}"
velqo_cache_root="$velqo_cache_home/velqo"

# Whether the folder DIR is a finished one.
velqo_cache_complete() { [ -f "$1/.complete" ]; }

# Moves the finished WORK folder to DEST (an unfinished DEST goes) and marks it finished.
velqo_cache_publish() {  # WORK DEST
  rm -rf "$2"
  mv "$1" "$2"
  touch "$2/.complete"
}
