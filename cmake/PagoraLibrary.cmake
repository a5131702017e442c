# One static library per source folder. Sources are globbed so that adding a file needs no
# edit here; main.cpp of a folder belongs to its executable, not to the library.
function(pagora_library name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# GoogleTest's header precompiled once per build (tests/CMakeLists.txt: pagora_test_header) and
# reused by every test executable. GCC takes a precompiled header only with the flags it was
# made with: position-independent code as Qt's users need it (-fPIC), in the donor too. With it
# GCC 12 inlines more of std::string into the tests and reports impossible bounds inside its
# concatenation, as it does for overlaps (CMakeLists.txt): visible, but no error.
function(pagora_test_header target)
  target_compile_options(${target} PRIVATE -fPIC)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=array-bounds)
  endif()
  if(NOT target STREQUAL "pagora_test_header")
    target_precompile_headers(${target} REUSE_FROM pagora_test_header)
  endif()
endfunction()

# A GoogleTest executable registered with CTest. Labels: unit, live, soak, fuzz.
#   pagora_test(NAME name SOURCES a.cpp b.cpp LIBS lib... LABELS unit [TIMEOUT s])
function(pagora_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  pagora_test_header(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  pagora_test_labels(${T_NAME} ${T_LABELS})
endfunction()

# One target per label (pagora_unit_tests, pagora_live_tests, ...) that builds every test
# executable of that label, so that a build flavour compiles only the tests it runs; and
# pagora_plain_tests, every one without the label unit: what the plain build of ./scripts/test
# runs (ctest -LE unit), whatever new label a test brings.
#   pagora_test_labels(target label...)
function(pagora_test_labels target)
  foreach(label ${ARGN} plain)
    if(label STREQUAL "plain" AND "unit" IN_LIST ARGN)
      continue()
    endif()
    if(NOT TARGET pagora_${label}_tests)
      add_custom_target(pagora_${label}_tests)
    endif()
    add_dependencies(pagora_${label}_tests ${target})
  endforeach()
endfunction()
