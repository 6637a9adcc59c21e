# mirabo_library(<target> DEPS <libs...>)
# Builds every .cpp in the calling folder (main.cpp aside) into one static
# library. New files are picked up at the next build without editing CMake.
function(mirabo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.(cpp|h|qrc)$")
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    # A layer with nothing in it yet still links for those above it.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# mirabo_tests(LIBS <libs...> [XVFB])
# Every tst_*.cpp in the calling folder becomes one QtTest program and one
# CTest test. Each test runs offscreen with its own XDG folders so that no
# test touches the real home.
# Every application library.
set(MIRABO_APP_RING mirabo_app_scene mirabo_app_commands mirabo_app_images mirabo_app_store
    mirabo_app_toolbars mirabo_app_loaders mirabo_app_files mirabo_app_view mirabo_app_saveload mirabo_app_services mirabo_app_settings
    mirabo_app_mainwindow mirabo_app_startup)

function(mirabo_tests)
  cmake_parse_arguments(ARG "XVFB" "" "LIBS;XVFB_TESTS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/testutil_*.cpp"
                                      "${CMAKE_CURRENT_SOURCE_DIR}/testutil_*.h")
  foreach(src IN LISTS tests)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}" ${helpers})
    # A test links whatever layers its code reaches without naming each: the
    # application's archives are searched as one group.
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS}
                          "-Wl,--start-group" ${MIRABO_APP_RING} "-Wl,--end-group")
    target_compile_definitions(${name} PRIVATE
      MIRABO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
      MIRABO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      MIRABO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set(home "${PROJECT_BINARY_DIR}/testhome/${name}")
    if(name IN_LIST ARG_XVFB_TESTS)
      add_test(NAME ${name}
               COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${name}>)
      set(platform xcb)
    else()
      add_test(NAME ${name} COMMAND ${name})
      set(platform offscreen)
    endif()
    set_tests_properties(${name} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=${platform};HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/runtime;TMPDIR=${home}/tmp;MIRABO_TEST=1")
    file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache ${home}/tmp)
    file(MAKE_DIRECTORY ${home}/runtime)
    file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endforeach()
endfunction()
