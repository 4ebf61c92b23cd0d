# The HTML benchmark's peers: libxml2's HTML parser and gumbo (Debian's
# libxml2-dev and libgumbo-dev), and where the shared corpus lies.
if(TARGET bench_html)
  pkg_check_modules(FV_BENCH_HTML_PEERS REQUIRED IMPORTED_TARGET libxml-2.0 gumbo)
  target_link_libraries(bench_html PRIVATE PkgConfig::FV_BENCH_HTML_PEERS)
  target_compile_definitions(bench_html PRIVATE
    FV_BENCH_SHARED_DIR="${FV_SHARED_DIR}")
endif()
