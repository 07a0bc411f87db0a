# corvane_make_bundle(TARGET t NAME "Corvane" IDENTIFIER id VERSION v EXECUTABLE exe
#                     [EXTRA_INFO key value ...] [RESOURCES files-or-folders...] OUTPUT_DIR dir)
#
# Makes the executable target t the program of the application bundle dir/NAME.app:
#   Contents/Info.plist        CFBundleIdentifier, CFBundleExecutable, CFBundleName,
#                              CFBundleVersion and CFBundleShortVersionString (both VERSION),
#                              CFBundlePackageType APPL, plus each EXTRA_INFO pair as a string
#   Contents/MacOS/<exe>       the built program
#   Contents/Resources/        each RESOURCES file or folder, copied whenever t is built
# Values are XML-escaped; being CMake lists, they cannot hold ";".
# The bundle's path is left in t's property CORVANE_BUNDLE_PATH.
function(corvane_make_bundle)
  cmake_parse_arguments(B "" "TARGET;NAME;IDENTIFIER;VERSION;EXECUTABLE;OUTPUT_DIR"
                        "EXTRA_INFO;RESOURCES" ${ARGN})
  foreach(required TARGET NAME IDENTIFIER VERSION EXECUTABLE OUTPUT_DIR)
    if(NOT B_${required})
      message(FATAL_ERROR "corvane_make_bundle: ${required} is missing")
    endif()
  endforeach()
  list(LENGTH B_EXTRA_INFO extraCount)
  math(EXPR odd "${extraCount} % 2")
  if(odd)
    message(FATAL_ERROR "corvane_make_bundle: EXTRA_INFO needs key value pairs")
  endif()

  set(bundle "${B_OUTPUT_DIR}/${B_NAME}.app")
  set(contents "${bundle}/Contents")
  file(MAKE_DIRECTORY "${contents}/MacOS" "${contents}/Resources")

  set(info
    CFBundleDevelopmentRegion en
    CFBundleExecutable "${B_EXECUTABLE}"
    CFBundleIdentifier "${B_IDENTIFIER}"
    CFBundleInfoDictionaryVersion 6.0
    CFBundleName "${B_NAME}"
    CFBundlePackageType APPL
    CFBundleShortVersionString "${B_VERSION}"
    CFBundleVersion "${B_VERSION}"
    ${B_EXTRA_INFO})
  set(plist "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n")
  list(LENGTH info infoCount)
  math(EXPR last "${infoCount} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET info ${i} key)
    list(GET info ${j} value)
    foreach(text key value)
      string(REPLACE "&" "&amp;" ${text} "${${text}}")
      string(REPLACE "<" "&lt;" ${text} "${${text}}")
      string(REPLACE ">" "&gt;" ${text} "${${text}}")
    endforeach()
    string(APPEND plist "\t<key>${key}</key>\n\t<string>${value}</string>\n")
  endforeach()
  string(APPEND plist "</dict>\n</plist>\n")
  # Written through a scratch file so an unchanged Info.plist keeps its time stamp.
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${B_TARGET}.Info.plist.new" "${plist}")
  configure_file("${CMAKE_CURRENT_BINARY_DIR}/${B_TARGET}.Info.plist.new"
                 "${contents}/Info.plist" COPYONLY)

  set_target_properties(${B_TARGET} PROPERTIES
    OUTPUT_NAME "${B_EXECUTABLE}"
    RUNTIME_OUTPUT_DIRECTORY "${contents}/MacOS"
    CORVANE_BUNDLE_PATH "${bundle}")

  set(copied)
  set(folderCommands)
  foreach(resource IN LISTS B_RESOURCES)
    get_filename_component(source "${resource}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(name "${source}" NAME)
    if(IS_DIRECTORY "${source}")
      list(APPEND folderCommands
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${source}" "${contents}/Resources/${name}")
    else()
      add_custom_command(OUTPUT "${contents}/Resources/${name}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${contents}/Resources/${name}"
        DEPENDS "${source}" VERBATIM)
      list(APPEND copied "${contents}/Resources/${name}")
    endif()
  endforeach()
  if(copied OR folderCommands)
    add_custom_target(${B_TARGET}_resources ${folderCommands} DEPENDS ${copied} VERBATIM)
    add_dependencies(${B_TARGET} ${B_TARGET}_resources)
  endif()
endfunction()
