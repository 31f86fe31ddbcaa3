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

# The engine libraries must never reach a widget module: a link to Qt's Gui, Widgets, Svg, OpenGL, Quick or
# PrintSupport, made directly or through any other target, is a configure error, so the dependency runs
# one way only. The walk waits for the end of the top directory, when every target and every link exists.
function(ferrow_forbid_gui target)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _ferrow_check_no_gui \"${target}\")")
endfunction()

# Follows LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES of every target reached from TARGET.
function(_ferrow_check_no_gui target)
  set(forbidden "Qt6?(::)?(Gui|Widgets|Svg|OpenGL|Quick|PrintSupport)")
  set(queue ${target})
  set(seen ${target})
  set(via_${target} ${target})
  while(queue)
    list(POP_FRONT queue current)
    set(links "")
    foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(found ${current} ${property})
      if(found)
        list(APPEND links ${found})
      endif()
    endforeach()
    foreach(link IN LISTS links)
      # Unwrap $<LINK_ONLY:…> and its kind, and drop the directory marks CMake puts around links made
      # from another directory ("::@(…)").
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      string(REGEX REPLACE "^::@.*$" "" link "${link}")
      if(link STREQUAL "")
        continue()
      endif()
      if(link MATCHES "${forbidden}")
        message(FATAL_ERROR "${target} must not link ${link} (${via_${current}} -> ${link}): "
                            "the engine has no views")
      endif()
      if(NOT TARGET ${link})
        # A namespaced name is a target; one that cannot be seen from here cannot be followed either.
        if(link MATCHES "::")
          message(FATAL_ERROR "${target} links ${link} (${via_${current}} -> ${link}), a target that "
                              "cannot be followed from the top directory; import it GLOBAL")
        endif()
      elseif(NOT link IN_LIST seen)
        list(APPEND seen ${link})
        list(APPEND queue ${link})
        set(via_${link} "${via_${current}} -> ${link}")
      endif()
    endforeach()
  endwhile()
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

# Each of our shared libraries binds the calls to its own functions when it is linked, so a launch looks
# up at run time only what a library takes from another one: about a sixth fewer look-ups before the
# program's first line. Its data stays bound at run time, since a program that links the library (the
# tests) may hold its own copy of a library's data, such as a class's meta-object.
function(ferrow_shared_library target)
  target_link_options(${target} PRIVATE LINKER:-Bsymbolic-functions)
endfunction()
