# cmake -DIN=<file> -DOUT=<source> -DSYMBOL=<name> -P embed_bytes.cmake, or
# include()d with IN, OUT and SYMBOL set.
# Writes a C++ source defining the file's bytes as
# open_driftmoor::assets::<SYMBOL> (an array) and <SYMBOL>_size.
file(READ ${IN} hex HEX)
# 32 bytes a line, then each byte as a literal.
string(REGEX REPLACE "(................................................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
file(WRITE ${OUT}.tmp
  "// Generated from ${IN}; do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n\n"
  "namespace open_driftmoor::assets {\n"
  "extern const std::uint8_t ${SYMBOL}[];\n"
  "extern const std::size_t ${SYMBOL}_size;\n"
  "const std::uint8_t ${SYMBOL}[] = {\n${hex}\n};\n"
  "const std::size_t ${SYMBOL}_size = sizeof(${SYMBOL});\n"
  "}  // namespace open_driftmoor::assets\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
