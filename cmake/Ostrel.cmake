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

# What every plug-in program links: the IPC primitives, the client library,
# the markup, the lists and the toolkit.  None of them needs the editor, and
# a plug-in program links no editor library, so that a plug-in needing an
# editor symbol fails to link.
set(OSTREL_PLUGIN_LIBS ostrel_ipc ostrel_pluginclient ostrel_htal ostrel_lists gxkit)
set(OSTREL_EDITOR_LIBS ostrel_core ostrel_media ostrel_render ostrel_pluginhost ostrel_devices
  ostrel_gui)

# The editor's link line, used by the editor and by every test, benchmark and
# fuzz target that links an editor library.  Each library's own link lines
# name only the libraries below it, in this order from the top:
#   ostrel_gui        the main window, its timeline parts and dialogs
#   ostrel_devices    sound and video devices, the record command
#   ostrel_render     rendering, playback, the console and patch bay
#   ostrel_pluginhost the plug-in servers
#   ostrel_media      the file layer
#   ostrel_core       the project model
# The places where a lower folder needs a higher one, which is why the group
# rescans:
#   - core -> media, render, devices, gui: the model's MainWindow reaches
#     every subsystem (it opens the windows, loads and saves through the file
#     layer, starts playback and recording); the project's edits read their
#     samples through the file layer and draw on the main window's canvas;
#   - media -> core: a media file is read for an asset of the project;
#   - render -> gui: render to file and the effect menus use the output
#     format tools and their dialogs (FormatTools, QuestionWindow);
#   - devices -> gui: the record command uses the same format tools and
#     dialogs, and the channel picker opens the channel editor.
set(OSTREL_EDITOR_LINK
  "$<LINK_GROUP:RESCAN,ostrel_gui,ostrel_devices,ostrel_render,ostrel_pluginhost,ostrel_media,ostrel_core>")

# ostrel_link_plugin_libs(TARGET [LIBS...]): links TARGET, a plug-in program,
# with the standard set and the extra (procedural) libraries; an editor
# library among them stops the configuration.
function(ostrel_link_plugin_libs target)
  foreach(lib IN LISTS ARGN)
    if(lib IN_LIST OSTREL_EDITOR_LIBS)
      message(FATAL_ERROR "ostrel_plugin: ${target} may not link the editor library ${lib}")
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${OSTREL_PLUGIN_LIBS} ${ARGN})
endfunction()

# ostrel_plugin(NAME SOURCES... [LIBS ...]): one plug-in program, NAME.plugin in
# the build's plug-in folder, installed in the global plug-in directory.  LIBS
# are procedural libraries it needs beyond the standard set.
function(ostrel_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_plugin ${ARG_SOURCES})
  ostrel_link_plugin_libs(${name}_plugin ${ARG_LIBS})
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
