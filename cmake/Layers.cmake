# The layers, in dependency order. Each folder is one layer with one core
# target (ostrel_<layer>); a layer that also has panel code keeps it in its
# panels/ subfolder as a target of its own (ostrel_<layer>_panels), built
# only with the application. A layer's folder is added only once it exists,
# so the tree builds at every stage of its growth.
set(OSTREL_LAYERS
  platform/os
  platform/tvk
  platform/ferrun_ds
  driver
  config
  acq
  export
  table
  scope
  output
  review
  lab
  modules
  platform/uirt
  ui
  app
  tools
)
# Layers that need Qt: skipped when OSTREL_BUILD_APP is OFF. app/ builds its
# Qt-free core (ostrel_app_core, shared with ostrel-record) in every
# configuration and the rest only with the application.
set(OSTREL_QT_LAYERS platform/uirt ui)
# Qt-free cores: outside their panels/ subfolders, no source may include
# Qt, the panel run time or the panel identifiers.
set(OSTREL_CORE_LAYERS driver config acq export table scope output review lab modules)
# Qt-free files of layers that also hold Qt code.
set(OSTREL_CORE_FILES app/startup_logic.h app/startup_logic.cpp app/crate_startup.h
  app/crate_startup.cpp)

foreach(layer IN LISTS OSTREL_CORE_LAYERS OSTREL_CORE_FILES)
  if(layer MATCHES "\\.(h|cpp)$")
    set(_core_sources ${CMAKE_SOURCE_DIR}/${layer})
  else()
    file(GLOB_RECURSE _core_sources CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${layer}/*.h ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
  endif()
  foreach(src IN LISTS _core_sources)
    if(src MATCHES "/panels/")
      continue()
    endif()
    file(STRINGS ${src} _bad REGEX "^#include [<\"](Q[A-Za-z]|ui/|platform/uirt/)")
    if(_bad)
      message(FATAL_ERROR "${src}: a core file includes panel code (${_bad}); "
        "move the panel part to ${layer}/panels/")
    endif()
  endforeach()
endforeach()

# Which layer may include which: cmake/LayerCheck.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/LayerCheck.cmake)

foreach(layer IN LISTS OSTREL_LAYERS)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${layer}/CMakeLists.txt)
    continue()
  endif()
  if(layer IN_LIST OSTREL_QT_LAYERS AND NOT OSTREL_BUILD_APP)
    continue()
  endif()
  add_subdirectory(${layer})
endforeach()

# The suite's own temporary folder: every test runs with TMPDIR set to it
# (ostrel_add_test, the fuzz replays), and the leftovers check (tests/suite/)
# looks in it, not in the machine's /tmp, which other programs share.
set(OSTREL_TEST_TMPDIR ${CMAKE_BINARY_DIR}/test-tmp)
if(OSTREL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
# The fuzz targets (or, in a build with tests, their corpus replays).
if(OSTREL_BUILD_TESTS OR OSTREL_SANITIZE STREQUAL "fuzzer")
  add_subdirectory(fuzz)
endif()
if(OSTREL_BUILD_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
