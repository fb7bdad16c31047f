#!/bin/sh
# Seeds of fuzz_global_cfg: the first byte chooses the digest (0 none, 1
# current key, 2 legacy key), the rest is the file's content before it.
cd "$(dirname "$0")/global_cfg" || exit 1
# Compact tree: root, id 517 = 31, subtree 2308 with 1284 = 0x4041.
printf '\001\000\000\101\005\002\037\377\100\004\011\102\004\005\101\100\377\377\377' > compact-with-digest
# The same bytes without a digest (refused), and cut short behind a digest.
printf '\000\000\000\101\005\002\037\377\377' > no-digest
printf '\001\000\000\101\005' > cut
# A record claiming a 2 GB value.
printf '\001\000\000\076\005\377\377\377\177' > huge-length
# Legacy form: root id 0 length 0, id 517 = 31, end marks.
printf '\002\000\000\000\000\005\002\001\000\037\377\377\377\377' > legacy
# Empty tree with a digest.
printf '\001' > empty
