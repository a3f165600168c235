# Helpers shared by the folders' build files.

# ostrel_glob_sources(VAR DIR [EXCLUDE file...]): the .cpp and .c files of DIR
# (not recursive), without the excluded names.
function(ostrel_glob_sources var dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(name IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM found ${dir}/${name})
  endforeach()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# ostrel_plugin(NAME SOURCES... LIBS ...): one plug-in program, NAME.plugin in
# the build's plug-in folder, installed in the global plug-in directory.
function(ostrel_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_plugin ${ARG_SOURCES})
  target_link_libraries(${name}_plugin PRIVATE ${ARG_LIBS})
  set_target_properties(${name}_plugin PROPERTIES
    OUTPUT_NAME ${name}
    SUFFIX .plugin
    RUNTIME_OUTPUT_DIRECTORY ${OSTREL_PLUGIN_OUTPUT_DIR})
  install(TARGETS ${name}_plugin RUNTIME DESTINATION ${OSTREL_GLOBAL_PLUGIN_DIR})
endfunction()

# ostrel_test(NAME DIR LIBS ... [PROPERTIES ...]): one GoogleTest program made
# of every source file in tests/DIR, each test case a CTest test.
function(ostrel_test name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  ostrel_glob_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ostrel_testmain GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  set(props ENVIRONMENT "GLOBAL_PLUGIN_DIR=${OSTREL_PLUGIN_OUTPUT_DIR}")
  if(ARG_PROPERTIES)
    list(APPEND props ${ARG_PROPERTIES})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${props})
endfunction()
