# Readers of outside input in connect/directory: the DNS answer message
# that the TXT handler parses, and the answer record after unwrap.
fv_fuzz_target(txt_answer)
fv_fuzz_target(directory_record)
