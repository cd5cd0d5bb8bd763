# mivo_module(NAME [DEPS dep...]): a static library of every .cpp in the calling folder,
# named mivo_NAME, with src/ on the include path. All modules are linked as one group
# (mivo_modules) because features and the application shell call each other.
set_property(GLOBAL PROPERTY MIVO_MODULE_LIST "")

function(mivo_module name)
  cmake_parse_arguments(M "" "" "DEPS;SOURCES" ${ARGN})
  if(M_SOURCES)
    set(srcs ${M_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(mivo_${name} STATIC ${srcs})
  target_include_directories(mivo_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(mivo_${name} PUBLIC nlohmann_json::nlohmann_json PkgConfig::GLIB Threads::Threads ${M_DEPS})
  if(NOT name STREQUAL "platform")
    target_link_libraries(mivo_${name} PUBLIC mivo_platform)
  endif()
  set_property(GLOBAL APPEND PROPERTY MIVO_MODULE_LIST mivo_${name})
endfunction()

function(mivo_finish_modules)
  get_property(mods GLOBAL PROPERTY MIVO_MODULE_LIST)
  add_library(mivo_modules INTERFACE)
  target_link_libraries(mivo_modules INTERFACE "$<LINK_GROUP:RESCAN,${mods}>")
endfunction()

# mivo_library_at_first_use(TARGET PKG DEFINE): TARGET opens the pkg-config
# package PKG's library at first use (platform/shared_library.h) instead of
# linking it: it gets the headers, and the file name the library loads by (its
# SONAME) as the string DEFINE.
function(mivo_library_at_first_use target pkg define)
  pkg_check_modules(${define}_PC REQUIRED ${pkg})
  list(GET ${define}_PC_LINK_LIBRARIES 0 library)
  # The toolchain's own objdump when CMake found one.
  find_program(MIVO_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump REQUIRED)
  execute_process(COMMAND ${MIVO_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
  if(failed OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no SONAME found in ${library} (${pkg})")
  endif()
  target_include_directories(${target} PRIVATE ${${define}_PC_INCLUDE_DIRS})
  target_compile_options(${target} PRIVATE ${${define}_PC_CFLAGS_OTHER})
  target_compile_definitions(${target} PRIVATE ${define}="${CMAKE_MATCH_1}")
endfunction()
