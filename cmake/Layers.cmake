# One target per layer, in dependency order. A layer's folder is added only
# once it exists, so the tree builds at every stage of its growth.
set(OSTREL_LAYERS
  platform/os
  platform/tvk
  platform/ferrun_ds
  driver
  config
  acq
  table
  scope
  output
  platform/uirt
  ui
  app
  tools
)
# app/ builds its Qt-free core in every configuration, the rest only with the
# application.
set(OSTREL_QT_LAYERS platform/uirt ui)

foreach(layer IN LISTS OSTREL_LAYERS)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${layer}/CMakeLists.txt)
    continue()
  endif()
  if(layer IN_LIST OSTREL_QT_LAYERS AND NOT OSTREL_BUILD_APP)
    continue()
  endif()
  add_subdirectory(${layer})
endforeach()

if(OSTREL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
if(OSTREL_BUILD_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
