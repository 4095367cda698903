# The DSP code of the Windows builds does its floating-point arithmetic in SSE2,
# never on the x87 stack: x87 keeps 80-bit intermediates whose rounding depends on the
# register allocation, which would make the Windows output drift from the Linux one and
# from run to run of differently optimised builds.
#
# The 32-bit calling convention still returns float and double in st(0), so loads,
# stores, constants (fld/fst/fstp/fldz/fld1), exact sign operations (fabs, fchs) and the
# exact 64-bit integer conversions (fild, fistp under a truncating control word) on the
# x87 stack are allowed there; arithmetic, comparisons and transcendental instructions are
# not. The 64-bit convention passes and returns floating-point values in SSE registers, so
# with X87_TRANSFERS=OFF (the x86-64 build) no x87 instruction at all may appear: one would
# mean long double arithmetic crept into the DSP code.
#
# The disassembly is read in Intel syntax, whose mnemonics carry no operand-size suffix.
#
#   cmake -DOBJDUMP=... -DARCHIVES=a.a,b.a [-DX87_TRANSFERS=ON|OFF] -P check_sse2.cmake

cmake_minimum_required(VERSION 3.18)
foreach(v OBJDUMP ARCHIVES)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_sse2: ${v} not set")
  endif()
endforeach()

set(x87_arithmetic
  "f(add|sub|subr|mul|div|divr)p?|fi(add|sub|subr|mul|div|divr)|fsqrt|fsin|fcos|fsincos|fptan|fpatan"
  "|fyl2x|fyl2xp1|f2xm1|fscale|frndint|fprem1?|fxtract|f(u)?comi?p?p?|ftst|fxam")
string(JOIN "" x87_arithmetic ${x87_arithmetic})
if(DEFINED X87_TRANSFERS AND NOT X87_TRANSFERS)
  # Every x87 mnemonic starts with f; no SSE or general-purpose one does.
  set(x87_arithmetic "f[a-z0-9]*")
endif()

string(REPLACE "," ";" archives "${ARCHIVES}")
set(failures "")
foreach(archive ${archives})
  if(NOT EXISTS "${archive}")
    message(FATAL_ERROR "check_sse2: ${archive} does not exist")
  endif()
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn -M intel -C "${archive}"
                  OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "check_sse2: objdump failed on ${archive}: ${err}")
  endif()
  # Disassembly lines: "  1234:\tmnemonic operands"; function headers: "00001234 <name>:".
  string(REGEX MATCHALL "[0-9a-f]+ <[^\n]+>:|\n[ ]+[0-9a-f]+:\t[a-z0-9]+" lines "${dump}")
  set(function "")
  set(instructions 0)
  set(sse2 0)
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-f]+ <(.+)>:")
      set(function "${CMAKE_MATCH_1}")
    elseif(line MATCHES "\t([a-z0-9]+)$")
      set(mnemonic "${CMAKE_MATCH_1}")
      math(EXPR instructions "${instructions} + 1")
      if(mnemonic MATCHES "^(${x87_arithmetic})$")
        string(APPEND failures "  ${archive}: ${mnemonic} in ${function}\n")
      elseif(mnemonic MATCHES "^(add|sub|mul|div)sd$")
        math(EXPR sse2 "${sse2} + 1")
      endif()
    endif()
  endforeach()
  # A disassembly that was not read (format change) must not pass as clean.
  if(sse2 EQUAL 0)
    string(APPEND failures "  ${archive}: no SSE2 double arithmetic found among ${instructions} instructions\n")
  endif()
  message(STATUS "${archive}: ${instructions} instructions, ${sse2} SSE2 double add/sub/mul/div")
endforeach()

if(failures)
  message(FATAL_ERROR "check_sse2: x87 instructions in the DSP code\n${failures}")
endif()
