cmake_minimum_required(VERSION 3.25)
# Fails when a folder of core/ includes a folder above it. Run as
#   cmake -DROOT=<source dir> -P tools/check_layers.cmake
# The order, bottom first; a folder may include its own headers and those of lower ranks.
# A new folder of core/ must be given its place here.
set(LAYERS
  "platform json"
  "domain"
  "bridge"
  "api replica printing"
  "search"
  "prefs"
  "outbox"
  "sync"
  "session"
  "app")

# Upward includes that are still to be moved out; each must still occur, so a fixed one is
# taken off this list.
set(KNOWN_UPWARD)

set(rank 0)
foreach(layer IN LISTS LAYERS)
  string(REPLACE " " ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(RANK_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/core/*.h ${ROOT}/core/*.cpp)
set(problems "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^core/([^/]+)/" _ "${source}")
  set(from ${CMAKE_MATCH_1})
  if(from STREQUAL "")
    continue()
  endif()
  if(NOT DEFINED RANK_${from})
    string(APPEND problems "\n  core/${from}/ has no place in the layer order (tools/check_layers.cmake)")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(target ${CMAKE_MATCH_1})
    if(target MATCHES "^(shell|server|plugins|ui)/")
      string(APPEND problems "\n  ${source} includes ${target} (core never includes the programs)")
      continue()
    endif()
    if(NOT target MATCHES "^core/([^/]+)/")
      continue()
    endif()
    set(to ${CMAKE_MATCH_1})
    if(to STREQUAL from)
      continue()
    endif()
    if(NOT DEFINED RANK_${to})
      string(APPEND problems "\n  ${source} includes ${target}: core/${to}/ has no place in the layer order")
    elseif(NOT RANK_${to} LESS RANK_${from})
      if("${source}>${target}" IN_LIST KNOWN_UPWARD)
        list(REMOVE_ITEM KNOWN_UPWARD "${source}>${target}")
        continue()
      endif()
      string(APPEND problems "\n  ${source} (${from}) includes ${target} (${to}), which is not below it")
    endif()
  endforeach()
endforeach()

foreach(known IN LISTS KNOWN_UPWARD)
  string(APPEND problems "\n  ${known} no longer runs upward: take it off KNOWN_UPWARD")
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that run upward:${problems}")
endif()
