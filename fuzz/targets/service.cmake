# The readers of the cloud service's answers.
fv_fuzz_target(notify_answer)
fv_fuzz_target(message_answer)
fv_fuzz_target(register_answer)
fv_fuzz_target(data_content)
