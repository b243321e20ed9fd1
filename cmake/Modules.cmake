# bivista_module(<target> <folder> DEPS <libs...>): a static library of every .cpp under <folder>.
# A folder without sources yet gives an interface library, so later modules can already name it.
function(bivista_module target dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
endfunction()

# bivista_tests(<name> <folder> DEPS <libs...>): one GoogleTest binary of every .cpp under
# tests/<folder>, each test discovered by CTest so that it runs in its own process.
function(bivista_tests name dir)
  cmake_parse_arguments(T "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE bivista_test_support ${T_DEPS} GTest::gmock)
  get_property(resource_targets GLOBAL PROPERTY BIVISTA_RESOURCE_TARGETS)
  if(resource_targets)
    add_dependencies(${name} ${resource_targets})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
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
