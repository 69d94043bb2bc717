# Tests of the port binding, the receive queue, the protocol and the
# transfers (included from this folder's CMakeLists.txt with LINK_TESTS set).

# The device link receives a song and hands it to the song-to-file
# conversion, sends songs that the file-to-song conversion made, and asks the
# MIDI device layer for device names: it depends on those libraries, never
# the other way round.
foreach(lib novo_tosmf novo_fromsmf novo_mididevice)
  if(TARGET ${lib})
    target_link_libraries(novo_devicelink PUBLIC ${lib})
  endif()
endforeach()

# Stand-ins for the port library, loaded by the binding tests:
#  fake_portlynx    all fourteen exports over a scripted device that answers
#                   on the calling thread, so that pauses and time-outs can be
#                   checked on a manual clock;
#  broken_portlynx  the same without _ENTRYoutDump.
foreach(variant fake broken)
  add_library(${variant}_portlynx MODULE ${CMAKE_CURRENT_SOURCE_DIR}/fake_portlynx.cpp)
  target_include_directories(${variant}_portlynx PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${variant}_portlynx PROPERTIES
    PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-libs)
  novo_warnings(${variant}_portlynx)
endforeach()
target_compile_definitions(broken_portlynx PRIVATE FAKE_PORTLYNX_WITHOUT_OUTDUMP=1)

novo_test(test_devicelink SOURCES ${LINK_TESTS} ${CMAKE_CURRENT_SOURCE_DIR}/link_fixture.cpp
  LIBS novo_devicelink novo_testsupport $<TARGET_NAME_IF_EXISTS:novo_simulator>)
add_dependencies(test_devicelink fake_portlynx broken_portlynx)
if(TARGET portlynx)
  add_dependencies(test_devicelink portlynx)
endif()
