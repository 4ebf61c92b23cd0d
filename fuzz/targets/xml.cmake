# XML element helpers, the entity codec and the URL utilities, over texts
# up to a page's capacity.
fv_fuzz_target(xml_helpers MAX_LEN 131072 CORPUS wispr)
fv_fuzz_target(xml_unescape MAX_LEN 131072 CORPUS wispr)
fv_fuzz_target(url_utils MAX_LEN 131072)

