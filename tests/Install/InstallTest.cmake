# Installs the built program into a throw-away prefix and checks what a desktop and a user get there:
# the files in their places, a launcher entry and an AppStream description that the freedesktop
# validators accept, and the installed program starting on its own run path, outside the build tree.
# Run by ctest as: cmake -DBUILD=<build> -DSOURCE=<source> -P InstallTest.cmake
cmake_minimum_required(VERSION 3.25)
set(id org.ferrow.Ferrow)
string(RANDOM LENGTH 8 suffix)
set(prefix "${BUILD}/test-output/install-${suffix}")
file(REMOVE_RECURSE "${prefix}")

function(fail)
  string(JOIN "" text ${ARGN})
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "${text}")
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("cmake --install failed (${status}):\n${out}${err}")
endif()

set(expected bin/ferrow lib/ferrow/libFerrowApp.so lib/ferrow/libRcloneKit.so
             share/ferrow/fonts/Barlow_600SemiBold.ttf share/ferrow/fonts/LICENSE_FONT
             share/applications/${id}.desktop share/metainfo/${id}.metainfo.xml
             share/icons/hicolor/scalable/apps/${id}.svg)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${id}.png)
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${prefix}/${file}")
    fail("the install has no ${file}")
  endif()
endforeach()
# Each PNG is as large as the folder it lies in says (the IHDR width, big-endian, at byte 16).
foreach(size IN ITEMS 16 48 512)
  file(READ "${prefix}/share/icons/hicolor/${size}x${size}/apps/${id}.png" head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 32 8 width)
  math(EXPR got "0x${width}")
  if(NOT got EQUAL size)
    fail("the ${size}x${size} icon is ${got} wide")
  endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(NOT DESKTOP_FILE_VALIDATE OR NOT APPSTREAMCLI)
  fail("desktop-file-validate or appstreamcli is missing: scripts/setup installs them")
endif()
execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${prefix}/share/applications/${id}.desktop"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  fail("desktop-file-validate (${status}):\n${out}${err}")
endif()
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net --pedantic "${prefix}/share/metainfo/${id}.metainfo.xml"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("appstreamcli validate (${status}):\n${out}${err}")
endif()
file(STRINGS "${prefix}/share/applications/${id}.desktop" icon REGEX "^Icon=")
if(NOT icon STREQUAL "Icon=${id}")
  fail("the launcher entry names the icon \"${icon}\"")
endif()
file(STRINGS "${prefix}/share/applications/${id}.desktop" exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=${prefix}/bin/ferrow %U")
  fail("the launcher entry starts \"${exec}\"")
endif()

# The installed program runs from its own run path alone: nothing points back into the build tree.
execute_process(COMMAND readelf -d "${prefix}/bin/ferrow" OUTPUT_VARIABLE dynamic)
string(FIND "${dynamic}" "${BUILD}" in_build)
string(FIND "${dynamic}" "${SOURCE}" in_source)
if(NOT in_build EQUAL -1 OR NOT in_source EQUAL -1)
  fail("the installed program still names the build tree:\n${dynamic}")
endif()
execute_process(COMMAND env -u LD_LIBRARY_PATH "${prefix}/bin/ferrow" --version
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "^Ferrow [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  fail("the installed program answered --version with ${status}:\n${out}${err}")
endif()
file(REMOVE_RECURSE "${prefix}")
