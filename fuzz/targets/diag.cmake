# The log configuration document.
fv_fuzz_target(update_config)
