# bivista_leave_nested(<kind> <target> <folder> <sources>): a folder of a module (or of a test
# binary) that lies inside an earlier one's folder, as platform/uikit/interface/ lies inside
# platform/uikit/, is a target of its own: its files leave the earlier target, so the engine, the
# house services, bivista-record and their tests never link what the nested target links (Qt).
function(bivista_leave_nested kind target dir sources)
  get_property(earlier GLOBAL PROPERTY BIVISTA_${kind}_FOLDERS)
  foreach(entry IN LISTS earlier)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 other_dir)
    list(GET entry 1 other_target)
    if(dir MATCHES "^${other_dir}/" AND sources)
      get_target_property(theirs ${other_target} SOURCES)
      list(REMOVE_ITEM theirs ${sources})
      set_target_properties(${other_target} PROPERTIES SOURCES "${theirs}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY BIVISTA_${kind}_FOLDERS "${dir}|${target}")
endfunction()

# bivista_module(<target> <folder> DEPS <libs...> [HOT_FILES <files...>]): a static library of
# every .cpp under <folder> but a `main.cpp` (a program's entry, built by its own add_executable)
# and those of a `testing/` folder in it (a library the tests alone link, declared as a module of
# its own with the tests, so that a program never holds it).
# A folder without sources yet gives an interface library, so later modules can already name it.
# HOT_FILES, relative to <folder>, are the per-frame inner loops that are worth the full vectoriser:
# they are compiled at -O3 whatever the build type (the rest of the project stays at the build
# type's level, -O2 for RelWithDebInfo and Release). A name that matches no source is an error, so
# that a renamed file cannot quietly lose its flag.
function(bivista_module target dir)
  cmake_parse_arguments(M "" "" "DEPS;HOT_FILES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(source ${sources})
    file(RELATIVE_PATH inside ${CMAKE_SOURCE_DIR}/${dir} ${source})
    if(inside MATCHES "(^|/)testing/")
      list(REMOVE_ITEM sources ${source})
    endif()
  endforeach()
  bivista_leave_nested(MODULE ${target} ${dir} "${sources}")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
    foreach(hot ${M_HOT_FILES})
      set(path ${CMAKE_SOURCE_DIR}/${dir}/${hot})
      if(NOT path IN_LIST sources)
        message(FATAL_ERROR "bivista_module(${target}): HOT_FILES names ${dir}/${hot}, which is not one of its sources")
      endif()
      set_source_files_properties(${path} PROPERTIES COMPILE_OPTIONS -O3)
    endforeach()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
endfunction()

# bivista_tests(<name> <folder> DEPS <libs...> [LABELS <labels...>]): one GoogleTest binary of
# every .cpp under tests/<folder>, each test discovered by CTest so that it runs in its own process.
# LABELS go on every test of the binary. A test whose suite name contains "E2E"
# (`TEST(AVAssetWriterE2ETests, ...)`) is a real-time end-to-end check and carries the label "e2e",
# so `ctest -LE e2e` runs the unit tests alone.
function(bivista_tests name dir)
  cmake_parse_arguments(T "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  bivista_leave_nested(TESTS ${name} ${dir} "${sources}")
  target_link_libraries(${name} PRIVATE bivista_test_support ${T_DEPS} GTest::gmock)
  get_property(resource_targets GLOBAL PROPERTY BIVISTA_RESOURCE_TARGETS)
  if(resource_targets)
    add_dependencies(${name} ${resource_targets})
  endif()
  set(has_e2e FALSE)
  foreach(source ${sources})
    file(STRINGS ${source} e2e_lines REGEX "TEST(_F|_P)?\\([A-Za-z0-9_]*E2E")
    if(e2e_lines)
      set(has_e2e TRUE)
    endif()
  endforeach()
  set(unit_properties TIMEOUT 120)
  if(T_LABELS)
    list(APPEND unit_properties LABELS "${T_LABELS}")
  endif()
  if(has_e2e)
    gtest_discover_tests(${name} TEST_FILTER "-*E2E*" DISCOVERY_TIMEOUT 60 PROPERTIES ${unit_properties})
    gtest_discover_tests(${name} TEST_FILTER "*E2E*" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE LABELS "e2e;${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${unit_properties})
  endif()
endfunction()

# bivista_resources(<folder> <destination>): copies a resource folder beside the executables at
# build time, so the program and the tests find their bundles as an installed program would.
function(bivista_resources dir dest)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir})
    return()
  endif()
  string(MAKE_C_IDENTIFIER ${dir} id)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*)
  set(outputs)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/${dir} ${f})
    add_custom_command(OUTPUT ${dest}/${rel}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${dest}/${rel}
      DEPENDS ${f} VERBATIM)
    list(APPEND outputs ${dest}/${rel})
  endforeach()
  add_custom_target(resources_${id} ALL DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY BIVISTA_RESOURCE_TARGETS resources_${id})
endfunction()
