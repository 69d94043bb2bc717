# Shared helpers for the project's targets.

# Our own code builds without a warning.
function(novo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A library whose classes use Qt's meta-object system: moc runs on its
# headers (and on no other target, so the window-free libraries and the
# tests spend no time in Qt's code generator), and Qt's headers come
# precompiled.
function(novo_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  novo_qt_precompiled_headers(${target})
endfunction()

# The Qt headers that the GUI's sources include most, precompiled once per
# target: a dialog's source is some 145,000 lines after preprocessing, nearly
# all of them Qt's, and parsing them is most of its compile time. GTEST adds
# GoogleTest's header for the GUI's test programs.
function(novo_qt_precompiled_headers target)
  cmake_parse_arguments(P "GTEST" "" "" ${ARGN})
  if(NOT NOVO_PRECOMPILED_QT)
    return()
  endif()
  set(headers <QApplication> <QDialog> <QPainter> <QPushButton> <QComboBox> <QLabel> <QImage> <QPixmap>
              <QTimer> <QMouseEvent> <QSettings> <QString> <string> <vector> <memory>)
  set(variant NOVO_QT_PCH_OWNER)
  if(P_GTEST)
    list(APPEND headers <gtest/gtest.h>)
    set(variant NOVO_QT_TEST_PCH_OWNER)
  endif()
  # Made once for the product's libraries and once for the GUI's test
  # programs (which are compiled with other flags), and reused by the rest
  # of each group.
  get_property(owner GLOBAL PROPERTY ${variant})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY ${variant} ${target})
  endif()
endfunction()

# GoogleTest's headers and the standard ones every test takes, precompiled
# once for all the window-free test programs (the first one makes the
# header, the others reuse it): parsing them was a second of every test
# source's compile time.
function(novo_test_precompiled_headers target)
  if(NOT NOVO_PRECOMPILED_QT)
    return()
  endif()
  # The MIDI libraries' flags define _REENTRANT (an old glibc switch that
  # changes nothing today); a header precompiled without it would not be
  # taken by the programs that link them, so all have it.
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  # Likewise -fPIC, which Qt asks of every program that links it: the test
  # programs that do are compiled with it anyway, and a header precompiled
  # with -fPIE is not taken with -fPIC.
  target_compile_options(${target} PRIVATE -fPIC)
  get_property(owner GLOBAL PROPERTY NOVO_TEST_PCH_OWNER)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <cstdint>
                              <filesystem> <functional> <map> <memory> <string> <vector>)
    set_property(GLOBAL PROPERTY NOVO_TEST_PCH_OWNER ${target})
  endif()
endfunction()

# novo_public_headers(target [FOLDER folder]) - the headers of one folder of
# the source tree (by default the folder of the calling CMakeLists.txt) for
# the target and everything that links it, included as
# "<folder>/<file>.h". No target gets the source root itself: each folder is
# exported through a build-tree folder include/<name>/ that holds a single
# link, <folder> -> the source folder, so a target sees the headers of the
# libraries it links and of no other folder (docs/architecture.md).
function(novo_public_headers target)
  cmake_parse_arguments(H "" "FOLDER" "" ${ARGN})
  if(NOT H_FOLDER)
    file(RELATIVE_PATH H_FOLDER ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  string(REPLACE "/" "_" name ${H_FOLDER})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${H_FOLDER} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${H_FOLDER} ${root}/${H_FOLDER} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# novo_library(name SOURCES ... [LIBS ...]) - a static library of one subsystem.
# Its headers are its folder's, included as "<folder>/<file>.h"; it sees
# those of the libraries in LIBS and no others.
function(novo_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  novo_public_headers(${name})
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
  "XDG_STATE_HOME=${NOVO_TEST_HOME}/state"
  "QT_QPA_PLATFORM=offscreen"
  "NOVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "NOVO_BUILD_DIR=${CMAKE_BINARY_DIR}")

# A /dev/shm and a home of each test's own where they can be had (a
# private mount namespace: as root, as here and in CI), so that tests run
# side by side share neither:
#  - The JACK library keeps each user's metadata database in /dev/shm and
#    creates it on the first probe of any program; a JACK server that ends
#    removes its user's files there, that database included. One test's
#    server ending while another's programs probe JACK can leave the
#    database half-made, and then every JACK client of the user dies at its
#    start (SIGBUS) until it is removed.
#  - The settings (the last folder of a file dialog, the chosen devices) and
#    the data and state folders of one test would otherwise be read by
#    another in the middle of its case.
# Both are memory file systems that go with the test's last process; the
# test sees NOVO_TEST_PRIVATE_SHM=1 (tests/support/jack_server_lock.h).
# Elsewhere the tests share the system's /dev/shm and the build folder's
# test-home (and ./test.sh runs fewer of them at once).
execute_process(COMMAND unshare --mount --propagation private sh -c "mount -t tmpfs novo-test-shm /dev/shm"
                RESULT_VARIABLE NOVO_TEST_PRIVATE_SHM_PROBE OUTPUT_QUIET ERROR_QUIET)
if(NOVO_TEST_PRIVATE_SHM_PROBE EQUAL 0)
  set(NOVO_TEST_EXEC "exec unshare --mount --propagation private sh -c 'mount -t tmpfs -o mode=1777 novo-test-shm /dev/shm && mount -t tmpfs -o mode=0755 novo-test-home \"$HOME\" && mkdir -p \"$XDG_CONFIG_HOME\" \"$XDG_DATA_HOME\" && export NOVO_TEST_PRIVATE_SHM=1 && exec \"$@\"' novo-test \"$@\"")
  message(STATUS "tests: each test process has a /dev/shm and a home of its own")
else()
  set(NOVO_TEST_EXEC "exec \"$@\"")
  message(STATUS "tests: the tests share /dev/shm and test-home (no private mount namespace here)")
endif()

# novo_test(name SOURCES ... LIBS ... [CORE] [QT] [LABELS ...] [TIMEOUT seconds] [ENV VAR=value ...])
# A GoogleTest program; its cases are discovered when ctest runs. CORE marks
# tests that also run in the sanitizer build; QT precompiles the Qt and
# GoogleTest headers for a GUI test program. TIMEOUT is each case's limit
# (300 s by default); ENV adds to the environment every case gets.
function(novo_test name)
  cmake_parse_arguments(T "CORE;QT" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The headers of tests/ (support/...) and of the libraries in LIBS.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  novo_warnings(${name})
  if(T_QT)
    novo_qt_precompiled_headers(${name} GTEST)
  else()
    novo_test_precompiled_headers(${name})
  endif()
  # One label per test program (a list would be split into property names
  # on its way through test discovery, and an empty value would shift the
  # properties after it): "core" for the window-free tests that also run in
  # the sanitizer build, else the first label given, else "all".
  if(T_CORE)
    set(labels core)
    # The sanitizer run builds just these (and what they depend on).
    if(NOT TARGET core_tests)
      add_custom_target(core_tests)
    endif()
    add_dependencies(core_tests ${name})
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
  file(WRITE ${launcher} "#!/bin/sh\n${exports}${NOVO_TEST_EXEC}\n")
  file(CHMOD ${launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${launcher})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
endfunction()
