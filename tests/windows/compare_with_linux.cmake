# The Windows build against the Linux build: the same test voices through the same
# settings, once with build/tractmorph-host + TractMorph.so, once with
# tractmorph-host.exe + TractMorph.dll under Wine, compared sample by sample.
#
# Both builds run the same code with our own dither generator; what may differ is the C
# runtimes' mathematics (sin, cos, pow, exp, log: glibc against the Windows runtime) and
# the compilers' rounding. The cases cover the three oversampling factors (44.1 and
# 48 kHz direct, 96 kHz decimated by 2), the throat model, the shifter up and down,
# mutation, Alienize by Dialect and by tempo, a spoken and a sung voice, odd block sizes.
#
#   cmake -DLINUX_DIR=... -DWINE_RUN=... -DHOST_EXE=... -DPLUGIN_DLL=... -DCOMPARE_EXE=...
#         -DSCRATCH=... -DTOLERANCE=... -P compare_with_linux.cmake

cmake_minimum_required(VERSION 3.18)
foreach(v LINUX_DIR WINE_RUN HOST_EXE PLUGIN_DLL COMPARE_EXE SCRATCH TOLERANCE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "compare_with_linux: ${v} not set")
  endif()
endforeach()

set(linux_host ${LINUX_DIR}/tractmorph-host)
set(linux_plugin ${LINUX_DIR}/TractMorph.so)
set(linux_generator ${LINUX_DIR}/tm-voice-generator)
foreach(f ${linux_host} ${linux_plugin} ${linux_generator})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "compare_with_linux: ${f} is missing. The comparison needs the Linux build "
                        "(./run.sh builds it before the Windows one); point TM_LINUX_BUILD_DIR at it.")
  endif()
endforeach()
find_program(ESPEAK espeak-ng)
find_program(SOX sox)
if(NOT ESPEAK OR NOT SOX)
  message(FATAL_ERROR "compare_with_linux: espeak-ng and sox are needed for the spoken test voice")
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "compare_with_linux: ${what} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

# ---------------------------------------------------------------- test voices
# A sung vowel glide (120 -> 300 Hz through /a/ /i/ /u/) at 44.1 and 96 kHz, and a
# spoken sentence brought from espeak-ng's 22.05 kHz to 48 kHz; all 16-bit mono.
run("the voice generator" ${linux_generator} ${SCRATCH}/sung-44100.wav --rate 44100 --seconds 3 --from 120 --to 300)
run("the voice generator" ${linux_generator} ${SCRATCH}/sung-96000.wav --rate 96000 --seconds 3 --from 120 --to 300)
run("espeak-ng" ${ESPEAK} -v en -s 150 -w ${SCRATCH}/speech-raw.wav
    "Seven lazy wizards quickly judged the boxing match at noon.")
# -R: sox's repeatable mode (fixed dither seed), so every run compares the same voice.
run("sox" ${SOX} -R ${SCRATCH}/speech-raw.wav -r 48000 -c 1 -b 16 ${SCRATCH}/speech-48000.wav gain -n -3)

# ---------------------------------------------------------------- cases
# name, voice, host options
set(case_names deeper child mutant tempo)
set(deeper_voice sung-44100)
set(deeper_options --set "Shift Pitch=-5" --set "Throat Length=1.40")
set(child_voice speech-48000)
set(child_options --set "Shift Pitch=8" --set "Throat Length=0.70" --set "Throat Width=0.80"
                  --set "Vocal Range=bass" --block 300)
set(mutant_voice sung-96000)
set(mutant_options --set "Shift Pitch=3" --set "Mutation=1" --set "Mutant Mix=50"
                   --set "Alienize Btn=On" --set "Dialect=40" --block 500)
set(tempo_voice speech-48000)
set(tempo_options --set "Shift Pitch=-12" --set "Vocal Range=bass" --set "Alienize Btn=On"
                  --set "Tempo Sync Btn=On" --set "Note Length=1/8" --tempo 120 --block 1)

set(pairs "")
foreach(name ${case_names})
  set(input ${SCRATCH}/${${name}_voice}.wav)
  set(linux_out ${SCRATCH}/${name}-linux.wav)
  set(windows_out ${SCRATCH}/${name}-windows.wav)
  run("the Linux host (${name})" ${linux_host} ${linux_plugin} ${${name}_options} --format float --quiet
      ${input} -o ${linux_out})
  run("the Windows host under Wine (${name})" ${WINE_RUN} ${HOST_EXE} ${PLUGIN_DLL} ${${name}_options}
      --format float --quiet ${input} -o ${windows_out})
  list(APPEND pairs ${linux_out} ${windows_out})
endforeach()

execute_process(COMMAND ${WINE_RUN} ${COMPARE_EXE} ${TOLERANCE} ${pairs} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "tolerance ${TOLERANCE}\n${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compare_with_linux: the Windows output differs from the Linux output")
endif()
