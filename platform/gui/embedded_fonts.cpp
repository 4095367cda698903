#include "platform/gui/embedded_fonts.h"

// The font files are pulled in by the assembler (.incbin) at build time; the paths
// come from the build (TM_FONT_REGULAR, TM_FONT_BOLD, TM_FONT_SYMBOL). Asm labels name
// the symbols exactly, so no C symbol prefix (i686 Windows) gets in the way.

#if defined(_WIN32)
#define TM_FONT_SECTION ".pushsection .rdata,\"dr\"\n"
#define TM_FONT_HIDE(name) ""
#else
#define TM_FONT_SECTION ".pushsection .rodata\n"
#define TM_FONT_HIDE(name) ".hidden " name "\n"
#endif

#define TM_FONT_BLOB(name, path)                                                                          \
    TM_FONT_SECTION ".balign 16\n.globl " name "_start\n" TM_FONT_HIDE(name "_start") name \
    "_start:\n.incbin \"" path "\"\n.globl " name "_end\n" TM_FONT_HIDE(name "_end") name "_end:\n.byte 0\n.popsection\n"

__asm__(TM_FONT_BLOB("tm_font_regular", TM_FONT_REGULAR) TM_FONT_BLOB("tm_font_bold", TM_FONT_BOLD)
            TM_FONT_BLOB("tm_font_symbol", TM_FONT_SYMBOL));

extern "C" {
extern const unsigned char tmFontRegularStart[] __asm__("tm_font_regular_start");
extern const unsigned char tmFontRegularEnd[] __asm__("tm_font_regular_end");
extern const unsigned char tmFontBoldStart[] __asm__("tm_font_bold_start");
extern const unsigned char tmFontBoldEnd[] __asm__("tm_font_bold_end");
extern const unsigned char tmFontSymbolStart[] __asm__("tm_font_symbol_start");
extern const unsigned char tmFontSymbolEnd[] __asm__("tm_font_symbol_end");
}

namespace VSTGUI {

EmbeddedFont embeddedFont(EmbeddedFace face)
{
    switch (face) {
    case kFaceBold:
        return {tmFontBoldStart, static_cast<size_t>(tmFontBoldEnd - tmFontBoldStart)};
    case kFaceSymbol:
        return {tmFontSymbolStart, static_cast<size_t>(tmFontSymbolEnd - tmFontSymbolStart)};
    default:
        return {tmFontRegularStart, static_cast<size_t>(tmFontRegularEnd - tmFontRegularStart)};
    }
}

}  // namespace VSTGUI
