# Turns the EFF large wordlist as Debian's diceware package installs it (lines "11111<TAB>abacus")
# into the initialiser of a C++ array of string literals, one word a line, in the file's order.
# Run as: cmake -DINPUT=<word list> -DOUTPUT=<generated file> -P eff_word_list.cmake
# The shape is checked here; the count, order and known words again when the array compiles.

file(STRINGS "${INPUT}" lines)
list(LENGTH lines count)
if(NOT count EQUAL 7776)
  message(FATAL_ERROR "${INPUT}: ${count} lines where the EFF large wordlist has 7776")
endif()

set(body "")
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(NOT line MATCHES "^[1-6][1-6][1-6][1-6][1-6]\t([a-z-]+)$")
    message(FATAL_ERROR "${INPUT}:${number}: not a dice number, a tab and a lower-case word: ${line}")
  endif()
  string(APPEND body "\"${CMAKE_MATCH_1}\",\n")
endforeach()

file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${INPUT}; not to be edited or committed.\n"
  "// EFF Large Wordlist, (c) 2016 Electronic Frontier Foundation, CC BY 3.0.\n"
  "${body}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
