# The log configuration document, as long as a page can be.
fv_fuzz_target(update_config MAX_LEN 131072)
