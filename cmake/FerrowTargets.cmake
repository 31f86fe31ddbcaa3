# Shared build settings. Sources are found by folder so that a new type needs no edit here.

# The house warnings and Qt's cast guards, on every target of ours; CI turns warnings into errors.
# ASCII_CASTS leaves out QT_NO_CAST_FROM_ASCII, for the test programs whose tables are still written in
# plain literals.
function(ferrow_warnings target)
  cmake_parse_arguments(arg "ASCII_CASTS" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wold-style-cast -Woverloaded-virtual
                                           -Wnon-virtual-dtor -Wshadow -Wno-missing-field-initializers)
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
  if(NOT arg_ASCII_CASTS)
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII)
  endif()
  if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "0")
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Collects every .cpp/.h under DIR (recursively) into OUT.
function(ferrow_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The engine libraries must never reach a widget module: a direct or transitive link to Qt6::Widgets
# or Qt6::Gui is a build error, so the dependency runs one way only.
function(ferrow_forbid_gui target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(lib MATCHES "Qt6::(Widgets|Gui|Svg|OpenGL)")
      message(FATAL_ERROR "${target} must not link ${lib}: the engine has no views")
    endif()
  endforeach()
endfunction()

# With Ninja, CMake 3.25 reruns moc only when a file it already knows changes, so a header added to a
# globbed folder would never be moc'ed. A list of the sources, rewritten only when it changes, makes
# the moc step of the target depend on the set of files itself.
function(ferrow_autogen_follows_sources target)
  get_target_property(sources ${target} SOURCES)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
  string(REPLACE ";" "\n" content "${sources}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${content}\n")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS "${list_file}")
endfunction()
