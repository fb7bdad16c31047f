# Shared build rules: one engine library per subsystem folder, one test
# program per test folder (labelled with the subsystem), warnings as policy.

set(XEL_WARNINGS -Wall -Wextra)
if(XEL_WERROR)
  list(APPEND XEL_WARNINGS -Werror)
endif()

# Test data and generated tables are found through these at run time.
set(XEL_SOURCE_DIR ${CMAKE_SOURCE_DIR})

function(xel_warnings target)
  target_compile_options(${target} PRIVATE ${XEL_WARNINGS})
endfunction()

# xel_engine_library(<name> [DEPS <targets>...])
# Every .cpp directly in the calling folder is part of the library; files in
# a windows/ sub-folder belong to the windows library instead.
function(xel_engine_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT _src)
    # Headers only, so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
    target_compile_definitions(${name} PUBLIC XEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
    xel_warnings(${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY XEL_ENGINE_LIBS ${name})
endfunction()

# xel_test_folder(<label> LIBS <targets>... [ENV <VAR=value>...])
# One test program of every *.cpp in the calling folder, run under CTest with
# the label; each GoogleTest case becomes one CTest test.
function(xel_test_folder label)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  set(exe test_${label})
  add_executable(${exe} ${_src})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${exe} PRIVATE XEL_TEST_DATA="${CMAKE_SOURCE_DIR}/tests"
                                            XEL_SHARED_FIXTURES="${CMAKE_SOURCE_DIR}/../shared/fixtures")
  xel_warnings(${exe})
  include(GoogleTest)
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS ${label} ENVIRONMENT "${ARG_ENV}"
                       DISCOVERY_TIMEOUT 60)
endfunction()
