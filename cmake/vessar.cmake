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

# vessar_test(NAME DIR KIND LIBS...): one GoogleTest executable per folder, registered with
# CTest. KIND is CORE (headless) or GUI (QApplication, offscreen).

function(vessar_test name dir kind)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(kind STREQUAL "GUI")
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/tests/common/main_gui.cpp ${CMAKE_SOURCE_DIR}/tests/common/testgui.cpp)
  else()
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/tests/common/main_core.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VESSAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VESSAR_FIXTURES_DIR="${VESSAR_FIXTURES_DIR}"
    VESSAR_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VESSAR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # A test program that hangs (a modal loop nobody closes) fails instead of holding the run.
  set_tests_properties(${name} PROPERTIES TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")
endfunction()
