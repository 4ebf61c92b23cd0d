# bench_hotspot_sim: the tests' simulator client, and the simulator itself.
if(TARGET bench_hotspot_sim)
  target_sources(bench_hotspot_sim PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/sim.cpp)
  target_compile_definitions(bench_hotspot_sim PRIVATE
    FV_HOTSPOT_SIM_PATH="$<TARGET_FILE:hotspot-sim>")
  add_dependencies(bench_hotspot_sim hotspot-sim)
endif()
