# bench_login: the tests' simulator client, the simulator and its shipped
# scenarios, OpenSSL's TLS for the bare replays.
if(TARGET bench_login)
  target_sources(bench_login PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/sim.cpp)
  target_compile_definitions(bench_login PRIVATE
    FV_HOTSPOT_SIM_PATH="$<TARGET_FILE:hotspot-sim>" FV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(bench_login PRIVATE OpenSSL::SSL nlohmann_json::nlohmann_json)
  add_dependencies(bench_login hotspot-sim)
endif()
