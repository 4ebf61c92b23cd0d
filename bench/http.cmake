# bench_http: the scripted test server of tests/support beside plain libcurl.
if(TARGET bench_http)
  find_package(CURL REQUIRED)
  target_sources(bench_http PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_server.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/support/test_tls.cpp)
  target_link_libraries(bench_http PRIVATE CURL::libcurl OpenSSL::SSL)
endif()
