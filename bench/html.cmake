# The HTML benchmark's peers: libxml2's HTML parser and gumbo (Debian's
# libxml2-dev and libgumbo-dev), and where the shared corpus lies.
if(TARGET bench_html)
  pkg_check_modules(FV_BENCH_HTML_PEERS REQUIRED IMPORTED_TARGET libxml-2.0 gumbo)
  target_link_libraries(bench_html PRIVATE PkgConfig::FV_BENCH_HTML_PEERS)
  if(FV_SHARED_DIR)
    target_compile_definitions(bench_html PRIVATE FV_BENCH_SHARED_DIR="${FV_SHARED_DIR}")
  else()
    message("bench_html: the pages of the shared corpus are skipped (no ../shared/corpus)")
  endif()
endif()
