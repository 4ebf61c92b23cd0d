# Readers of outside input in connect/crypto: the Base64 decoder and the
# key unwrap.
fv_fuzz_target(b64_decode)
fv_fuzz_target(key_unwrap)

