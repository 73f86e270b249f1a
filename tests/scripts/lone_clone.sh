# Sourced by the checks that run the README's commands in a lone clone.
#
# lone_clone ROOT DEST: clones the repository at ROOT into DEST (which must not
# exist): its checked-out commit plus the working tree's changes to tracked
# files, nothing beside it. Prints why and answers 1 when a step fails.
lone_clone() {
  local root="$1" dest="$2" head diff
  head="$(git -C "$root" rev-parse HEAD)" || { echo "$root is no git repository"; return 1; }
  git clone -q --no-checkout "$root" "$dest" || { echo "git clone failed"; return 1; }
  git -C "$dest" checkout -q --detach "$head" || { echo "checking out $head failed"; return 1; }
  diff="$dest.changes.diff"
  git -C "$root" diff --binary HEAD > "$diff" || { echo "git diff failed"; return 1; }
  if [ -s "$diff" ]; then
    git -C "$dest" apply --whitespace=nowarn "$diff" || { echo "the working tree's changes do not apply"; return 1; }
  fi
  rm -f "$diff"
}
