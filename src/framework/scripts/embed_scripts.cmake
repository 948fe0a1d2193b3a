# Turns each page script into a constant byte array of a generated header.
#   cmake -DSCRIPTS_DIR=<dir> -DNAMES=<a;b;...> -DOUTPUT=<header> -P embed_scripts.cmake
# Each <name>.js becomes `kabuk::fw::scripts::embedded::<name>` (a std::string_view over
# the bytes, without a terminating zero). Bytes, not a string literal, so no script text
# can end the literal early.
set(out "// Generated from the page scripts at build time; do not edit.\n#pragma once\n\n#include <string_view>\n\nnamespace kabuk::fw::scripts::embedded {\n")
# The names come separated by commas, which survive the command line.
string(REPLACE "," ";" NAMES "${NAMES}")
foreach(name IN LISTS NAMES)
  file(READ "${SCRIPTS_DIR}/${name}.js" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND out "\ninline constexpr char ${name}_bytes[${size} + 1] = {${bytes}'\\0'};\n")
  string(APPEND out "inline constexpr std::string_view ${name}{${name}_bytes, ${size}};\n")
endforeach()
string(APPEND out "\n}  // namespace kabuk::fw::scripts::embedded\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
