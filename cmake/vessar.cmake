# vessar_library(NAME DIR LIBS...): a static library from every .cpp/.h in DIR (not recursive).
function(vessar_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# Real files of other programs; a checkout outside the shared tree points here with -D. A
# worktree one folder further down finds them one folder higher.
set(VESSAR_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/../shared/fixtures/xbase" CACHE PATH
    "xBase files written by other programs")
if(NOT EXISTS "${VESSAR_FIXTURES_DIR}" AND EXISTS "${CMAKE_SOURCE_DIR}/../../shared/fixtures/xbase")
  set(VESSAR_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/../../shared/fixtures/xbase" CACHE PATH
      "xBase files written by other programs" FORCE)
endif()

# vessar_test(NAME DIR KIND LIBS... [PROPERTIES P V...]): one GoogleTest executable per folder,
# each of its cases registered with CTest as a test of its own (a skipped case shows as
# skipped). KIND is CORE (headless) or GUI (QApplication, offscreen). The cases are listed when
# CTest runs, so that building needs no display and a rebuilt program lists its new cases.
include(GoogleTest)

function(vessar_test name dir kind)
  cmake_parse_arguments(PARSE_ARGV 3 vt "" "" "PROPERTIES")
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(kind STREQUAL "GUI")
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/tests/common/main_gui.cpp ${CMAKE_SOURCE_DIR}/tests/common/testgui.cpp)
  else()
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/tests/common/main_core.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  target_link_libraries(${name} PRIVATE ${vt_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VESSAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VESSAR_FIXTURES_DIR="${VESSAR_FIXTURES_DIR}"
    VESSAR_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VESSAR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  vessar_discover_tests(${name} PROPERTIES ${vt_PROPERTIES})
endfunction()

# vessar_discover_tests(TARGET [gtest_discover_tests options]): the cases of a test program (the
# GUI test main puts windows offscreen unless told otherwise). A case that hangs (a modal loop nobody closes) fails after 15
# minutes instead of holding the run.
function(vessar_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 vd "" "" "PROPERTIES")
  gtest_discover_tests(${target} ${vd_UNPARSED_ARGUMENTS}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 900 ${vd_PROPERTIES})
endfunction()
