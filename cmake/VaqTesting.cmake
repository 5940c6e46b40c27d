# SPDX-License-Identifier: MIT
# vaq_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l])
# A GoogleTest executable whose tests are registered with CTest one by one.
# Parameterised tests are named by their index or their name generator, never
# by a dump of the parameter's bytes (NO_PRETTY_VALUES): such dumps made names
# of 300 characters, padded every line of ctest's output to that width and
# changed from build to build with the pointers inside them.
function(vaq_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES NO_PRETTY_TYPES
                       PROPERTIES LABELS "${T_LABELS}")
endfunction()
