# The form login's readers of outside input: login script text (steps and
# placeholders), and the filling of fuzzed pages' forms from fuzzed
# scripts with the form data built, seeded with the real portal pages;
# scripts as long as a DNS answer, pages up to a page's capacity.
fv_fuzz_target(script_step MAX_LEN 65536)
fv_fuzz_target(form_fill MAX_LEN 131072 CORPUS portals portals-more)
