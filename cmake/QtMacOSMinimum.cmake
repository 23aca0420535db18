# The oldest macOS a Qt for macOS needs, and the refusal of a Qt that needs a newer one than the
# program promises. Qt's CMake files may say it (QT_SUPPORTED_MIN_MACOS_VERSION); where they do
# not, QtCore's own binary says it in its build-version load command (LC_BUILD_VERSION, or
# LC_VERSION_MIN_MACOSX in older binaries), once for each processor family it holds: the newest
# of them counts.
#
# Also a script, for the tests:
#   cmake -DMINIMUM=13.0 -DQT_CORE_BINARY=FILE [-DSTATED=VERSION] -P QtMacOSMinimum.cmake

# A little-endian 32-bit number at byte `at` of `hex` (two characters a byte).
function(_macho_u32_le hex at out)
  math(EXPR start "(${at}) * 2")
  string(SUBSTRING "${hex}" ${start} 8 word)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" word "${word}")
  math(EXPR value "0x${word}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(_macho_u32_be hex at out)
  math(EXPR start "(${at}) * 2")
  string(SUBSTRING "${hex}" ${start} 8 word)
  math(EXPR value "0x${word}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# "X.Y" of a version packed as xxxx.yy.zz nibbles.
function(_macho_version packed out)
  math(EXPR major "${packed} >> 16")
  math(EXPR minor "(${packed} >> 8) & 255")
  set(${out} "${major}.${minor}" PARENT_SCOPE)
endfunction()

# The minimum macOS of one 64-bit Mach-O image that begins at byte `offset` of `binary`; empty
# when it states none.
function(_macho_image_minimum binary offset out)
  file(READ "${binary}" header OFFSET ${offset} LIMIT 32 HEX)
  if(NOT header MATCHES "^cffaedfe")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  _macho_u32_le("${header}" 16 count)
  _macho_u32_le("${header}" 20 size)
  math(EXPR commands_at "${offset} + 32")
  file(READ "${binary}" commands OFFSET ${commands_at} LIMIT ${size} HEX)
  set(at 0)
  set(minimum "")
  foreach(index RANGE 1 ${count})
    _macho_u32_le("${commands}" ${at} command)
    _macho_u32_le("${commands}" ${at}+4 command_size)
    if(command EQUAL 50) # LC_BUILD_VERSION: cmd, cmdsize, platform, minos, ...
      _macho_u32_le("${commands}" ${at}+8 platform)
      if(platform EQUAL 1) # macOS
        _macho_u32_le("${commands}" ${at}+12 packed)
        _macho_version(${packed} minimum)
      endif()
    elseif(command EQUAL 36 AND NOT minimum) # LC_VERSION_MIN_MACOSX: cmd, cmdsize, version, sdk
      _macho_u32_le("${commands}" ${at}+8 packed)
      _macho_version(${packed} minimum)
    endif()
    if(command_size LESS 8)
      break() # a broken command list: nothing more can be read
    endif()
    math(EXPR at "${at} + ${command_size}")
  endforeach()
  set(${out} "${minimum}" PARENT_SCOPE)
endfunction()

# The newest minimum macOS of the images in `binary`, a thin or universal Mach-O file.
function(macho_macos_minimum binary out)
  file(READ "${binary}" magic LIMIT 8 HEX)
  set(offsets 0)
  if(magic MATCHES "^cafebabe")
    _macho_u32_be("${magic}" 4 images)
    math(EXPR table_size "${images} * 20")
    file(READ "${binary}" table OFFSET 8 LIMIT ${table_size} HEX)
    set(offsets "")
    math(EXPR last "${images} - 1")
    foreach(index RANGE 0 ${last})
      math(EXPR entry "${index} * 20 + 8")
      _macho_u32_be("${table}" ${entry} offset)
      list(APPEND offsets ${offset})
    endforeach()
  endif()
  set(newest "")
  foreach(offset IN LISTS offsets)
    _macho_image_minimum("${binary}" ${offset} minimum)
    if(NOT minimum)
      set(${out} "" PARENT_SCOPE) # an image that does not say: the whole file does not say
      return()
    endif()
    if(NOT newest OR minimum VERSION_GREATER newest)
      set(newest ${minimum})
    endif()
  endforeach()
  set(${out} "${newest}" PARENT_SCOPE)
endfunction()

# Stops the configuration when the Qt needs a newer macOS than `minimum`, or says nowhere which.
function(require_qt_macos_minimum minimum stated core_binary qt_version)
  set(needed "${stated}")
  set(source "its CMake files")
  if(NOT needed)
    set(source "QtCore's build-version load command")
    if(EXISTS "${core_binary}")
      macho_macos_minimum("${core_binary}" needed)
    endif()
  endif()
  if(NOT needed)
    message(FATAL_ERROR "Qt ${qt_version} does not say which macOS it needs: neither QT_SUPPORTED_MIN_MACOS_VERSION "
                        "nor a build-version load command in ${core_binary}")
  endif()
  if(needed VERSION_GREATER minimum)
    message(FATAL_ERROR "Qt ${qt_version} needs macOS ${needed} (${source}), but the program promises macOS "
                        "${minimum}: use Qt 6.8 LTS (universal)")
  endif()
  message(STATUS "Qt ${qt_version} needs macOS ${needed} (${source}); the program promises ${minimum}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  require_qt_macos_minimum("${MINIMUM}" "${STATED}" "${QT_CORE_BINARY}" "under test")
endif()
