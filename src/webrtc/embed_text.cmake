# Writes OUTPUT, a C++ source that defines the std::string_view NAME in namespace orvanta as
# the text of INPUT, byte for byte. Run with cmake -P at build time.
file(READ "${INPUT}" text)
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
  "// Made from ${input_name} at build time; edit that file instead.\n"
  "#include <string_view>\n\nnamespace orvanta {\n\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME} = R\"orvanta_text(${text})orvanta_text\";\n\n"
  "}  // namespace orvanta\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
