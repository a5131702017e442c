# One static library per source folder. Sources are globbed so that adding a file needs no
# edit here; main.cpp of a folder belongs to its executable, not to the library.
function(pagora_library name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A GoogleTest executable registered with CTest. Labels: unit, live, soak, fuzz.
#   pagora_test(NAME name SOURCES a.cpp b.cpp LIBS lib... LABELS unit [TIMEOUT s])
function(pagora_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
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
# executable of that label, so that a build flavour compiles only the tests it runs.
#   pagora_test_labels(target label...)
function(pagora_test_labels target)
  foreach(label ${ARGN})
    if(NOT TARGET pagora_${label}_tests)
      add_custom_target(pagora_${label}_tests)
    endif()
    add_dependencies(pagora_${label}_tests ${target})
  endforeach()
endfunction()
