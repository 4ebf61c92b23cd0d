# Build helpers shared by every folder.

# The shared folder beside the repository holds the corpus of real portal
# pages and gateway messages that tests, fuzzers and benchmarks read. It is
# optional: without it the build and every other test still run, and what
# reads it is skipped, each with one line saying so.
if(NOT DEFINED FV_SHARED_DIR)
  get_filename_component(fv_candidate ${PROJECT_SOURCE_DIR}/../shared ABSOLUTE)
  if(EXISTS ${fv_candidate}/corpus)
    set(FV_SHARED_DIR ${fv_candidate})
  else()
    set(FV_SHARED_DIR "")
  endif()
endif()
set(FV_SHARED_DIR "${FV_SHARED_DIR}" CACHE PATH "folder that holds corpus/ (empty: none)")
if(FV_SHARED_DIR AND NOT EXISTS ${FV_SHARED_DIR}/corpus)
  message(FATAL_ERROR "FV_SHARED_DIR=${FV_SHARED_DIR} holds no corpus/ folder")
endif()
if(NOT FV_SHARED_DIR)
  message("corpus: ../shared/corpus is not beside the repository; the tests, fuzz seeds and "
          "benchmark pages that read it are skipped")
endif()

add_compile_options(-Wall -Wextra -Wformat=2 -Wshadow)

if(FV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A fuzzing build instruments every object for coverage; the fuzz programs
# link the fuzzer's own main.
if(FV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# clang also flags the library's own vprintf-style wrappers.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wno-format-nonliteral)
endif()

# Library code: procedural C++ without exceptions or RTTI.
set(FV_LIBRARY_FLAGS -fno-exceptions -fno-rtti)

# fv_object_library(NAME FOLDER folder SOURCES src... [PUBLIC lib...]
#                   [PRIVATE lib...] [LIBRARY property]): one object library
# per folder. Its objects are collected into the global property LIBRARY
# (default FV_CONNECT_OBJECTS), from which the shared library and the
# internal static library used by the tests and tools are linked.
#
# The build keeps the floors of docs/ARCHITECTURE.md: a folder's include
# path holds its own folder and, through the libraries it links, theirs
# (PUBLIC where its headers include them, PRIVATE where only its sources
# do), and no other part of the tree. Each folder is reached through a link
# of its own below build/layers/<NAME>/, so "connect/http/http.h" is found
# only by the folders that link fv_http. The layering test checks these
# links and every include line against the table.
function(fv_object_library name)
  cmake_parse_arguments(ARG "" "LIBRARY;FOLDER" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY FV_CONNECT_OBJECTS)
  endif()
  if(NOT ARG_FOLDER)
    message(FATAL_ERROR "fv_object_library(${name}): FOLDER is required")
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${FV_LIBRARY_FLAGS})
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${ARG_FOLDER} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${ARG_FOLDER} ${root}/${ARG_FOLDER} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  set_target_properties(${name} PROPERTIES FV_FOLDER ${ARG_FOLDER})
  set_property(GLOBAL APPEND PROPERTY ${ARG_LIBRARY} ${name})
  set_property(GLOBAL APPEND PROPERTY FV_LAYERED_TARGETS ${name})
endfunction()

# fv_public_headers(DIR file...): links to the given source files, side by
# side in build/layers/DIR, so that a host finds a public header by its name
# alone, as it does where the library is installed.
function(fv_public_headers dir)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/layers/${dir})
  foreach(f ${ARGN})
    get_filename_component(n ${f} NAME)
    file(CREATE_LINK ${f} ${PROJECT_BINARY_DIR}/layers/${dir}/${n} SYMBOLIC)
  endforeach()
endfunction()

# fv_write_layers(): build/layers.txt, one line per object library,
# "folder: folder..." with the folders of the object libraries it links;
# the layering test compares it with the table. Called once every folder is
# known.
function(fv_write_layers)
  get_property(targets GLOBAL PROPERTY FV_LAYERED_TARGETS)
  set(text "")
  foreach(t ${targets})
    get_target_property(folder ${t} FV_FOLDER)
    get_target_property(libs ${t} LINK_LIBRARIES)
    set(uses "")
    foreach(l ${libs})
      if(l IN_LIST targets)
        get_target_property(f ${l} FV_FOLDER)
        string(APPEND uses " ${f}")
      endif()
    endforeach()
    string(APPEND text "${folder}:${uses}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/layers.txt "${text}")
endfunction()
