#!/bin/sh
# Seeds of fuzz_collection_db: the first byte chooses the digest (0 none, 1
# current key, 2 legacy key), the rest is the file's content before it.
cd "$(dirname "$0")/collection_db" || exit 1
# Compact: root, list 2311 with record 0 "a.qlb" (title 34 "Hi").
printf '\001\000\000\100\007\011\012\000a\000.\000q\000l\000b\000\004\042H\000i\000\377\377\377\377' > compact
# The same record three times under ids 0, 1, 2 (one key, many records).
printf '\001\000\000\100\007\011\012\000a\000.\000q\000l\000b\000\377\012\001a\000.\000q\000l\000b\000\377\012\002a\000.\000q\000l\000b\000\377\377\377' > same-key
# Legacy: root, 2311, record 0 "a.qlb" with title "Hi".
printf '\002\000\000\000\000\007\011\000\000\000\000\012\000a\000.\000q\000l\000b\000\042\000\004\000H\000i\000\377\377\377\377\377\377\377\377' > legacy
# The compact bytes under the older key, and without a digest.
printf '\002\000\000\100\007\011\012\000a\000.\000q\000l\000b\000\377\377\377' > wrong-key
printf '\000\000\000\100\007\011\012\000a\000.\000q\000l\000b\000\377\377\377' > no-digest
# A value claiming 2 GB, cut short, and an empty tree.
printf '\001\000\000\100\007\011\076\000\377\377\377\177' > huge-length
printf '\001\000\000\100\007' > cut
printf '\001' > empty
