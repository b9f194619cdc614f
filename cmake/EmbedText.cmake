# Writes a text file into a C++ fragment as one string_view constant, byte for byte.
# Usage: cmake -DINPUT=file -DOUTPUT=file.inc -DNAME=k_name -P EmbedText.cmake
file(READ "${INPUT}" text)
set(delimiter "lumenpage_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "inline constexpr std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
