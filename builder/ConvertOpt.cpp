// The defaults of a build's options.
#include "builder/ConvertOpt.h"

// Only options whose default is not zero are set here; every field not named keeps its value, so a
// zeroed record ends up with zero in all other flags.
void setDefaultOptions(ConvertOpt* opt) {
    ConvertOpt& o = *opt;
    o.delBlank = o.delSym = o.titleWord = o.hyokiSep = o.makeFig = o.ruby = 1;
    o.HTagIndex = o.HTagMenu = o.DTTagIndex = o.autoUniGaiji = 1;
    o.eijiPronon = o.eijiPartOfSpeech = o.eijiBreak = 1;
    o.addKana = 1;
    o.titleLen = 128;
    o.leftMargin = 1;
    o.tableWidth = 480;
    o.kwordLen = 1;
}

// Each row names a text field through a member pointer, so a caller can reach the field as
// opt.*row.field; both columns spell the same text, one in UTF-8 and one in Shift_JIS.
const DefaultOptionText kDefaultOptionTexts[5] = {
    {&ConvertOpt::stopWord, "a the", "a the"},
    {&ConvertOpt::delChars, "", ""},
    {&ConvertOpt::kanaSep1, "\xE3\x80\x90", "\x81\x79"},  // 【
    {&ConvertOpt::kanaSep2, "\xE3\x80\x91", "\x81\x7A"},  // 】
    {&ConvertOpt::arrowCode, "222A", "222A"},
};
