# bench_directory: the tests' simulator client and the simulator itself
# (c-ares comes with the library).
if(TARGET bench_directory)
  target_sources(bench_directory PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/sim.cpp)
  target_compile_definitions(bench_directory PRIVATE
    FV_HOTSPOT_SIM_PATH="$<TARGET_FILE:hotspot-sim>")
  add_dependencies(bench_directory hotspot-sim)
endif()
