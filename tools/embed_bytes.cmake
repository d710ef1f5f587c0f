# Build-time step: writes one file's bytes as a C++ function returning them, so the file is
# stored in the executable.
#
#   cmake -DIN=icons/32x32.png -DOUT=window_icon.cpp -DHEADER=shell/window_icon.h
#         -DFUNCTION=windowIconPng -P embed_bytes.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
get_filename_component(name "${IN}" NAME)
string(CONCAT text "// Generated from ${name} at build time. Do not edit.\n#include \"${HEADER}\"\n\n"
         "namespace dravona {\n\nnamespace {\nconst unsigned char BYTES[] = {\n${bytes}};\n}\n\n"
         "std::span<const unsigned char> ${FUNCTION}() { return BYTES; }\n\n}  // namespace dravona\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
