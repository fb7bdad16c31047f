// Tag and attribute names of the binary markup of LIT books, by number.
// Within one map the first entry of a number wins.
#include "xel_lit_tables.h"

namespace xellit {

// Constant lookup data with no functions: tag names sit in arrays indexed directly by tag number,
// while attribute names sit in lists of number and name pairs that end at a null name. A document
// tag number serves twice, as the index into kDocumentTags for the name and into
// kDocumentTagAttributes for that tag's own attribute list. kDocumentAttributes is a further list
// tied to no single tag. A null tag name marks a number without a name, and a null list pointer
// marks a tag without a list of its own. An index must be checked against the array size first, so
// below 43 for package tags and below 109 for document tags.
const char* const kPackageTags[43] = {
    nullptr,           // 0
    "package",         // 1
    "dc:Title",        // 2
    "dc:Creator",      // 3
    nullptr,           // 4
    nullptr,           // 5
    nullptr,           // 6
    nullptr,           // 7
    nullptr,           // 8
    nullptr,           // 9
    nullptr,           // 10
    nullptr,           // 11
    nullptr,           // 12
    nullptr,           // 13
    nullptr,           // 14
    nullptr,           // 15
    "manifest",        // 16
    "item",            // 17
    "spine",           // 18
    "itemref",         // 19
    "metadata",        // 20
    "dc-metadata",     // 21
    "dc:Subject",      // 22
    "dc:Description",  // 23
    "dc:Publisher",    // 24
    "dc:Contributor",  // 25
    "dc:Date",         // 26
    "dc:Type",         // 27
    "dc:Format",       // 28
    "dc:Identifier",   // 29
    "dc:Source",       // 30
    "dc:Language",     // 31
    "dc:Relation",     // 32
    "dc:Coverage",     // 33
    "dc:Rights",       // 34
    "x-metadata",      // 35
    "meta",            // 36
    "tours",           // 37
    "tour",            // 38
    "site",            // 39
    "guide",           // 40
    "reference",       // 41
    nullptr,           // 42
};

// The position in the array is the tag number; the trailing numbers are just comments that the
// compiler does not check. Removing a line still compiles: later names move down by one and the
// last slot is filled with nullptr, so number 74 would give "param" instead of "p". Keep a nullptr
// wherever a number has no name. Entries 61, 63 and 64 are real strings built from their own
// number, so a null test treats them as named tags. The size must match kDocumentTagAttributes,
// which is indexed by the same number.
const char* const kDocumentTags[109] = {
    nullptr,       // 0
    nullptr,       // 1
    nullptr,       // 2
    "a",           // 3
    "acronym",     // 4
    "address",     // 5
    "applet",      // 6
    "area",        // 7
    "b",           // 8
    "base",        // 9
    "basefont",    // 10
    "bdo",         // 11
    "bgsound",     // 12
    "big",         // 13
    "blink",       // 14
    "blockquote",  // 15
    "body",        // 16
    "br",          // 17
    "button",      // 18
    "caption",     // 19
    "center",      // 20
    "cite",        // 21
    "code",        // 22
    "col",         // 23
    "colgroup",    // 24
    nullptr,       // 25
    nullptr,       // 26
    "dd",          // 27
    "del",         // 28
    "dfn",         // 29
    "dir",         // 30
    "div",         // 31
    "dl",          // 32
    "dt",          // 33
    "em",          // 34
    "embed",       // 35
    "fieldset",    // 36
    "font",        // 37
    "form",        // 38
    "frame",       // 39
    "frameset",    // 40
    nullptr,       // 41
    "h1",          // 42
    "h2",          // 43
    "h3",          // 44
    "h4",          // 45
    "h5",          // 46
    "h6",          // 47
    "head",        // 48
    "hr",          // 49
    "html",        // 50
    "i",           // 51
    "iframe",      // 52
    "img",         // 53
    "input",       // 54
    "ins",         // 55
    "kbd",         // 56
    "label",       // 57
    "legend",      // 58
    "li",          // 59
    "link",        // 60
    "tag61",       // 61
    "map",         // 62
    "tag63",       // 63
    "tag64",       // 64
    "meta",        // 65
    "nextid",      // 66
    "nobr",        // 67
    "noembed",     // 68
    "noframes",    // 69
    "noscript",    // 70
    "object",      // 71
    "ol",          // 72
    "option",      // 73
    "p",           // 74
    "param",       // 75
    "plaintext",   // 76
    "pre",         // 77
    "q",           // 78
    "rp",          // 79
    "rt",          // 80
    "ruby",        // 81
    "s",           // 82
    "samp",        // 83
    "script",      // 84
    "select",      // 85
    "small",       // 86
    "span",        // 87
    "strike",      // 88
    "strong",      // 89
    "style",       // 90
    "sub",         // 91
    "sup",         // 92
    "table",       // 93
    "tbody",       // 94
    "tc",          // 95
    "td",          // 96
    "textarea",    // 97
    "tfoot",       // 98
    "th",          // 99
    "thead",       // 100
    "title",       // 101
    "tr",          // 102
    "tt",          // 103
    "u",           // 104
    "ul",          // 105
    "var",         // 106
    "wbr",         // 107
    nullptr,       // 108
};

// The numbers run from 3 to 22 without a gap, but the list starts at 3, so an entry's position is
// not its number and a lookup has to compare the number field. The array size is deduced from the
// entries, which leaves the null name at the end as the stop mark for a scan through a plain
// pointer. Three names begin with '<', a character that XML does not allow in a name, so they
// cannot coincide with a well-formed attribute name.
const LitAttribute kPackageAttributes[] = {
    {3, "<guid"},      {4, "<minimum_level"},     {5, "<attr5"}, {6, "id"},        {7, "href"},
    {8, "media-type"}, {9, "fallback"},           {10, "idref"}, {11, "xmlns:dc"}, {12, "xmlns:oebpackage"},
    {13, "role"},      {14, "file-as"},           {15, "event"}, {16, "scheme"},   {17, "title"},
    {18, "type"},      {19, "unique-identifier"}, {20, "name"},  {21, "content"},  {22, "xml:lang"},
    {0, nullptr}};

// This list overlaps the per-tag lists in just four numbers: 32838 title, 32843 style, 33770 class
// and 33771 id. The names agree in each case, so the result is the same whichever list is searched
// first. Keep that true when adding an entry, because a number that means something else in a
// per-tag list would make the search order matter. Gaps in the event numbers are partly filled by
// those lists: 38779, missing here, is onselect for body, input and textarea.
const LitAttribute kDocumentAttributes[] = {{32784, "tabindex"},
                                            {32838, "title"},
                                            {32843, "style"},
                                            {32845, "disabled"},
                                            {33770, "class"},
                                            {33771, "id"},
                                            {33790, "datafld"},
                                            {33791, "datasrc"},
                                            {33792, "dataformatas"},
                                            {34774, "accesskey"},
                                            {37778, "lang"},
                                            {37869, "language"},
                                            {37886, "dir"},
                                            {38769, "onmouseover"},
                                            {38770, "onmouseout"},
                                            {38771, "onmousedown"},
                                            {38772, "onmouseup"},
                                            {38773, "onmousemove"},
                                            {38774, "onkeydown"},
                                            {38775, "onkeyup"},
                                            {38776, "onkeypress"},
                                            {38777, "onclick"},
                                            {38778, "ondblclick"},
                                            {38782, "onhelp"},
                                            {38783, "onfocus"},
                                            {38784, "onblur"},
                                            {38787, "onrowexit"},
                                            {38788, "onrowenter"},
                                            {38790, "onbeforeupdate"},
                                            {38791, "onafterupdate"},
                                            {38794, "onreadystatechange"},
                                            {38800, "onscroll"},
                                            {38804, "ondragstart"},
                                            {38805, "onresize"},
                                            {38806, "onselectstart"},
                                            {38807, "onerrorupdate"},
                                            {38809, "ondatasetchanged"},
                                            {38810, "ondataavailable"},
                                            {38811, "ondatasetcomplete"},
                                            {38812, "onfilterchange"},
                                            {38815, "onlosecapture"},
                                            {38816, "onpropertychange"},
                                            {38818, "ondrag"},
                                            {38819, "ondragend"},
                                            {38820, "ondragenter"},
                                            {38821, "ondragover"},
                                            {38822, "ondragleave"},
                                            {38823, "ondrop"},
                                            {38824, "oncut"},
                                            {38825, "oncopy"},
                                            {38826, "onpaste"},
                                            {38827, "onbeforecut"},
                                            {38828, "onbeforecopy"},
                                            {38829, "onbeforepaste"},
                                            {38831, "onrowsdelete"},
                                            {38832, "onrowsinserted"},
                                            {38833, "oncellchange"},
                                            {38834, "oncontextmenu"},
                                            {38838, "onbeforeeditfocus"},
                                            {0, nullptr}};

namespace {

// Low numbers have a meaning only together with the tag. Here 1004 is target, but it is href for
// base, src for img and rules for table, so a list must never be searched on behalf of another
// tag. The closing pair with number 0 and a null name is what ends a scan; without it a reader
// would run past the array, since a pointer to the list carries no length.
const LitAttribute kMap_a[] = {{1, "href"},      {1004, "target"},  {1006, "rel"},   {1007, "rev"},
                               {1008, "urn"},    {1009, "methods"}, {32769, "name"}, {32838, "title"},
                               {32843, "style"}, {33770, "class"},  {33771, "id"},   {0, nullptr}};

// The four common attributes are not repeated in this list. Number 32838, for example, is found
// here under no name, but kDocumentAttributes has it as title.
const LitAttribute kMap_address[] = {{37785, "clear"}, {0, nullptr}};

// The numbers 35771 to 35782 listed here carry the same names in kMap_object. They do not carry
// over to the frame lists, where 35771 is border, 35772 is frameborder and 35775 is marginheight.
const LitAttribute kMap_applet[] = {{32769, "name"},    {32774, "width"}, {32775, "height"},   {32842, "align"},
                                    {35771, "classid"}, {35772, "data"},  {35775, "codebase"}, {35776, "codetype"},
                                    {35777, "code"},    {35778, "type"},  {35781, "vspace"},   {35782, "hspace"},
                                    {38798, "onerror"}, {0, nullptr}};

// Number 1 is href here as it is for a, but the numbers after it differ: target is 1005 instead of
// 1004, and 1006 and 1007 are alt and nohref instead of rel and rev.
const LitAttribute kMap_area[] = {{1, "href"},      {1002, "shape"},  {1003, "coords"}, {1005, "target"},
                                  {1006, "alt"},    {1007, "nohref"}, {32838, "title"}, {32843, "style"},
                                  {33770, "class"}, {33771, "id"},    {0, nullptr}};

// Many inline tags have exactly these four entries, among them big, cite, code, em, span, strong
// and var. Each still has its own array, so an attribute added for one of them does not appear on
// the others.
const LitAttribute kMap_b[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// The pair is shifted against kMap_a: 1004 is href here and target there, while target has moved
// to 1005.
const LitAttribute kMap_base[] = {{1004, "href"}, {1005, "target"}, {0, nullptr}};

// Color and face share their numbers with kMap_font, but size does not: it is 37795 here and 37788
// there.
const LitAttribute kMap_basefont[] = {{37771, "color"}, {37787, "face"}, {37795, "size"}, {0, nullptr}};

// The values 1002 to 1005 are reused by many tags with other meanings; 1003 is loop here, alt for
// img and border for table.
const LitAttribute kMap_bgsound[] = {{1002, "src"}, {1003, "loop"}, {1004, "volume"}, {1005, "balance"}, {0, nullptr}};

const LitAttribute kMap_big[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// The same five entries appear in the lists of br, center and pre: the four common attributes plus
// 37785, which is clear wherever it occurs in these lists.
const LitAttribute kMap_blockquote[] = {{32838, "title"}, {32843, "style"}, {33770, "class"},
                                        {33771, "id"},    {37785, "clear"}, {0, nullptr}};

// Several numbers change meaning against other tags. 37771 is text here but color for font,
// basefont and hr, and 2011 to 2013 are link, alink and vlink here but alt, src and border for
// input. The load, unload and print events use the same numbers as in kMap_frameset, and 65036 is
// the largest number in these tables, so the number field has to hold values beyond the signed
// 16-bit range.
const LitAttribute kMap_body[] = {
    {2011, "link"},           {2012, "alink"},         {2013, "vlink"},         {32838, "title"},
    {32843, "style"},         {33770, "class"},        {33771, "id"},           {37770, "background"},
    {37771, "text"},          {37774, "nowrap"},       {37806, "topmargin"},    {37807, "rightmargin"},
    {37808, "bottommargin"},  {37809, "leftmargin"},   {37814, "bgproperties"}, {37848, "scroll"},
    {38779, "onselect"},      {38801, "onload"},       {38802, "onunload"},     {38808, "onbeforeunload"},
    {38835, "onbeforeprint"}, {38836, "onafterprint"}, {65036, "bgcolor"},      {0, nullptr}};

const LitAttribute kMap_br[] = {{32838, "title"}, {32843, "style"}, {33770, "class"},
                                {33771, "id"},    {37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_button[] = {{2001, "type"}, {32769, "name"}, {0, nullptr}};

// The name align belongs to more than one number. Captions, headings, paragraphs and table cells
// use 32841, whereas images, objects, legends and the table itself use 32842, and frame and select
// use 32768. A search from name to number therefore needs the tag as well.
const LitAttribute kMap_caption[] = {{32838, "title"}, {32841, "align"},  {32843, "style"}, {33770, "class"},
                                     {33771, "id"},    {37800, "valign"}, {0, nullptr}};

const LitAttribute kMap_center[] = {{32838, "title"}, {32843, "style"}, {33770, "class"},
                                    {33771, "id"},    {37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_cite[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

const LitAttribute kMap_code[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// Identical in content to kMap_colgroup below, so a change to one normally concerns the other. The
// four common attributes are left to kDocumentAttributes here.
const LitAttribute kMap_col[] = {{1002, "span"},    {32774, "width"},   {32841, "align"},
                                 {37800, "valign"}, {65036, "bgcolor"}, {0, nullptr}};

const LitAttribute kMap_colgroup[] = {{1002, "span"},    {32774, "width"},   {32841, "align"},
                                      {37800, "valign"}, {65036, "bgcolor"}, {0, nullptr}};

// Matches kMap_dt entry for entry; kMap_div has the same entries plus align under 32841.
const LitAttribute kMap_dd[] = {{32838, "title"}, {32843, "style"},  {33770, "class"},
                                {33771, "id"},    {37774, "nowrap"}, {0, nullptr}};

const LitAttribute kMap_dfn[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

const LitAttribute kMap_div[] = {{32838, "title"}, {32841, "align"},  {32843, "style"}, {33770, "class"},
                                 {33771, "id"},    {37774, "nowrap"}, {0, nullptr}};

// Compact is 1002 in this list but 1003 for ol and ul, where 1002 has no entry.
const LitAttribute kMap_dl[] = {{1002, "compact"}, {32838, "title"}, {32843, "style"},
                                {33770, "class"},  {33771, "id"},    {0, nullptr}};

const LitAttribute kMap_dt[] = {{32838, "title"}, {32843, "style"},  {33770, "class"},
                                {33771, "id"},    {37774, "nowrap"}, {0, nullptr}};

const LitAttribute kMap_em[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// Number 35775 stands here twice, and the order decides the result: a scan from the top stops at
// codebase and does not reach src. Sorting or regrouping the entries without keeping equal numbers
// in order would change the name that is found. Several neighbours also differ from applet and
// object, such as 35777, which is units here and code there.
const LitAttribute kMap_embed[] = {{32769, "name"},    {32774, "width"},       {32775, "height"},   {32842, "align"},
                                   {35773, "palette"}, {35774, "pluginspage"}, {35775, "codebase"}, {35775, "src"},
                                   {35777, "units"},   {35778, "type"},        {35779, "hidden"},   {0, nullptr}};

// One entry is enough, since the list holds just what is particular to the tag; kMap_legend is the
// same. Align is 32842 here, not the 32841 of headings and paragraphs.
const LitAttribute kMap_fieldset[] = {{32842, "align"}, {0, nullptr}};

// Font size is 37788, distinct from the 37795 of basefont, although color and face are the same in
// both lists.
const LitAttribute kMap_font[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"},
                                  {37771, "color"}, {37787, "face"},  {37788, "size"},  {0, nullptr}};

// Target is 1007 for a form. The same number is rev for a, rel for link and media for style, so it
// cannot be moved to a shared list.
const LitAttribute kMap_form[] = {{1002, "action"},    {1004, "enctype"},        {1005, "method"},
                                  {1007, "target"},    {1012, "accept-charset"}, {32769, "name"},
                                  {38780, "onsubmit"}, {38781, "onreset"},       {0, nullptr}};

// The entries from 35769 to 35777 are the same as in kMap_iframe, but the two lists part on either
// side of them: align is 32768 here and 32842 there, and 36770 is bordercolor here but vspace
// there. Merging them would give one of the tags wrong names.
const LitAttribute kMap_frame[] = {{32768, "align"},       {32769, "name"},         {35769, "src"},
                                   {35771, "border"},      {35772, "frameborder"},  {35773, "framespacing"},
                                   {35774, "marginwidth"}, {35775, "marginheight"}, {35776, "noresize"},
                                   {35777, "scrolling"},   {36770, "bordercolor"},  {0, nullptr}};

// Frameset and frame share names but not numbers: frameborder is 1005 here and 35772 for frame,
// and bordercolor is 1004 here and 36770 there. Numbers 1002 and 1003 happen to agree with table
// as cols and border, but 1004 already differs, being rules for table.
const LitAttribute kMap_frameset[] = {{1001, "rows"},
                                      {1002, "cols"},
                                      {1003, "border"},
                                      {1004, "bordercolor"},
                                      {1005, "frameborder"},
                                      {1006, "framespacing"},
                                      {32769, "name"},
                                      {38801, "onload"},
                                      {38802, "onunload"},
                                      {38808, "onbeforeunload"},
                                      {38835, "onbeforeprint"},
                                      {38836, "onafterprint"},
                                      {0, nullptr}};

// The six heading lists and kMap_p have the same contents. They stay separate arrays because
// kDocumentTagAttributes names one per tag, so a change meant for all headings has to be made six
// times.
const LitAttribute kMap_h1[] = {{32838, "title"}, {32841, "align"}, {32843, "style"}, {33770, "class"},
                                {33771, "id"},    {37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_h2[] = {{32838, "title"}, {32841, "align"}, {32843, "style"}, {33770, "class"},
                                {33771, "id"},    {37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_h3[] = {{32838, "title"}, {32841, "align"}, {32843, "style"}, {33770, "class"},
                                {33771, "id"},    {37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_h4[] = {{32838, "title"}, {32841, "align"}, {32843, "style"}, {33770, "class"},
                                {33771, "id"},    {37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_h5[] = {{32838, "title"}, {32841, "align"}, {32843, "style"}, {33770, "class"},
                                {33771, "id"},    {37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_h6[] = {{32838, "title"}, {32841, "align"}, {32843, "style"}, {33770, "class"},
                                {33771, "id"},    {37785, "clear"}, {0, nullptr}};

// Number 32775 is size in this list, while the other lists that contain it call it height. Do not
// copy the usual width and height pair here.
const LitAttribute kMap_hr[] = {{1002, "noshade"}, {32774, "width"}, {32775, "size"},  {32838, "title"},
                                {32841, "align"},  {32843, "style"}, {33770, "class"}, {33771, "id"},
                                {37771, "color"},  {0, nullptr}};

const LitAttribute kMap_i[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// Unlike frame, this list has width, height and hspace. It also reads 36770 as vspace, so the last
// two entries must not be aligned with those of kMap_frame.
const LitAttribute kMap_iframe[] = {{32769, "name"},         {32774, "width"},        {32775, "height"},
                                    {32842, "align"},        {35769, "src"},          {35771, "border"},
                                    {35772, "frameborder"},  {35773, "framespacing"}, {35774, "marginwidth"},
                                    {35775, "marginheight"}, {35776, "noresize"},     {35777, "scrolling"},
                                    {36770, "vspace"},       {36771, "hspace"},       {0, nullptr}};

// Image attributes recur in kMap_input under other numbers. From alt to loop the difference is
// 1008, for example src at 1004 and 2012, but start breaks the pattern: 1014 + 1008 would be 2022,
// and the entry there is 2021. The numbers therefore have to be listed for each tag and cannot be
// computed from one another.
const LitAttribute kMap_img[] = {
    {1003, "alt"},    {1004, "src"},    {1005, "border"},   {1006, "vspace"},   {1007, "hspace"},  {1008, "lowsrc"},
    {1009, "vrml"},   {1010, "dynsrc"}, {1012, "loop"},     {1014, "start"},    {2003, "ismap"},   {2009, "usemap"},
    {32769, "name"},  {32774, "width"}, {32775, "height"},  {32838, "title"},   {32842, "align"},  {32843, "style"},
    {33770, "class"}, {33771, "id"},    {38797, "onabort"}, {38798, "onerror"}, {38801, "onload"}, {0, nullptr}};

// This list covers text fields, check boxes and image buttons together, because the tag number
// alone selects it and the value of type plays no part. Value is 37870 here, but 1002 for li and
// 1003 for option.
const LitAttribute kMap_input[] = {
    {2001, "type"},    {2003, "size"},      {2004, "maxlength"}, {2006, "readonly"}, {2008, "indeterminate"},
    {2010, "checked"}, {2011, "alt"},       {2012, "src"},       {2013, "border"},   {2014, "vspace"},
    {2015, "hspace"},  {2016, "lowsrc"},    {2017, "vrml"},      {2018, "dynsrc"},   {2020, "loop"},
    {2021, "start"},   {32769, "name"},     {32774, "width"},    {32775, "height"},  {32842, "align"},
    {37870, "value"},  {38779, "onselect"}, {38797, "onabort"},  {38798, "onerror"}, {38799, "onchange"},
    {38801, "onload"}, {0, nullptr}};

const LitAttribute kMap_kbd[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// For is 1001 on a label and 1005 on a script, where it stands next to event.
const LitAttribute kMap_label[] = {{1001, "for"}, {0, nullptr}};

const LitAttribute kMap_legend[] = {{32842, "align"}, {0, nullptr}};

// Type uses 37786 as in ol and ul, so the three list tags agree on it. The low numbers do not:
// 1002 is value here and compact for dl.
const LitAttribute kMap_li[] = {{1002, "value"}, {32838, "title"}, {32843, "style"}, {33770, "class"},
                                {33771, "id"},   {37786, "type"},  {0, nullptr}};

// Rel and rev sit one higher than in kMap_a: 1007 and 1008 here, 1006 and 1007 there. Searching
// the wrong list would turn a rel into a rev, since 1007 exists in both.
const LitAttribute kMap_link[] = {{1006, "href"},   {1007, "rel"},    {1008, "rev"},      {1009, "type"},
                                  {1017, "media"},  {1018, "target"}, {32838, "title"},   {32843, "style"},
                                  {33770, "class"}, {33771, "id"},    {38798, "onerror"}, {38801, "onload"},
                                  {0, nullptr}};

// The tag has a numbered name in kDocumentTags but still a list of its own, so 37785 resolves to
// clear for it. Tag 64 is named in the same way and has no list.
const LitAttribute kMap_tag61[] = {{37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_map[] = {{32769, "name"},  {32838, "title"}, {32843, "style"},
                                 {33770, "class"}, {33771, "id"},    {0, nullptr}};

// The range 6001 to 6008 is used by this tag alone. Its three events, 38789, 38795 and 38796, fall
// into gaps of kDocumentAttributes, so they can be named only through this list.
const LitAttribute kMap_tag63[] = {
    {6001, "scrolldelay"}, {6002, "direction"}, {6003, "behavior"},  {6004, "scrollamount"}, {6005, "loop"},
    {6006, "vspace"},      {6007, "hspace"},    {6008, "truespeed"}, {32774, "width"},       {32775, "height"},
    {38789, "onbounce"},   {38795, "onfinish"}, {38796, "onstart"},  {65036, "bgcolor"},     {0, nullptr}};

// Name is 32769, as in the other lists that hold that number, while http-equiv, content and url
// use low numbers that mean something else on other tags; 1014, charset here, is start for img.
const LitAttribute kMap_meta[] = {{1002, "http-equiv"}, {1003, "content"}, {1004, "url"},
                                  {1014, "charset"},    {32769, "name"},   {0, nullptr}};

const LitAttribute kMap_nextid[] = {{1013, "n"}, {0, nullptr}};

// Number 32768 occurs twice, so a scan from the top returns border and never gets to usemap. The
// relative order of these two entries is part of the data. The same number is align for frame and
// select, and name for param.
const LitAttribute kMap_object[] = {{32768, "border"},   {32768, "usemap"},   {32769, "name"},    {32774, "width"},
                                    {32775, "height"},   {32838, "title"},    {32842, "align"},   {32843, "style"},
                                    {33770, "class"},    {33771, "id"},       {35771, "classid"}, {35772, "data"},
                                    {35775, "codebase"}, {35776, "codetype"}, {35777, "code"},    {35778, "type"},
                                    {35781, "vspace"},   {35782, "hspace"},   {38798, "onerror"}, {0, nullptr}};

// Start is 1004 here, against 1014 for img and 2021 for input. Compact at 1003 and type at 37786
// agree with kMap_ul, which has no start.
const LitAttribute kMap_ol[] = {{1003, "compact"}, {1004, "start"}, {32838, "title"}, {32843, "style"},
                                {33770, "class"},  {33771, "id"},   {37786, "type"},  {0, nullptr}};

// Value is 1003 here but 1002 for li, so even closely related names have to be looked up under
// their own tag.
const LitAttribute kMap_option[] = {{1002, "selected"}, {1003, "value"}, {0, nullptr}};

const LitAttribute kMap_p[] = {{32838, "title"}, {32841, "align"}, {32843, "style"}, {33770, "class"},
                               {33771, "id"},    {37785, "clear"}, {0, nullptr}};

// The three entries share number 32768, and the first one decides: a scan returns name, and value
// and type are not reached. Reordering them would change the name given to each param attribute
// with this number. Note that name is 32768 here, not the 32769 used by the other lists that
// contain it.
const LitAttribute kMap_param[] = {{32768, "name"}, {32768, "value"}, {32768, "type"}, {0, nullptr}};

const LitAttribute kMap_plaintext[] = {{37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_pre[] = {{32838, "title"}, {32843, "style"}, {33770, "class"},
                                 {33771, "id"},    {37785, "clear"}, {0, nullptr}};

const LitAttribute kMap_q[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

const LitAttribute kMap_s[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

const LitAttribute kMap_samp[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// Type is 1010 for a script, 1009 for a link and 1003 for a style, so the three tags that bring in
// outside or embedded content cannot share one list.
const LitAttribute kMap_script[] = {{1002, "src"},  {1005, "for"},      {1006, "event"}, {1008, "defer"},
                                    {1010, "type"}, {38798, "onerror"}, {0, nullptr}};

// Align uses 32768 here, which is border for object and name for param. Onchange, 38799, has the
// same number for input and textarea but is absent from kDocumentAttributes, so each of the three
// lists has to contain it.
const LitAttribute kMap_select[] = {{1003, "size"},  {1004, "multiple"},  {32768, "align"},
                                    {32769, "name"}, {38799, "onchange"}, {0, nullptr}};

const LitAttribute kMap_small[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

const LitAttribute kMap_span[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

const LitAttribute kMap_strike[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

const LitAttribute kMap_strong[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// Title is repeated here, but style, class and id are not; their numbers are still present in
// kDocumentAttributes. Media is 1007, against 1017 for link.
const LitAttribute kMap_style[] = {{1003, "type"},     {1007, "media"},   {32838, "title"},
                                   {38798, "onerror"}, {38801, "onload"}, {0, nullptr}};

const LitAttribute kMap_sub[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

const LitAttribute kMap_sup[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// Align is 32842 for the table as a whole, while its rows, cells and columns use 32841. The three
// border colours, 37797 to 37799, keep their numbers in the td, th and tr lists. Number 1005 is
// frame here and 1006 is cellspacing, though frameset uses the same two for frameborder and
// framespacing.
const LitAttribute kMap_table[] = {{1002, "cols"},
                                   {1003, "border"},
                                   {1004, "rules"},
                                   {1005, "frame"},
                                   {1006, "cellspacing"},
                                   {1007, "cellpadding"},
                                   {1018, "datapagesize"},
                                   {32774, "width"},
                                   {32775, "height"},
                                   {32838, "title"},
                                   {32842, "align"},
                                   {32843, "style"},
                                   {33770, "class"},
                                   {33771, "id"},
                                   {37770, "background"},
                                   {37797, "bordercolor"},
                                   {37798, "bordercolorlight"},
                                   {37799, "bordercolordark"},
                                   {65036, "bgcolor"},
                                   {0, nullptr}};

// The lists for tfoot and thead hold the same three entries. Together with 65036 for bgcolor,
// these numbers also match those in the row and cell lists.
const LitAttribute kMap_tbody[] = {{32841, "align"}, {37800, "valign"}, {65036, "bgcolor"}, {0, nullptr}};

// This list has align and valign but, unlike tbody, no 65036, which is not in kDocumentAttributes
// either; bgcolor is therefore not a known name for tag 95.
const LitAttribute kMap_tc[] = {{32841, "align"}, {37800, "valign"}, {0, nullptr}};

// Has the same sixteen entries as kMap_th, so keep the two in step. The low numbers are again
// local: 2003 is colspan here, size for input and ismap for img.
const LitAttribute kMap_td[] = {{2002, "rowspan"},
                                {2003, "colspan"},
                                {32774, "width"},
                                {32775, "height"},
                                {32838, "title"},
                                {32841, "align"},
                                {32843, "style"},
                                {33770, "class"},
                                {33771, "id"},
                                {37770, "background"},
                                {37774, "nowrap"},
                                {37797, "bordercolor"},
                                {37798, "bordercolorlight"},
                                {37799, "bordercolordark"},
                                {37800, "valign"},
                                {65036, "bgcolor"},
                                {0, nullptr}};

// Readonly is 7005 here and 2006 for input, and cols is 7003 where frameset and table use 1002.
// The 7000 range appears in no other list of these tables.
const LitAttribute kMap_textarea[] = {{7002, "rows"},  {7003, "cols"},      {7004, "wrap"},      {7005, "readonly"},
                                      {32769, "name"}, {38779, "onselect"}, {38799, "onchange"}, {0, nullptr}};

const LitAttribute kMap_tfoot[] = {{32841, "align"}, {37800, "valign"}, {65036, "bgcolor"}, {0, nullptr}};

const LitAttribute kMap_th[] = {{2002, "rowspan"},
                                {2003, "colspan"},
                                {32774, "width"},
                                {32775, "height"},
                                {32838, "title"},
                                {32841, "align"},
                                {32843, "style"},
                                {33770, "class"},
                                {33771, "id"},
                                {37770, "background"},
                                {37774, "nowrap"},
                                {37797, "bordercolor"},
                                {37798, "bordercolorlight"},
                                {37799, "bordercolordark"},
                                {37800, "valign"},
                                {65036, "bgcolor"},
                                {0, nullptr}};

const LitAttribute kMap_thead[] = {{32841, "align"}, {37800, "valign"}, {65036, "bgcolor"}, {0, nullptr}};

// A row has height, 32775, but no entry for width, 32774, in contrast to the cell lists. Its
// colour and alignment numbers are the same as theirs.
const LitAttribute kMap_tr[] = {
    {32775, "height"},          {32838, "title"},  {32841, "align"},       {32843, "style"},
    {33770, "class"},           {33771, "id"},     {37797, "bordercolor"}, {37798, "bordercolorlight"},
    {37799, "bordercolordark"}, {37800, "valign"}, {65036, "bgcolor"},     {0, nullptr}};

const LitAttribute kMap_tt[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

const LitAttribute kMap_u[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

// Differs from kMap_ol just by lacking start at 1004.
const LitAttribute kMap_ul[] = {{1003, "compact"}, {32838, "title"}, {32843, "style"}, {33770, "class"},
                                {33771, "id"},     {37786, "type"},  {0, nullptr}};

const LitAttribute kMap_var[] = {{32838, "title"}, {32843, "style"}, {33770, "class"}, {33771, "id"}, {0, nullptr}};

}  // namespace

// Keep this table aligned with kDocumentTags: slot 93 there is "table" and here kMap_table, so tag
// 93 with attribute 1004 gives rules. As in that array, a dropped line compiles and shifts the
// rest, which would pair tags with foreign lists. A null slot does not mean an unknown tag: 48 and
// 50 are head and html, named but without a list, so test the pointer before scanning. The slots
// hold addresses of static arrays, fixed before any code runs, so static initialization order
// elsewhere does not matter. The arrays must be defined above this point.
const LitAttribute* const kDocumentTagAttributes[109] = {
    nullptr,          // 0
    nullptr,          // 1
    nullptr,          // 2
    kMap_a,           // 3
    nullptr,          // 4
    kMap_address,     // 5
    kMap_applet,      // 6
    kMap_area,        // 7
    kMap_b,           // 8
    kMap_base,        // 9
    kMap_basefont,    // 10
    nullptr,          // 11
    kMap_bgsound,     // 12
    kMap_big,         // 13
    nullptr,          // 14
    kMap_blockquote,  // 15
    kMap_body,        // 16
    kMap_br,          // 17
    kMap_button,      // 18
    kMap_caption,     // 19
    kMap_center,      // 20
    kMap_cite,        // 21
    kMap_code,        // 22
    kMap_col,         // 23
    kMap_colgroup,    // 24
    nullptr,          // 25
    nullptr,          // 26
    kMap_dd,          // 27
    nullptr,          // 28
    kMap_dfn,         // 29
    nullptr,          // 30
    kMap_div,         // 31
    kMap_dl,          // 32
    kMap_dt,          // 33
    kMap_em,          // 34
    kMap_embed,       // 35
    kMap_fieldset,    // 36
    kMap_font,        // 37
    kMap_form,        // 38
    kMap_frame,       // 39
    kMap_frameset,    // 40
    nullptr,          // 41
    kMap_h1,          // 42
    kMap_h2,          // 43
    kMap_h3,          // 44
    kMap_h4,          // 45
    kMap_h5,          // 46
    kMap_h6,          // 47
    nullptr,          // 48
    kMap_hr,          // 49
    nullptr,          // 50
    kMap_i,           // 51
    kMap_iframe,      // 52
    kMap_img,         // 53
    kMap_input,       // 54
    nullptr,          // 55
    kMap_kbd,         // 56
    kMap_label,       // 57
    kMap_legend,      // 58
    kMap_li,          // 59
    kMap_link,        // 60
    kMap_tag61,       // 61
    kMap_map,         // 62
    kMap_tag63,       // 63
    nullptr,          // 64
    kMap_meta,        // 65
    kMap_nextid,      // 66
    nullptr,          // 67
    nullptr,          // 68
    nullptr,          // 69
    nullptr,          // 70
    kMap_object,      // 71
    kMap_ol,          // 72
    kMap_option,      // 73
    kMap_p,           // 74
    kMap_param,       // 75
    kMap_plaintext,   // 76
    kMap_pre,         // 77
    kMap_q,           // 78
    nullptr,          // 79
    nullptr,          // 80
    nullptr,          // 81
    kMap_s,           // 82
    kMap_samp,        // 83
    kMap_script,      // 84
    kMap_select,      // 85
    kMap_small,       // 86
    kMap_span,        // 87
    kMap_strike,      // 88
    kMap_strong,      // 89
    kMap_style,       // 90
    kMap_sub,         // 91
    kMap_sup,         // 92
    kMap_table,       // 93
    kMap_tbody,       // 94
    kMap_tc,          // 95
    kMap_td,          // 96
    kMap_textarea,    // 97
    kMap_tfoot,       // 98
    kMap_th,          // 99
    kMap_thead,       // 100
    nullptr,          // 101
    kMap_tr,          // 102
    kMap_tt,          // 103
    kMap_u,           // 104
    kMap_ul,          // 105
    kMap_var,         // 106
    nullptr,          // 107
    nullptr,          // 108
};

}  // namespace xellit
