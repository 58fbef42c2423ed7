# The include rules of ARCHITECTURE.md ("Layers"), checked at configure
# time: every #include "folder/..." of a source file must name a layer that
# the file's layer may use. A file's layer is its folder (platform/<x>,
# tools/<x>), with "/panels" added for the files of a panels/ subfolder;
# "tvk/..." is the driver library's public header (platform/tvk). Tests,
# benchmarks and fuzz targets may use every layer; nothing may use tests/
# but tests, benchmarks and fuzz targets.

# What each layer may include besides itself. A panels/ layer may include
# what its core may, its core, ui and platform/uirt (and table/panels the
# kinds' confirms in modules/).
set(_platform platform/os platform/tvk)
set(_allow_platform/os "")
set(_allow_platform/tvk "")
set(_allow_platform/ferrun_ds ${_platform})
set(_allow_platform/uirt "")
set(_allow_driver ${_platform})
set(_allow_config driver ${_platform})
set(_allow_acq config driver ${_platform})
set(_allow_export acq config driver ${_platform})
set(_allow_table acq config driver ${_platform})
set(_allow_scope acq config driver ${_platform})
set(_allow_output acq config driver ${_platform})
set(_allow_review export scope acq config driver ${_platform})
set(_allow_lab acq config driver ${_platform})
set(_allow_modules table acq config driver ${_platform})
set(_allow_ui platform/uirt)
set(_cores driver config acq export table scope output review lab modules)
set(_allow_app_core ${_cores} ${_platform})
set(_allow_tools/ostrel-record ${_cores} app_core ${_platform})
set(_allow_tools/ostrel-dump export acq config driver ${_platform})
set(_everything ${_cores} ${_platform} platform/uirt platform/ferrun_ds ui app app_core
  acq/panels table/panels scope/panels output/panels review/panels)
set(_allow_app ${_everything})
set(_allow_tools ${_everything} tools/ostrel-dump tools/ostrel-record)
foreach(_core IN LISTS _cores)
  set(_allow_${_core}/panels ${_core} ${_allow_${_core}} ui platform/uirt)
endforeach()
list(APPEND _allow_table/panels modules)

# Includes that go against the rules today, each with what it waits for.
# The check refuses every other; remove a line once its include is gone.
set(OSTREL_LAYER_EXCEPTIONS
)

# The layer of a path relative to the source tree ("" when unchecked).
function(_ostrel_layer_of path out)
  if(path MATCHES "^tvk/")
    set(${out} platform/tvk PARENT_SCOPE)
    return()
  endif()
  if(path MATCHES "^(platform|tools)/([^/]+)/")
    set(_l "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  elseif(path MATCHES "^([^/]+)/")
    set(_l "${CMAKE_MATCH_1}")
  else()
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  if(path MATCHES "^app/(startup_logic|crate_startup|session)\\.")
    set(_l app_core)
  elseif(path MATCHES "/panels/" AND NOT _l STREQUAL "ui")
    set(_l "${_l}/panels")
  endif()
  set(${out} "${_l}" PARENT_SCOPE)
endfunction()

set(_unchecked tests bench fuzz)
set(_known ${_everything} tools tools/ostrel-dump tools/ostrel-record tests bench fuzz)
file(GLOB_RECURSE _sources RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/driver/*.h ${CMAKE_SOURCE_DIR}/driver/*.cpp
  ${CMAKE_SOURCE_DIR}/config/*.h ${CMAKE_SOURCE_DIR}/config/*.cpp
  ${CMAKE_SOURCE_DIR}/acq/*.h ${CMAKE_SOURCE_DIR}/acq/*.cpp
  ${CMAKE_SOURCE_DIR}/table/*.h ${CMAKE_SOURCE_DIR}/table/*.cpp
  ${CMAKE_SOURCE_DIR}/scope/*.h ${CMAKE_SOURCE_DIR}/scope/*.cpp
  ${CMAKE_SOURCE_DIR}/output/*.h ${CMAKE_SOURCE_DIR}/output/*.cpp
  ${CMAKE_SOURCE_DIR}/review/*.h ${CMAKE_SOURCE_DIR}/review/*.cpp
  ${CMAKE_SOURCE_DIR}/export/*.h ${CMAKE_SOURCE_DIR}/export/*.cpp
  ${CMAKE_SOURCE_DIR}/lab/*.h ${CMAKE_SOURCE_DIR}/lab/*.cpp
  ${CMAKE_SOURCE_DIR}/modules/*.h ${CMAKE_SOURCE_DIR}/modules/*.cpp
  ${CMAKE_SOURCE_DIR}/ui/*.h ${CMAKE_SOURCE_DIR}/ui/*.cpp
  ${CMAKE_SOURCE_DIR}/app/*.h ${CMAKE_SOURCE_DIR}/app/*.cpp
  ${CMAKE_SOURCE_DIR}/tools/*.h ${CMAKE_SOURCE_DIR}/tools/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/*.h ${CMAKE_SOURCE_DIR}/platform/*.cpp)
set(_refused "")
foreach(src IN LISTS _sources)
  _ostrel_layer_of("${src}" _from)
  if(_from STREQUAL "" OR _from IN_LIST _unchecked)
    continue()
  endif()
  if(src MATCHES "^tools/[^/]+\\.(h|cpp)$")
    set(_from tools)
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/${src} _includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS _includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _path "${line}")
    if(NOT _path MATCHES "/")
      continue()  # beside the file
    endif()
    _ostrel_layer_of("${_path}" _to)
    if(_to STREQUAL "" OR NOT _to IN_LIST _known OR _to STREQUAL _from)
      continue()  # a system or third-party header, or the file's own layer
    endif()
    if(_to IN_LIST _allow_${_from})
      continue()
    endif()
    if("${src} -> ${_to}" IN_LIST OSTREL_LAYER_EXCEPTIONS)
      continue()
    endif()
    list(APPEND _refused "${src}: ${_from} may not include ${_path} (${_to})")
  endforeach()
endforeach()
if(_refused)
  list(JOIN _refused "\n  " _text)
  message(FATAL_ERROR "includes against the layers of ARCHITECTURE.md:\n  ${_text}")
endif()
