#!/bin/sh
# Seeds of fuzz_fictionbook_scan: small FictionBooks whose beginning the
# target's small text threshold cuts after the second paragraph of the body.
cd "$(dirname "$0")/fictionbook_scan" || exit 1
head='<?xml version="1.0" encoding="utf-8"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info><book-title>Seed</book-title><lang>en</lang></title-info></description>
<body><title><p>Seed</p></title><section>'
para='<p>The walk counts <emphasis>letters</emphasis> of a paragraph, and <strong>long</strong> ones, of eighty letters or more, make a line of their own in the book.</p>'
tail='</section></body></FictionBook>'
# A normal book: paragraphs, a subtitle, a poem and an empty line.
{ printf '%s\n' "$head"; for i in 1 2 3 4 5 6; do printf '%s\n' "$para"; done
  printf '<subtitle>* * *</subtitle><poem><stanza><v>A line</v></stanza></poem><empty-line/>\n'
  for i in 1 2 3; do printf '%s\n' "$para"; done; printf '%s\n' "$tail"; } > normal.fb2
# Nested 100 deep before the body.
{ printf '<FictionBook>'; i=0; while [ $i -lt 100 ]; do printf '<d>y'; i=$((i+1)); done
  i=0; while [ $i -lt 100 ]; do printf '</d>'; i=$((i+1)); done
  printf '<description><title-info><book-title>Deep</book-title></title-info></description><body><title><p>Deep</p></title>'
  for i in 1 2 3 4 5 6 7 8 9 10 11 12; do printf '%s\n' "$para"; done; printf '</body></FictionBook>\n'; } > deep.fb2
# A run of 3000 '&' in a paragraph after the beginning.
{ printf '%s\n' "$head"; for i in 1 2 3; do printf '%s\n' "$para"; done
  printf '<p>'; head -c 3000 /dev/zero | tr '\0' '&'; printf '</p>\n'
  for i in 1 2 3; do printf '%s\n' "$para"; done; printf '%s\n' "$tail"; } > ampersands.fb2
# The normal book cut inside a tag after its beginning.
head -c 1140 normal.fb2 > cut-in-tag.fb2
# A windows-1251 book with Cyrillic text.
{ printf '<?xml version="1.0" encoding="windows-1251"?>\n<FictionBook><description><title-info><book-title>Книга</book-title></title-info></description><body><title><p>Книга</p></title><section>\n'
  for i in 1 2 3 4 5 6; do printf '<p>Проход считает буквы абзаца, а длинные абзацы дают строку сами по себе, каждый.</p>\n'; done
  printf '%s\n' "$tail"; } | iconv -f UTF-8 -t WINDOWS-1251 > cp1251.fb2
# 300 declarations without a '[' before the body: each once looked for a '['
# to the end of the file.
{ printf '<FictionBook>'; i=0; while [ $i -lt 300 ]; do printf '<!x>'; i=$((i+1)); done
  printf '<description><title-info><book-title>Marks</book-title></title-info></description><body><title><p>Marks</p></title>'
  for i in 1 2 3 4 5 6 7 8 9 10 11 12; do printf '%s\n' "$para"; done; printf '</body></FictionBook>\n'; } > declarations.fb2
