# Warnings for our own code.
function(tavenor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# The heavy headers nearly every source includes, compiled once per target.
set(TAVENOR_PCH_BASE <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QDateTime>
    <QtCore/QVariant> <nlohmann/json.hpp> <expected> <functional> <memory> <optional> <string> <variant>
    <vector>)
set(TAVENOR_PCH_CORE ${TAVENOR_PCH_BASE} <qcoro/qcorotask.h>)
set(TAVENOR_PCH_WIDGETS ${TAVENOR_PCH_CORE} <QtWidgets/QWidget>)
set(TAVENOR_PCH_TESTS ${TAVENOR_PCH_WIDGETS} <gtest/gtest.h> <gmock/gmock.h>)

# Precompiled headers (one of the lists above) and, with TAVENOR_UNITY_BUILD, sources compiled in
# batches; both only cut the build's time.
function(tavenor_fast_build target)
  cmake_parse_arguments(F "" "BATCH" "PCH" ${ARGN})
  if(NOT F_BATCH)
    set(F_BATCH ${TAVENOR_UNITY_BATCH_SIZE})
  endif()
  if(TAVENOR_PRECOMPILED_HEADERS AND F_PCH)
    target_precompile_headers(${target} PRIVATE ${F_PCH})
  endif()
  if(TAVENOR_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${F_BATCH})
    # A batch includes its sources, so GCC takes their file-local types for a header's and warns
    # when a coroutine frame or lambda of theirs has external linkage.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# An object library made of every source below the given folders of app/.
# Usage: tavenor_layer(name DIRS core i18n EXCLUDE_DIRS core/kit LIBS Qt6::Core ...)
# INCLUDE_REGEX keeps only the sources matching one of the patterns.
# The layer's headers are reachable only through an include root of its own (links to its folders),
# which it hands on to the layers that link it: a header of a layer that is not linked does not
# resolve, so an include across the layering fails to build.
# PCH picks the precompiled headers (default: the core list, with widgets where the layer links them).
function(tavenor_layer name)
  cmake_parse_arguments(L "" "" "DIRS;EXCLUDE_DIRS;INCLUDE_REGEX;EXCLUDE_REGEX;LIBS;RESOURCES;PCH" ${ARGN})
  set(sources)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/include_roots/${name})
  foreach(dir IN LISTS L_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
    get_filename_component(parent ${root}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${dir})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
    endif()
  endforeach()
  foreach(dir IN LISTS L_EXCLUDE_DIRS)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  if(L_INCLUDE_REGEX)
    list(JOIN L_INCLUDE_REGEX "|" included)
    list(FILTER sources INCLUDE REGEX "${included}")
  endif()
  foreach(pattern IN LISTS L_EXCLUDE_REGEX)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} OBJECT ${sources} ${L_RESOURCES})
  set_property(TARGET ${name} PROPERTY TAVENOR_LAYER_DIRS ${L_DIRS})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  tavenor_warnings(${name})
  if(NOT L_PCH AND "Qt6::Widgets" IN_LIST L_LIBS)
    set(L_PCH ${TAVENOR_PCH_WIDGETS})
  elseif(NOT L_PCH)
    set(L_PCH ${TAVENOR_PCH_CORE})
  endif()
  tavenor_fast_build(${name} PCH ${L_PCH})
  # Widget code spends its time in Qt's painting and layout, not in its own: -O1 compiles it in about
  # three quarters of the time of -O2. The store, ledger, read model and sync stay at -O2.
  if(name MATCHES "_ui$|^tavenor_(kit|frame|theme|router)$" AND NOT TAVENOR_SANITIZE)
    target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  endif()
endfunction()

# Refuses a layer of the shared ground (core, config, i18n, store, shared) that links, directly or
# through another layer, a feature's layer: its sources would then reach the feature's headers.
# With the links refused, an include of a feature's header from there does not resolve and fails.
function(tavenor_check_ground_layers)
  foreach(layer IN LISTS ARGN)
    get_property(dirs TARGET ${layer} PROPERTY TAVENOR_LAYER_DIRS)
    list(FILTER dirs INCLUDE REGEX "^(core|config|i18n|store|shared)(/|$)")
    if(NOT dirs)
      continue()
    endif()
    set(seen)
    set(pending ${layer})
    while(pending)
      list(POP_FRONT pending current)
      get_property(libs TARGET ${current} PROPERTY LINK_LIBRARIES)
      foreach(lib IN LISTS libs)
        if(NOT lib IN_LIST ARGN OR lib IN_LIST seen)
          continue()
        endif()
        list(APPEND seen ${lib})
        list(APPEND pending ${lib})
        get_property(lib_dirs TARGET ${lib} PROPERTY TAVENOR_LAYER_DIRS)
        list(FILTER lib_dirs INCLUDE REGEX "^features/")
        if(lib_dirs)
          message(FATAL_ERROR "${layer} (${dirs}) must not link ${lib} (${lib_dirs}): "
            "code below the features includes no feature")
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()

# Test code is glue around the application's own (optimised) code: optimised for debugging, which
# compiles in about two thirds of the time.
function(tavenor_test_optimization target)
  if(NOT TAVENOR_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  endif()
endfunction()

# A test executable per folder of tests/: every source in it, linked to the application.
function(tavenor_test_area area)
  cmake_parse_arguments(T "" "SHARDS;COST" "LIBS;ENV" ${ARGN})
  if(NOT T_COST)
    set(T_COST 100)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.h)
  add_executable(${area}_tests ${sources})
  target_link_libraries(${area}_tests PRIVATE tavenor_test_support ${T_LIBS})
  target_include_directories(${area}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  tavenor_warnings(${area}_tests)
  tavenor_test_optimization(${area}_tests)
  tavenor_fast_build(${area}_tests BATCH ${TAVENOR_TEST_UNITY_BATCH_SIZE} PCH ${TAVENOR_PCH_TESTS})
  # A long area runs as several tests (gtest's shards), which CTest runs side by side: the window
  # tests mostly wait on the program's timers and animations, not on the processor.
  if(NOT T_SHARDS)
    add_test(NAME ${area} COMMAND ${area}_tests)
    set_tests_properties(${area} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;${T_ENV}"
      TIMEOUT 600)
    return()
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    math(EXPR number "${shard} + 1")
    add_test(NAME ${area}_${number}of${T_SHARDS} COMMAND ${area}_tests)
    # The longest first: CTest starts tests of a higher cost earlier (a fresh build folder has no
    # timings of its own to go by).
    set_tests_properties(${area}_${number}of${T_SHARDS} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard};${T_ENV}"
      COST ${T_COST}
      TIMEOUT 600)
  endforeach()
endfunction()

# A path a test needs, as the compile definition `name`: relative to the test executable's folder
# (testsupport::besideTests makes it absolute), so that the compile line is the same in every checkout
# and the compiler cache serves a fresh clone.
function(tavenor_test_path target name path)
  target_compile_definitions(${target} PRIVATE
    ${name}="$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>")
endfunction()

# The same test executable again in another time zone, for the tests that read local time.
function(tavenor_test_in_zone area zone filter)
  string(REPLACE "/" "_" zone_name ${zone})
  add_test(NAME ${area}_${zone_name} COMMAND ${area}_tests --gtest_filter=${filter})
  set_tests_properties(${area}_${zone_name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=${zone}"
    TIMEOUT 600)
endfunction()
