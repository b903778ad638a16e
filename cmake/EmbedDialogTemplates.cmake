# Writes a C++ source that carries the dialog templates' JSON texts, so that the
# window layer finds them without a file or a toolkit resource system.
#   cmake -DOUTPUT=<file.cpp> -DTEMPLATES=<dialog146.json|...> -P EmbedDialogTemplates.cmake
# Each file is named dialog<id>.json; its id is taken from the name.
if(NOT OUTPUT OR NOT TEMPLATES)
  message(FATAL_ERROR "EmbedDialogTemplates: OUTPUT and TEMPLATES are required")
endif()
string(REPLACE "|" ";" templates "${TEMPLATES}")

set(cases "")
foreach(file IN LISTS templates)
  get_filename_component(name "${file}" NAME)
  if(NOT name MATCHES "^dialog([0-9]+)\\.json$")
    message(FATAL_ERROR "EmbedDialogTemplates: ${name} is not named dialog<id>.json")
  endif()
  set(id "${CMAKE_MATCH_1}")
  file(READ "${file}" text)
  string(FIND "${text}" ")json\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "EmbedDialogTemplates: ${name} contains the literal's closing sequence")
  endif()
  string(APPEND cases "    case ${id}:\n        return R\"json(${text})json\";\n")
endforeach()

file(WRITE "${OUTPUT}" "// Generated from res/ by cmake/EmbedDialogTemplates.cmake; edit the JSON files instead.
#include \"window/DialogResources.h\"

std::string_view FindDialogTemplateText(int id)
{
    switch (id) {
${cases}    default:
        return {};
    }
}
")
