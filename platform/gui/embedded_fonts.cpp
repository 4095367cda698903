#include "platform/gui/embedded_fonts.h"

#include <cstdint>

// The font files are pulled in by the assembler (.incbin) at build time; the paths
// come from the build (TM_FONT_REGULAR, TM_FONT_BOLD, TM_FONT_SYMBOL). Asm labels name
// the symbols exactly, so no C symbol prefix (i686 Windows) gets in the way.

// PE assemblers have no .pushsection: switch to the read-only data section and back
// to .text, where the compiler expects to be between its own functions.
#if defined(_WIN32)
#define TM_FONT_SECTION_BEGIN ".section .rdata,\"dr\"\n"
#define TM_FONT_SECTION_END ".text\n"
#define TM_FONT_HIDE(name) ""
#else
#define TM_FONT_SECTION_BEGIN ".pushsection .rodata\n"
#define TM_FONT_SECTION_END ".popsection\n"
#define TM_FONT_HIDE(name) ".hidden " name "\n"
#endif

// name: the bytes; name_size: their count as a 32-bit word, computed by the assembler.
#define TM_FONT_BLOB(name, path)                                                  \
    TM_FONT_SECTION_BEGIN ".balign 4\n"                                           \
    ".globl " name "\n" TM_FONT_HIDE(name) name ":\n"                             \
    ".incbin \"" path "\"\n" name "_end:\n"                                       \
    ".balign 4\n"                                                                 \
    ".globl " name "_size\n" TM_FONT_HIDE(name "_size") name "_size:\n"           \
    ".long " name "_end - " name "\n" TM_FONT_SECTION_END

__asm__(TM_FONT_BLOB("tm_font_regular", TM_FONT_REGULAR) TM_FONT_BLOB("tm_font_bold", TM_FONT_BOLD)
            TM_FONT_BLOB("tm_font_symbol", TM_FONT_SYMBOL));

extern "C" {
extern const unsigned char tmFontRegular[] __asm__("tm_font_regular");
extern const uint32_t tmFontRegularSize __asm__("tm_font_regular_size");
extern const unsigned char tmFontBold[] __asm__("tm_font_bold");
extern const uint32_t tmFontBoldSize __asm__("tm_font_bold_size");
extern const unsigned char tmFontSymbol[] __asm__("tm_font_symbol");
extern const uint32_t tmFontSymbolSize __asm__("tm_font_symbol_size");
}

namespace VSTGUI {

EmbeddedFont embeddedFont(EmbeddedFace face)
{
    switch (face) {
    case kFaceBold:
        return {tmFontBold, tmFontBoldSize};
    case kFaceSymbol:
        return {tmFontSymbol, tmFontSymbolSize};
    default:
        return {tmFontRegular, tmFontRegularSize};
    }
}

}  // namespace VSTGUI
