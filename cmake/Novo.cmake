# Shared helpers for the project's targets.

# Our own code builds without a warning.
function(novo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# novo_library(name SOURCES ... [LIBS ...]) - a static library of one subsystem.
# Headers are included as "<folder>/<file>.h" from the source root.
function(novo_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  novo_warnings(${name})
endfunction()

# Per-test environment: a private home so that no test touches the user's
# settings or the simulator's saved memory, headless Qt, a fast clock only
# where a test asks for it.
set(NOVO_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(NOVO_TEST_ENV
  "HOME=${NOVO_TEST_HOME}"
  "XDG_CONFIG_HOME=${NOVO_TEST_HOME}/config"
  "XDG_DATA_HOME=${NOVO_TEST_HOME}/data"
  "QT_QPA_PLATFORM=offscreen"
  "NOVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "NOVO_BUILD_DIR=${CMAKE_BINARY_DIR}")

# novo_test(name SOURCES ... LIBS ... [CORE] [LABELS ...])
# A GoogleTest program; its cases are discovered when ctest runs. CORE marks
# tests that also run in the sanitizer build.
function(novo_test name)
  cmake_parse_arguments(T "CORE" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  novo_warnings(${name})
  # One label per test program (a list would be split into property names
  # on its way through test discovery, and an empty value would shift the
  # properties after it): "core" for the window-free tests that also run in
  # the sanitizer build, else the first label given, else "all".
  if(T_CORE)
    set(labels core)
  elseif(T_LABELS)
    list(GET T_LABELS 0 labels)
  else()
    set(labels all)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  file(MAKE_DIRECTORY ${NOVO_TEST_HOME}/config ${NOVO_TEST_HOME}/data)
  # The environment reaches every case through a small launcher script (a
  # list-valued ENVIRONMENT property does not survive test discovery intact);
  # the launcher also runs the discovery itself, so listing the cases sees
  # the same environment.
  set(launcher ${CMAKE_BINARY_DIR}/test-launchers/${name}.sh)
  set(exports "")
  foreach(assignment ${NOVO_TEST_ENV} ${T_ENV})
    string(APPEND exports "export '${assignment}'\n")
  endforeach()
  file(WRITE ${launcher} "#!/bin/sh\n${exports}exec \"$@\"\n")
  file(CHMOD ${launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${launcher})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
endfunction()
