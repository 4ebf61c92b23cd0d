# Readers of what servers send: the wildcard rule over a certificate's
# subject and a final URL, and the URL cracker of the HTTP client; a URL
# may be as long as the page it came in.
fv_fuzz_target(wildcard_cert MAX_LEN 131072)
fv_fuzz_target(crack_url MAX_LEN 131072)

if(FV_FUZZ)
  target_compile_options(fv_http PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(fv_platform_inet PRIVATE -fsanitize=fuzzer-no-link)
endif()
