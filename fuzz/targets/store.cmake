# The local store: the login-cache document (its lookups answered from a
# table, the registry a private file) and the wildcard rule of network keys.
fv_fuzz_target(login_cache)
fv_fuzz_target(match_pattern)
