# The form login's readers of outside input: login script text (steps and
# placeholders), and the filling of fuzzed pages' forms from fuzzed
# scripts with the form data built, seeded with the real portal pages.
fv_fuzz_target(script_step)
fv_fuzz_target(form_fill SEEDS ${FV_SHARED_DIR}/corpus/portals ${FV_SHARED_DIR}/corpus/portals-more)
