# Build helpers shared by every folder.

# The shared folder beside the repository holds the corpus of real portal
# pages and gateway messages that tests, fuzzers and benchmarks read.
if(NOT FV_SHARED_DIR)
  foreach(candidate ${PROJECT_SOURCE_DIR}/../shared /work/shared)
    if(EXISTS ${candidate}/corpus)
      get_filename_component(FV_SHARED_DIR ${candidate} ABSOLUTE)
      break()
    endif()
  endforeach()
endif()
if(NOT FV_SHARED_DIR)
  message(FATAL_ERROR "the shared corpus folder was not found beside the repository; "
                      "pass -DFV_SHARED_DIR=<folder holding corpus/>")
endif()
set(FV_SHARED_DIR ${FV_SHARED_DIR} CACHE PATH "folder that holds corpus/")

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

# fv_object_library(NAME src...): one object library per folder. The objects
# are collected into the global property named by LIBRARY (default
# FV_CONNECT_OBJECTS), from which the shared library and the internal static
# library used by the tests and tools are linked.
function(fv_object_library name)
  cmake_parse_arguments(ARG "" "LIBRARY" "SOURCES" ${ARGN})
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY FV_CONNECT_OBJECTS)
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${FV_LIBRARY_FLAGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY ${ARG_LIBRARY} ${name})
endfunction()
