# Translations: every Resources/po/<lang>.po is compiled by msgfmt at build time into
# <TARGET_DIR>/locale/<lang>/LC_MESSAGES/Localizable.mo, the layout Platform/Foundation's
# Localization looks up (TARGET_DIR is a bundle's Contents/Resources, or a test's folder).
#
#   corvane_compile_translations(TARGET_DIR <dir> OUTPUT_VAR <var>)
#
# sets <var> to the list of .mo files and hangs their build on the target
# `corvane_translations` (built by default), which other targets can depend on. The function may
# be called for several folders; each call adds its catalogues to that one target.

find_program(CORVANE_MSGFMT msgfmt REQUIRED)

function(corvane_compile_translations)
  cmake_parse_arguments(L "" "TARGET_DIR;OUTPUT_VAR" "" ${ARGN})
  if(NOT L_TARGET_DIR OR NOT L_OUTPUT_VAR)
    message(FATAL_ERROR "corvane_compile_translations: TARGET_DIR and OUTPUT_VAR are required")
  endif()
  file(GLOB po_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Resources/po/*.po)
  set(outputs)
  foreach(po IN LISTS po_files)
    get_filename_component(lang ${po} NAME_WE)
    set(dir ${L_TARGET_DIR}/locale/${lang}/LC_MESSAGES)
    set(mo ${dir}/Localizable.mo)
    add_custom_command(
      OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CORVANE_MSGFMT} --check --output-file=${mo} ${po}
      DEPENDS ${po}
      COMMENT "Compiling translation ${lang} into ${L_TARGET_DIR}"
      VERBATIM)
    list(APPEND outputs ${mo})
  endforeach()

  # One internal target per call (named after the folder), all hung on corvane_translations.
  string(MD5 tag "${L_TARGET_DIR}")
  string(SUBSTRING ${tag} 0 10 tag)
  add_custom_target(corvane_translations_${tag} DEPENDS ${outputs})
  if(NOT TARGET corvane_translations)
    add_custom_target(corvane_translations ALL)
  endif()
  add_dependencies(corvane_translations corvane_translations_${tag})
  set(${L_OUTPUT_VAR} ${outputs} PARENT_SCOPE)
endfunction()
