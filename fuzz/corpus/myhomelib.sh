#!/bin/sh
# Seeds of fuzz_myhomelib: the first byte chooses the form (0 a catalogue
# file, 1 one book list's bytes), the rest is the content.
cd "$(dirname "$0")/myhomelib" || exit 1
fixtures=../../../tests/fixtures/inpx
{ printf '\000'; cat "$fixtures/zip.inpx"; } > catalogue-zip
{ printf '\000'; cat "$fixtures/stored.inpx"; } > catalogue-stored
S=$(printf '\004')
{ printf '\001'; printf 'Alpha,Beta,:%sx%sTitle One%sSeries One%s3%s12345%s2048%sx%sx%sfb2%s2009-01-31%sru%s%s\r\n' \
  "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S"; } > example-line
# Many references to one archive member, a bad byte, an unsafe name.
{ printf '\001'; for i in 1 2 3 4 5 6 7 8; do printf 'A,B:%s%sT%s%s0%s1%s%s%s%sfb2\n' "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S"; done; } > same-book
{ printf '\001'; printf 'M\374ller%s%sT%s%s%s../x%s%s%s%sfb2\r\rB%s%sT%s%s%s2%s%s%s%stxt' "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S" "$S"; } > bad-bytes
