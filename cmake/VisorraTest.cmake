# visorra_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <label>]
#                  [TIMEOUT <seconds>] [PROCESSORS <n>] [ENV <VAR=value...>])
# Builds one GoogleTest binary and registers each of its tests with CTest.
# PROCESSORS: how many of ctest -j's slots each of its tests takes (tests
# that run a whole receiver, an X server and senders take several).
find_package(GTest REQUIRED)
include(GoogleTest)

function(visorra_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;PROCESSORS" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # RequireTool.h: tests that need an outside program fail when it is missing.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(_props TIMEOUT ${T_TIMEOUT})
  if(T_PROCESSORS)
    list(APPEND _props PROCESSORS ${T_PROCESSORS})
  endif()
  # gtest_discover_tests flattens list-valued properties, which would make
  # every property after them unreadable: a test takes its first label only,
  # and its environment is set by running it (and its discovery) through env(1).
  if(T_LABELS)
    list(GET T_LABELS 0 _label)
    list(APPEND _props LABELS ${_label})
  endif()
  if(T_ENV)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${T_ENV}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_props})
endfunction()

# Adds every subfolder of the current folder that has its own CMakeLists.txt.
function(visorra_add_subfolders)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_c IN LISTS _children)
    if(NOT _c STREQUAL "tests" AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_c}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endfunction()

# visorra_tsan_test(<target> [SUPPRESSIONS <file>]): builds an already
# declared test binary under ThreadSanitizer and registers its tests as
# "tsan.<name>" with the label tsan; a data race or a lock-order inversion
# fails the test. SUPPRESSIONS names a sanitizer suppressions file for what
# happens inside uninstrumented libraries.
function(visorra_tsan_test target)
  cmake_parse_arguments(TS "" "SUPPRESSIONS" "" ${ARGN})
  target_compile_options(${target} PRIVATE -fsanitize=thread -g -O1)
  target_link_options(${target} PRIVATE -fsanitize=thread)
  set(_tsan_options "halt_on_error=1:second_deadlock_stack=1")
  if(TS_SUPPRESSIONS)
    get_filename_component(_supp ${TS_SUPPRESSIONS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(APPEND _tsan_options ":suppressions=${_supp}")
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "tsan."
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS tsan ENVIRONMENT "TSAN_OPTIONS=${_tsan_options}")
endfunction()
