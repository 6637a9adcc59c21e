# Fails when a source file includes a folder above its own. The framework's
# folders and the application's are listed here once, each lowest first: a
# folder may include its own files and those of the folders before it in its
# list, never those after it. The framework never includes the application.
# Tests and benchmarks reach into every layer and are not checked.
#
#   cmake -DMIRABO_SOURCE_DIR=<checkout> -P CheckLayers.cmake
set(MIRABO_FRAMEWORK_LAYERS
    core skin actions widgets frames customize)
set(MIRABO_APP_LAYERS
    images startup scene commands store toolbars view loaders files saveload services settings mainwindow)

if(NOT MIRABO_SOURCE_DIR)
  message(FATAL_ERROR "MIRABO_SOURCE_DIR is not set")
endif()

set(violations "")
file(GLOB_RECURSE sources RELATIVE "${MIRABO_SOURCE_DIR}"
     "${MIRABO_SOURCE_DIR}/app/*.h" "${MIRABO_SOURCE_DIR}/app/*.cpp"
     "${MIRABO_SOURCE_DIR}/framework/*.h" "${MIRABO_SOURCE_DIR}/framework/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${MIRABO_SOURCE_DIR}/${source}" includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*\"(app|framework)/")
  if(NOT includes)
    continue()
  endif()
  string(REGEX MATCH "^(app|framework)/([^/]+)/" _ "${source}")
  set(top "${CMAKE_MATCH_1}")
  set(folder "${CMAKE_MATCH_2}")
  if(top STREQUAL "framework")
    set(layers ${MIRABO_FRAMEWORK_LAYERS})
  else()
    set(layers ${MIRABO_APP_LAYERS})
  endif()
  list(FIND layers "${folder}" own)
  if(own EQUAL -1)
    list(APPEND violations "${source}: ${top}/${folder} is not listed in the layer order")
    continue()
  endif()
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"(app|framework)/([^/\"]+)/" _ "${line}")
    set(targetTop "${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}")
    if(NOT targetTop STREQUAL top)
      # The application may include any framework folder; the framework
      # never includes the application.
      if(top STREQUAL "framework")
        list(APPEND violations "${source}: the framework includes the application: ${line}")
      endif()
      continue()
    endif()
    list(FIND layers "${target}" other)
    if(other EQUAL -1)
      list(APPEND violations "${source}: includes ${top}/${target}, which is not listed in the layer order")
    elseif(other GREATER own)
      list(APPEND violations "${source}: ${folder} includes the higher ${target}: ${line}")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Includes that run upward:\n${text}")
endif()
list(LENGTH sources count)
message(STATUS "Layers in order; ${count} files checked")
