# Turns the EFF large wordlist as Debian's diceware package installs it (lines "11111<TAB>abacus")
# into the initialiser of a C++ array of string literals, one word a line, in the file's order.
# Run as: cmake -DINPUT=<word list> -DOUTPUT=<generated file> -P eff_word_list.cmake
# The count, shape and order are checked here; the count and known words again when it compiles.

file(STRINGS "${INPUT}" lines)
list(LENGTH lines count)
if(NOT count EQUAL 7776)
  message(FATAL_ERROR "${INPUT}: ${count} lines where the EFF large wordlist has 7776")
endif()

set(body "")
set(number 0)
set(previous "")
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(NOT line MATCHES "^[1-6][1-6][1-6][1-6][1-6]\t([a-z][a-z-]*[a-z])$")
    message(FATAL_ERROR "${INPUT}:${number}: not a dice number, a tab and a lower-case word: ${line}")
  endif()
  set(word "${CMAKE_MATCH_1}")
  string(LENGTH "${word}" length)
  if(length LESS 3 OR length GREATER 9)
    message(FATAL_ERROR "${INPUT}:${number}: a word of fewer than 3 or more than 9 letters: ${word}")
  endif()
  # Byte order, strictly ascending: the published order, with no word twice.
  if(number GREATER 1 AND NOT previous STRLESS word)
    message(FATAL_ERROR "${INPUT}:${number}: ${word} is out of order after ${previous}")
  endif()
  set(previous "${word}")
  string(APPEND body "\"${word}\",\n")
endforeach()

file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${INPUT}; not to be edited or committed.\n"
  "// EFF Large Wordlist, (c) 2016 Electronic Frontier Foundation, CC BY 3.0.\n"
  "${body}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
