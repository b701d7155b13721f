// The charset labels the engine recognises and their Windows code page numbers.
#include "tool/charset.h"

namespace tool {

// Labels must be lowercase, because charset_code_page lowercases its input and then compares
// exactly. Several labels may name one page: "iso-8859-1", "us-ascii" and "windows-1252" all give
// 1252, so byte 0x80 in text labelled iso-8859-1 decodes as the euro sign. The labels also serve
// open_converter as converter names of last resort, tried from the top down, so their spelling and
// the order of rows sharing a page both matter. "system" maps to 0, the same answer an unknown
// label gets: decoding then reads UTF-8 and encoding fails.
const charset_label charset_labels[] = {
    {"utf-7", 65000}, {"ibm737", 737}, {"ibm437", 437}, {"ibm775", 775}, {"big5", 950},
    {"iso-8859-7", 28597}, {"euc-jp", 51932}, {"gbk", 936}, {"iso-8859-4", 28594},
    {"ebcdic-cp-us", 37}, {"iso-8859-5", 28595}, {"dos-862", 862}, {"utf-8", 65001},
    {"ibm857", 857}, {"iso-8859-2", 28592}, {"iso-8859-15", 28605}, {"windows-1257", 1257},
    {"windows-874", 874}, {"windows-1254", 1254}, {"ibm852", 852}, {"windows-1255", 1255},
    {"utf-16be", 1201}, {"iso-8859-1", 1252}, {"ibm861", 861}, {"windows-1252", 1252}, {"oem", 1},
    {"euc-cn", 51936}, {"windows-1251", 1251}, {"x-ia5", 20105}, {"euc-kr", 51949},
    {"iso-8859-8-i", 38598}, {"x-ebcdic-spain-euro", 1145}, {"johab", 1361}, {"windows-1258", 1258},
    {"x-ebcdic-koreanextended", 20833}, {"iso-8859-8", 28598},
    {"x-ebcdic-denmarknorway-euro", 1142}, {"x-ebcdic-icelandic", 20871},
    {"x-ebcdic-cp-us-euro", 1140}, {"x-iscii-as", 57006}, {"iso-2022-jp", 50222},
    {"x-ebcdic-koreanandkoreanextended", 50933}, {"utf-16le", 1200}, {"x-ebcdic-italy-euro", 1144},
    {"x-iscii-de", 57002}, {"x-ebcdic-simplifiedchinese", 50935}, {"x-ebcdic-icelandic-euro", 1149},
    {"cp870", 870}, {"koi8-r", 20866}, {"x-ebcdic-international-euro", 1148}, {"us-ascii", 1252},
    {"x-ebcdic-spain", 20284}, {"x-iscii-be", 57003}, {"iso-2022-kr", 50225},
    {"x-ebcdic-denmarknorway", 20277}, {"x-mac-ce", 10029}, {"system", 0}, {"x-ebcdic-thai", 20838},
    {"x-ebcdic-italy", 20280}, {"x-ebcdic-arabic", 20420}, {"x-ebcdic-cyrillicrussian", 20880},
    {"x-ebcdic-hebrew", 20424}, {"ibm850", 850}, {"x-chinese-cns", 20000},
    {"x-ebcdic-greek", 20423}, {"hz-gb-2312", 52936}, {"windows-1250", 1250},
    {"x-ebcdic-cyrillicserbianbulgarian", 21025}, {"x-iscii-te", 57005},
    {"x-ebcdic-germany-euro", 1141}, {"x-ebcdic-traditionalchinese", 50937}, {"ibm869", 869},
    {"windows-1256", 1256}, {"asmo-708", 708}, {"ks_c_5601-1987", 949}, {"x-iscii-pa", 57011},
    {"x-ebcdic-turkish", 20905}, {"x-ia5-swedish", 20107}, {"macintosh", 10000},
    {"x-iscii-ka", 57008}, {"koi8-u", 21866}, {"x-mac-chinesetrad", 10002},
    {"x-ebcdic-japaneseandkana", 50930}, {"x-ebcdic-japanesekatakana", 20290},
    {"x-ebcdic-germany", 20273}, {"x-ebcdic-japaneseanduscanada", 50931}, {"x-iscii-or", 57007},
    {"gb2312", 936}, {"x-mac-chinesesimp", 10008}, {"x-ebcdic-japaneseandjapaneselatin", 50939},
    {"x-mac-cyrillic", 10007}, {"x-ebcdic-greekmodern", 875}, {"csiso2022jp", 50221},
    {"x-mac-icelandic", 10079}, {"x-ebcdic-uk", 20285}, {"x-chinese-eten", 20002},
    {"x-iscii-ta", 57004}, {"x-ebcdic-uk-euro", 1146}, {"dos-720", 720}, {"shift_jis", 932},
    {"x-iscii-ma", 57009}, {"windows-1253", 1253}, {"x-europa", 29001}, {"cp1026", 1026},
    {"x-mac-arabic", 10004}, {"x-ebcdic-france-euro", 1147}, {"cp866", 866}, {"x-mac-greek", 10006},
    {"x-ebcdic-finlandsweden-euro", 1143}, {"x-mac-japanese", 10001}, {"x-mac-hebrew", 10005},
    {"iso-8859-6", 28596}, {"x-mac-korean", 10003}, {"iso-8859-9", 28599},
    {"x-ebcdic-finlandsweden", 20278}, {"x-mac-turkish", 10081}, {"x-ia5-norwegian", 20108},
    {"x-ia5-german", 20106}, {"iso-8859-3", 28593}, {"x-iscii-gu", 57010},
};

// Bounds both the label index and the fallback scan in open_converter, neither of which can see
// the array's length from the extern declaration in charset.h.
const int charset_label_count = sizeof(charset_labels) / sizeof(charset_labels[0]);
// Adding or removing a row means changing this number as well. The check covers the count only; a
// new label longer than 33 characters also needs a larger max_label_length in charset.cpp.
static_assert(sizeof(charset_labels) / sizeof(charset_labels[0]) == 120);

}  // namespace tool
