find_package(GTest REQUIRED)

# Tests that need an X display run under this launcher: a virtual X server of their own on a
# display number it picks itself, optionally with a window manager (--window-manager).
set(CORVANE_WITH_X_SERVER ${CMAKE_SOURCE_DIR}/tests/support/with-x-server)
# Tests that start or end applications hold this machine-wide lock besides CTest's
# running_applications resource lock: other test runs of the same user see the same processes.
set(CORVANE_MACHINE_LOCK ${CMAKE_SOURCE_DIR}/tests/support/with-machine-lock)

# corvane_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l] [TIMEOUT s] [LOCKS r...])
# One GoogleTest binary, registered with CTest as one test per binary; it runs in a sandbox of
# its own (HOME, XDG folders and TMPDIR inside the build tree), so no test touches the real
# user's files. LOCKS names shared resources that tests must not use at the same time; every test
# that starts or force-quits applications takes "running_applications", since they all see the
# same process table and the same bundle identifiers.
function(corvane_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} corvane_testsupport GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(command $<TARGET_FILE:${name}> --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml)
  # The running applications are this user's on the whole machine, not this ctest's alone.
  if("running_applications" IN_LIST T_LOCKS)
    set(command ${CORVANE_MACHINE_LOCK} running-applications ${command})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    RESOURCE_LOCK "${T_LOCKS}"
    ENVIRONMENT "CORVANE_TEST_RESULTS=${CMAKE_BINARY_DIR}/test-results;CORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};CORVANE_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
