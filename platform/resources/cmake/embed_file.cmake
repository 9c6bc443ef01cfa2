# Turns one file into a C++ source holding its bytes.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<identifier> -P embed_file.cmake
# Defines tk_resources::<SYMBOL> (the bytes) and tk_resources::<SYMBOL>_size. The output is only rewritten
# when its text changes, so an unchanged input recompiles nothing.
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "embed_file: ${INPUT} does not exist")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(size EQUAL 0)
  set(bytes "0")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes a line.
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\n" bytes "${bytes}")
endif()
set(text "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n\nnamespace tk_resources {\n")
string(APPEND text "extern const unsigned char ${SYMBOL}[];\nextern const size_t ${SYMBOL}_size;\n")
string(APPEND text "const unsigned char ${SYMBOL}[] = {\n${bytes}};\nconst size_t ${SYMBOL}_size = ${size};\n")
string(APPEND text "}  // namespace tk_resources\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
