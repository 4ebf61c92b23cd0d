# XML element helpers, the entity codec and the URL utilities.
fv_fuzz_target(xml_helpers CORPUS wispr)
fv_fuzz_target(xml_unescape CORPUS wispr)
fv_fuzz_target(url_utils)

